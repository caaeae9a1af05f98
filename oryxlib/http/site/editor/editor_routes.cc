/*
 * Answers the template editor's requests: keep or save an edited template, report edit mode, and
 * list the columns of a query. Each route turns its two handles into a Call and passes it through
 * Admitted before it reads its own parameters; a refusal is already sent by then, and the route
 * returns that write's result. Sync and save share StartEdit, which also resolves the named file
 * against the template directories of the site tree. Unsaved text goes to the editor server's
 * EditorData, saved text to the file itself.
 */
#include "oryxlib/http/site/editor/editor_routes.h"

#include <memory>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/editor/editor_gate.h"
#include "oryxlib/http/site/editor/editor_server.h"

namespace oryx {

using http_server::IZNHTTPRequest;
using http_server::IZNHTTPResponse;
using http_server::VHTTPServerConfig;
using http_server::ZNHttpServer;

namespace {

const char kResultTrue[] = "{\"result\": true }";
const char kResultFalse[] = "{\"result\": false }";
const char kStatTrue[] = "{\"stat\": true }";
const char kStatFalse[] = "{\"stat\": false }";
// "[模板] 写模板数据 => "
const char kSaveLine[] = "[\xC4\xA3\xB0\xE5] \xD0\xB4\xC4\xA3\xB0\xE5\xCA\xFD\xBE\xDD => ";
// GBK bytes like the other messages here, because create_modal converts its finished JSON from
// GBK.
const char kNoServer[] = "\xD5\xD2\xB2\xBB\xB5\xBD\xB7\xFE\xCE\xF1\xC6\xF7";  // 找不到服务器
// 您的服务器没有绑定任何数据库连接池
const char kNoPool[] =
    "\xC4\xFA\xB5\xC4\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xBB\xD3\xD0\xB0\xF3\xB6\xA8\xC8\xCE\xBA\xCE\xCA\xFD\xBE\xDD"
    "\xBF\xE2\xC1\xAC\xBD\xD3\xB3\xD8";
const char kNoRows[] = "\xCE\xB4\xB2\xE9\xD1\xAF\xB5\xBD\xC8\xCE\xBA\xCE\xCA\xFD\xBE\xDD";  // 未查询到任何数据

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first: for a text shorter than the tail the subtraction would wrap around.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The sites of the tree below `site` (itself first), editor servers left
// out. Mounting refuses cycles; the depth bound only guards the walk.
void CollectSites(VHTTPServerConfig* site, int depth, std::vector<VHTTPServerConfig*>* out) {
  // An editor server is dropped together with whatever is mounted below it. Sites come before
  // their modules in the result, so ResolveEditorTarget tries the top site first.
  if (site == nullptr || depth > 64 || ZNEditorServer::From(site) != nullptr) return;
  out->push_back(site);
  for (const http_server::VHTTPServerMod& mount : site->modules()) CollectSites(mount.child, depth + 1, out);
}

// A request that reached an editor route, with what the route uses.
struct Call {
  IZNHTTPRequest* request;
  IZNHTTPResponse* response;
  ZNEditorServer* editor;
};

// The handles are pointers passed as integers; the request must not be null, since its site is
// read at once. `editor` stays null when that site is not an editor server, which Admitted tests.
Call CallOf(intptr_t request, intptr_t response) {
  Call c{reinterpret_cast<IZNHTTPRequest*>(request), reinterpret_cast<IZNHTTPResponse*>(response), nullptr};
  c.editor = ZNEditorServer::From(ZNHttpServer::FromContext(c.request->site()));
  return c;
}

// Returns whether the text was written, not whether the request was refused; the routes pass this
// on as their own result.
bool Refuse(const Call& c, int status) {
  c.response->SetStatus(status);
  if (status == 405) c.response->SetHeader("Allow", "POST");
  c.response->SetContentType("text/plain");
  return c.response->WriteText(status == 405 ? "Method Not Allowed" : "Forbidden");
}

// The gate of every route; `changes` adds the method and origin checks of
// the routes that change something. False when the answer is a refusal.
bool Admitted(const Call& c, bool changes, bool* written) {
  // The null test stands first because the gate and the routes use the editor. As the gate
  // precedes the method test, an unadmitted GET to a changing route gets 403, not 405.
  if (c.editor == nullptr || !AdmitEditorRequest(*c.request, c.editor, c.response)) {
    *written = Refuse(c, 403);
    return false;
  }
  if (!changes) return true;
  if (c.request->method() != "POST") {
    *written = Refuse(c, 405);
    return false;
  }
  if (!FromOwnOrigin(*c.request)) {
    *written = Refuse(c, 403);
    return false;
  }
  return true;
}

bool Answer(const Call& c, const char* json) {
  c.response->SetContentType("application/json");
  return c.response->WriteText(json);
}

// The editor's text in the page charset: "tpl" (GBK, as every parameter)
// converted to "encoding", or as received without one.
std::string EditedText(const IZNHTTPRequest& request, const std::string& encoding) {
  const std::string text = request.GetParamText("tpl");
  return encoding.empty() ? text : ConvertCharset(text, "GBK", encoding);
}

// What sync and save start from: the admitted call, the edited text and
// the template it is for.
struct Edit {
  Call call{};
  std::string text;
  EditorTarget target;
  // False does not refuse the request: the route still answers, with result false.
  bool resolved = false;
};

// False when the request is refused (the refusal's write result in
// *written).
bool StartEdit(intptr_t request, intptr_t response, Edit* e, bool* written) {
  e->call = CallOf(request, response);
  // Refusing here spares a refused request the text conversion and the path lookup.
  if (!Admitted(e->call, true, written)) return false;
  const IZNHTTPRequest& r = *e->call.request;
  e->text = EditedText(r, r.GetParamText("encoding"));
  e->resolved = ResolveEditorTarget(e->call.editor->TopSite(), r.GetParamText("file"), &e->target);
  return true;
}

}  // namespace

// Works with two paths: `key` names the file as the editor does, `real` is where a write lands.
// With a template directory /srv/tpl whose entry "a" links to /data/t, "a/b.html" has the key
// /srv/tpl/a/b.html and the real path /data/t/b.html, and is accepted only if some site's real
// template directory contains the latter.
bool ResolveEditorTarget(ZNHttpServer* top, const std::string& file, EditorTarget* out) {
  if (top == nullptr || file.empty()) return false;
  const std::string key = file[0] == '/' ? PathFormat(file) : PathJoin(top->typed().tpl_dir, file);
  const std::string name = PathGetFileName(key, true);
  if (name.empty() || key.back() == '/') return false;
  std::string real;
  if (PathFileExists(key)) {
    real = PathRealPath(key);
  } else if (!PathEntryExists(key)) {
    // A file yet to be made has no real path, so its directory is resolved and the name put back
    // on. An entry that exists but is no reachable file, such as a dangling link, skips both
    // branches and leaves `real` empty.
    const std::string dir = PathRealPath(PathGetParentPath(key));
    if (!dir.empty()) real = PathJoin(dir, name);
  }
  if (real.empty() || PathIsDirectory(real)) return false;

  std::vector<VHTTPServerConfig*> sites;
  CollectSites(top, 0, &sites);
  for (VHTTPServerConfig* site : sites) {
    const std::string dir = PathRealPath(site->typed().tpl_dir);
    // Both sides are real paths, so a link that leads out of the template directory does not pass
    // by its name.
    if (dir.empty() || real == dir || !PathContains(dir, real)) continue;
    const std::string& ext = site->typed().tpl_ext;
    // The extension belongs to the site whose directory matched. With ".html", "a.html" and
    // "a.html.qsql" pass and "a.qsql" does not; on a mismatch the walk goes on, as another site's
    // directory may also contain the file.
    if (EndsWith(real, ext) || EndsWith(real, ext + ".qsql")) {
      out->key = key;
      out->real = real;
      return true;
    }
  }
  return false;
}

bool EditorSync(intptr_t request, intptr_t response) {
  Edit e;
  bool written = false;
  if (!StartEdit(request, response, &e, &written)) return written;
  const IZNHTTPRequest& r = *e.call.request;
  // The unsaved text is filed under `key`, while save writes to `real`. An unresolved target stops
  // the expression before Sync is called.
  const bool ok = e.resolved && e.call.editor->data().Sync(e.target.key, e.text, TextToInt32(r.GetParamText("row")),
                                                           TextToInt32(r.GetParamText("column")));
  return Answer(e.call, ok ? kResultTrue : kResultFalse);
}

bool EditorSave(intptr_t request, intptr_t response) {
  Edit e;
  bool written = false;
  if (!StartEdit(request, response, &e, &written)) return written;
  bool ok = e.resolved;
  if (ok) {
    // The log line precedes the write, so a failed save leaves one too.
    e.call.editor->WriteInfo(kSaveLine + e.target.real + " [" + e.call.request->client_address() + "]");
    ok = WriteFileAtomic(e.target.real, e.text).ok();
  }
  return Answer(e.call, ok ? kResultTrue : kResultFalse);
}

bool EditorStat(intptr_t request, intptr_t response) {
  const Call c = CallOf(request, response);
  bool written = false;
  // Passing false leaves out the method and origin checks, so a plain GET can ask for the state.
  if (!Admitted(c, false, &written)) return written;
  return Answer(c, c.editor->IsEditMode() ? kStatTrue : kStatFalse);
}

// Builds one answer map for success and failure alike, starting from result false, so the error
// branches need to add just a message.
bool EditorCreateModal(intptr_t request, intptr_t response) {
  const Call c = CallOf(request, response);
  bool written = false;
  if (!Admitted(c, true, &written)) return written;
  const IZNHTTPRequest& r = *c.request;
  VHTTPServerConfig* target = c.editor->TopSite()->FindByRootDir(r.GetParamText("server"));
  std::shared_ptr<ADODBPool> pool = target != nullptr ? target->default_pool() : nullptr;

  VMap answer;
  answer.Upsert("result").SetBool(false);
  // An editor server found by its root directory is answered as if no server had been found. This
  // test must precede the pool test, which would otherwise report a missing target as one without
  // a pool.
  if (target == nullptr || ZNEditorServer::From(target) != nullptr) {
    answer.Upsert("message").SetStdString(kNoServer);
  } else if (!pool) {
    answer.Upsert("message").SetStdString(kNoPool);
  } else {
    ADODBConnection handle(pool);
    VList* rows = handle.Query(r.GetParamText("sql"), 1, nullptr, nullptr);
    // `first` points into `rows`, so the column names are taken before the list is deleted below.
    // A null result and an empty one get the same message.
    const VMap* first = rows != nullptr && rows->Count() > 0 ? (*rows)[0].GetMapPtr() : nullptr;
    if (first != nullptr) {
      VList names;
      // Just the keys of the first row are used; its values are not sent.
      for (const auto& column : *first) names.Append(VXValue::FromText(column.first.c_str()));
      answer.Upsert("result").SetBool(true);
      answer.Upsert("datas").SetList(&names);
      names.Clear();
    } else {
      answer.Upsert("message").SetStdString(kNoRows);
    }
    // The list from Query is released here on both paths, with rows or without.
    if (rows != nullptr) {
      rows->Clear();
      delete rows;
    }
  }
  const std::string encoding = r.GetParamText("encoding");
  std::string json = answer.ToJSON(true);
  answer.Clear();
  // Converting the finished JSON covers messages and column names in one step. Without an encoding
  // the bytes stay as they are and no charset is announced; with "UTF-8" the type becomes
  // "application/json; charset=UTF-8".
  if (!encoding.empty()) json = ConvertCharset(json, "GBK", encoding);
  c.response->SetContentType("application/json" + (encoding.empty() ? std::string() : "; charset=" + encoding));
  return c.response->Write(json);
}

}  // namespace oryx
