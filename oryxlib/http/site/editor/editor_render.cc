// The editor beside a site's template manager: starting the editor with a
// site, the gate in edit mode, the editor page and the hook of ordinary
// pages.
#include "oryxlib/http/site/editor/editor_render.h"

#include <memory>
#include <sstream>
#include <stdexcept>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/mapping/object_mapping.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/http/site/editor/editor_gate.h"
#include "oryxlib/http/site/editor/editor_page.h"
#include "oryxlib/http/site/editor/editor_routes.h"
#include "oryxlib/http/site/editor/editor_server.h"
#include "oryxlib/template/engine/engine_mutex.h"
#include "oryxlib/template/page_render.h"
#include "oryxlib/template/template_manager.h"
#include "oryxlib/template/template_prescan.h"

namespace oryx {

using http_server::IZNHTTPRequest;
using http_server::IZNHTTPResponse;
using http_server::VHTTPServerConfig;
using http_server::ZNHttpServer;

namespace {

const char kNoEditMode[] = "\xCE\xB4\xBF\xAA\xC6\xF4\xC4\xA3\xB0\xE5\xB1\xE0\xBC\xAD\xC4\xA3\xCA\xBD";  // 未开启模板编辑模式
// 未安装模板编辑器！请将“编辑器”拖放到网站根目录下。
const char kNoEditor[] =
    "\xCE\xB4\xB0\xB2\xD7\xB0\xC4\xA3\xB0\xE5\xB1\xE0\xBC\xAD\xC6\xF7\xA3\xA1\xC7\xEB\xBD\xAB\xA1\xB0\xB1\xE0"
    "\xBC\xAD\xC6\xF7\xA1\xB1\xCD\xCF\xB7\xC5\xB5\xBD\xCD\xF8\xD5\xBE\xB8\xF9\xC4\xBF\xC2\xBC\xCF\xC2\xA1\xA3";
// 关闭编辑模式自动切换
const char kNoAutoSwitch[] = "\xB9\xD8\xB1\xD5\xB1\xE0\xBC\xAD\xC4\xA3\xCA\xBD\xD7\xD4\xB6\xAF\xC7\xD0\xBB\xBB";
// 视图自动刷新周期
const char kReloadPeriod[] = "\xCA\xD3\xCD\xBC\xD7\xD4\xB6\xAF\xCB\xA2\xD0\xC2\xD6\xDC\xC6\xDA";
// [模板] [编辑器] 无法写入访问令牌：
const char kTokenFailed[] =
    "[\xC4\xA3\xB0\xE5] [\xB1\xE0\xBC\xAD\xC6\xF7] \xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xB7\xC3\xCE\xCA\xC1\xEE"
    "\xC5\xC6\xA3\xBA";
const char kHookScript[] = "<script>var __ORYX_EDITOR_OPENED = false;</script>";
// This text is part of kHookScript, so a page that already has the hook is recognised by it and
// does not get a second one.
const char kOpenedMarker[] = "var __ORYX_EDITOR_OPENED";

// Null for a null site and for a configuration that is not a ZNHttpServer; callers test the
// result.
ZNHttpServer* AsServer(VHTTPServerConfig* site) { return dynamic_cast<ZNHttpServer*>(site); }

// The top-level site above `site` (itself for one).
ZNHttpServer* TopOf(VHTTPServerConfig* site) {
  ZNHttpServer* server = AsServer(site);
  return server != nullptr ? server->TopSite() : nullptr;
}

}  // namespace

// Sets up the editor for a site, or returns null when there is none. The editor directory must be
// set first because mounting reads it back from the template manager. An editor server that is
// already present is kept, so a repeated call mounts nothing new but still makes a new token.
ZNEditorServer* InitSiteEditor(ZNHttpServer* site) {
  if (site == nullptr) return nullptr;
  ZNTmplManager& templates = site->templates();
  templates.SetEditorDir(LocateEditorDir(site));
  if (templates.GetEditorServer() == nullptr) {
    templates.SetOwnEditorServer(MountEditorServer(site, templates.GetEditorDir()));
  }
  ZNEditorServer* editor = ZNEditorServer::From(templates.GetEditorServer());
  UseEditor(&templates, editor);
  if (editor != nullptr) {
    // A new token at each start; the file tells the developer which.
    const Status written = editor->NewToken(site->typed().temp_dir);
    // A token that could not be written is reported in the site's error log and does not stop the
    // start; the editor is returned all the same.
    if (!written.ok()) site->WriteError(kTokenFailed + written.message());
  }
  return editor;
}

// Sets the three links between a template manager and an editor together, so that a null editor
// clears them all and none is left pointing at an earlier one. The data source is the editor's own
// template manager, which lives inside the editor, so the editor must outlive these links.
void UseEditor(ZNTmplManager* templates, ZNEditorServer* editor) {
  templates->SetEditorServer(editor);
  templates->SetEditorHook(editor);
  templates->SetEditorDataSource(editor != nullptr ? &editor->templates() : nullptr);
}

bool AdmitsEditor(const ZNTmplManager& templates, IZNHTTPRequest* request, IZNHTTPResponse* response) {
  const ZNEditorServer* editor = ZNEditorServer::From(templates.EditorServer());
  if (request == nullptr || editor == nullptr) return false;
  // Edit mode is read from the top-level site, so a site below it follows that setting. With edit
  // mode off the gate is not asked, and no cookie is set either.
  const ZNHttpServer* top = TopOf(templates.SiteOf(request));
  if (top == nullptr || !top->IsEditMode()) return false;
  return AdmitEditorRequest(*request, editor, response);
}

// Appends the hook to a finished page. The tests run from the option through the page text to the
// gate, so a page that cannot take the hook costs no look at the request. The null response means
// that the hook does not set the token cookie.
void ZNEditorServer::AppendEditorHook(const ZNTmplManager& templates, ITemplateRequest* request,
                                      const std::string& charset, std::string* page) const {
  if (GetBool(kNoAutoSwitch)) return;
  // Output without "<body", such as a fragment or JSON, is left as it is, since appended script
  // would spoil it.
  if (page->find(kOpenedMarker) != std::string::npos || page->find("<body") == std::string::npos) return;
  // Pages are rendered for the site server's requests only.
  if (!AdmitsEditor(templates, static_cast<IZNHTTPRequest*>(request), nullptr)) return;
  std::string web = typed().web_root;
  if (web.empty()) web = templates.GetEditorDir();
  // The variable must be declared before the inject file's text, which follows it in the page and
  // may rely on it.
  page->append(kHookScript);
  page->append(ReadTextFileAs(PathJoin(web, kEditorInjectFile), charset));
}

// Collects everything one editor page shows and renders the editor's index with it, or returns a
// short message in the page charset when that cannot be done. It does not call AdmitsEditor, so
// admission has to be settled by the caller.
std::string RenderEditorPage(ZNTmplManager& templates, IZNHTTPRequest* request, VHTTPServerConfig* site_config,
                             const std::string& path, VMap* data, const std::string& charset,
                             const std::string& page_url) {
  // A site given by the caller wins over the one found from the request. The test on top below
  // also covers site, because top is null whenever site is, so site may be used freely after it.
  ZNHttpServer* site = AsServer(site_config != nullptr ? site_config : templates.SiteOf(request));
  ZNHttpServer* top = site != nullptr ? site->TopSite() : nullptr;
  ZNEditorServer* editor = ZNEditorServer::From(templates.EditorServer());
  if (editor == nullptr || top == nullptr || request == nullptr) return GbkToTemplateText(kNoEditMode, charset);
  const std::string dir = top->IsEditMode() ? top->templates().GetEditorDir() : std::string();
  const std::string index = dir.empty() ? std::string() : PathJoin(dir, kEditorIndexFile);
  if (dir.empty() || !PathIsFile(index)) return GbkToTemplateText(kNoEditor, charset);

  EditorPageParts parts;
  parts.charset = charset;
  // The resolved path comes first, since the source text, the quick-SQL file and the editor target
  // are all derived from it.
  parts.file = PathFormat(templates.ResolvePath(path, std::string()));
  parts.url = PreviewUrlFor(page_url);
  parts.source = ReadTextFileAs(parts.file, charset);
  parts.qsql_file = QuickSQLPathFor(parts.file);
  parts.qsql_text = ReadTextFileAs(parts.qsql_file, charset);
  parts.data = data;
  parts.server = site->root();
  // Without render data the sample stays empty, and an empty template then opens as an empty
  // editor.
  if (data != nullptr) {
    std::ostringstream sample;
    BuildSampleTemplate(sample, *data, 0, 0);
    parts.sample = sample.str();
  }
  for (const std::string& f : PathGetAllFiles(templates.root(), std::string())) parts.tpl_files.push_back("/" + f);

  // The unsaved work of the template, begun with this page when there is
  // none; only a template the editor may write gets an entry.
  parts.editor_text = parts.source;
  EditorTarget target;
  if (ResolveEditorTarget(top, parts.file, &target)) {
    // Open receives pointers to the text and the cursor, so unsaved work can replace the file's
    // text set above. When the target is refused, the file's text stays, with row and column 0.
    editor->data().Open(target.key, data, &parts.editor_text, &parts.row, &parts.column);
  }
  // Has to follow Open, so that the sample is used only when neither the file nor unsaved work
  // gave a text. It is GBK and is converted here because FillEditorInitData expects this field in
  // the page charset.
  if (parts.editor_text.empty()) parts.editor_text = GbkToTemplateText(parts.sample, charset);

  // The returned map belongs to this function and is freed by the unique_ptr; a null result leaves
  // the models text empty.
  std::unique_ptr<VMap> models(site->object_mapping().GetModelFieldMap());
  if (models) {
    parts.models = models->ToJSON(false);
    models->Clear();
  }
  parts.has_reload_time = editor->Has(kReloadPeriod);
  if (parts.has_reload_time) parts.reload_time = editor->GetInt(kReloadPeriod);
  // The option switches the check off, hence the negation; AppendEditorHook obeys the same option.
  parts.check_stat = !editor->GetBool(kNoAutoSwitch);

  VList groups;
  AppendVariableGroups(*request, *site, &groups);
  VMap init;
  FillEditorInitData(parts, groups, &init);
  // The init map has its own copy of the groups, so this list can be emptied before the render.
  groups.Clear();
  // The editor's own template manager renders the index, not the site's. The init map must stay
  // filled until the page text is complete, so it is cleared only afterwards.
  std::string page = editor->templates().RenderToString(request, index, &init, charset);
  init.Clear();
  return page;
}

}  // namespace oryx
