/*
 * Answers calls from host modules that ask about the HTTP request being handled. Apart from the
 * cell commands and the empty SetStatus, each command turns argument 0 into a live request through
 * Self and carries on with null when that fails, so a bad handle leads to a default result instead
 * of a crash. Text leaves through PutText, containers through PutOwnOrEmpty when the request may
 * own them or PutNew when they are fresh copies. Nothing is kept here between calls: the data
 * lives in the request and in its site, which supplies settings, charset, mount path and worker
 * numbers.
 */
#include "oryxlib/http/exports/request_commands.h"

#include <unistd.h>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"

namespace oryx {
namespace http_server {
namespace detail {

// The bounds and null tests come first because args[i].type is read right after them; a negative
// index or one at or past argc must not reach that read.
void* LiveObjectArg(int32_t argc, const HostArg* args, int32_t i, uint32_t type) {
  if (i < 0 || i >= argc || args == nullptr) return nullptr;
  // Only an object record holds a cell; any other record is no object.
  if (GetDataTypeClass(args[i].type) != 3) return nullptr;
  return LiveObjectInCell(args[i], type);
}

// The cast from void* checks nothing and adjusts nothing, so the type constant handed to
// LiveObjectArg is all that ties the address to this class. Change the constant and the class
// together.
IZNHTTPRequest* RequestArg(int32_t argc, const HostArg* args, int32_t i) {
  return static_cast<IZNHTTPRequest*>(LiveObjectArg(argc, args, i, kHostObjHttpRequest));
}

IZNHTTPResponse* ResponseArg(int32_t argc, const HostArg* args, int32_t i) {
  return static_cast<IZNHTTPResponse*>(LiveObjectArg(argc, args, i, kHostObjHttpResponse));
}

// One null covers two cases: dynamic_cast gives null for a null site and also for a site of
// another class. Callers therefore test only the result.
VHTTPServerConfig* SiteConfigOf(HttpSiteContext* site) {
  return dynamic_cast<VHTTPServerConfig*>(site);
}

// A missing argument and an empty text look the same to the caller. A command that must tell them
// apart has to call HasArg itself, as GetPath does for its flag.
std::string TextArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? std::string(ArgText(args[i])) : std::string();
}

void PutText(HostArg* r, const std::string& text) {
  FreeResultBlock(r);
  SetPtrResult(r, MakeHostText(text));
}

// Gives the cell itself, not the object in it, and makes no liveness check. That lets a cell be
// cleared or overwritten even when the address it holds is stale.
HostCell* CellArg(int32_t argc, HostArg* args, int32_t i) {
  if (i < 0 || i >= argc || args == nullptr || GetDataTypeClass(args[i].type) != 3) return nullptr;
  return ArgCell(args[i]);
}

void ClearCellArg(int32_t argc, HostArg* args, int32_t i) {
  if (HostCell* cell = CellArg(argc, args, i)) *cell = nullptr;
}

// The source address is copied without a check that its object is live; a stale one is caught
// later, when LiveObjectArg resolves the copy. With argc 1 there is no source cell, so the target
// is set to null.
void CopyCellArg(int32_t argc, HostArg* args) {
  HostCell* target = CellArg(argc, args, 0);
  if (target == nullptr) return;
  HostCell* source = CellArg(argc, args, 1);
  *target = source ? *source : nullptr;
}

}  // namespace detail

namespace {

using detail::PutText;
using detail::RequestArg;
using detail::TextArg;

IZNHTTPRequest* Self(int32_t argc, HostArg* args) { return RequestArg(argc, args, 0); }

// A container result: the request's own (shared) container, or a new
// empty one that belongs to the result.
template <class C>
void PutOwnOrEmpty(HostArg* r, C* own) {
  // Only a null own leads to an allocation, so out differs from own exactly when the container was
  // made here.
  C* out = own != nullptr ? own : new C(false);
  HostCell* cell = MakeObjectCell(out);
  // Without a cell nobody would hold the new container, so it is freed here. The request's own
  // container must survive this path because the request still uses it; the result is then a null
  // pointer.
  if (cell == nullptr && out != own) delete out;
  SetPtrResult(r, cell);
}

// A new container that belongs to the result; freed when no cell is had.
template <class C>
void PutNew(HostArg* r, C* made) {
  // Takes over made, which must come from new. The caller must not touch it afterwards, since it
  // is already deleted when no cell could be made.
  HostCell* cell = MakeObjectCell(made);
  if (cell == nullptr) {
    made->Clear();
    delete made;
  }
  SetPtrResult(r, cell);
}

// The path a module sees: inside a mounted module the route path (mount
// path removed); with `whole`, followed by "?" and the query as kept.
std::string ModulePath(const IZNHTTPRequest& req, bool whole) {
  // Example: with path "/shop/item", route path "/item" and decoded target "/shop/item?id=3", the
  // whole form is "/item" plus "?id=3", and the short form is "/item". Outside a module the route
  // path is empty, so the path is put back in front of its own remainder and the target comes out
  // unchanged.
  const std::string& path = req.route_path().empty() ? req.path() : req.route_path();
  if (!whole) return path;
  const std::string& target = req.decoded_target();
  // The comparison also fails for a target shorter than the path, so substr is never given a start
  // beyond the end. A target that does not begin with the path is returned as it stands, mount
  // path included.
  if (target.compare(0, req.path().size(), req.path()) == 0) {
    return path + target.substr(req.path().size());
  }
  return target;
}

}  // namespace
}  // namespace http_server
}  // namespace oryx

using oryx::HostArg;
using oryx::http_server::IZNHTTPRequest;
using oryx::http_server::detail::PutText;
using oryx::http_server::detail::TextArg;

namespace hs = oryx::http_server;

// ---- lifetime ----------------------------------------------------------------

ORYX_EXPORT void oryx_httprequestCreate(HostArg*, int32_t argc, HostArg* args) {
  hs::detail::ClearCellArg(argc, args, 0);
}

ORYX_EXPORT void oryx_httprequestRelease(HostArg*, int32_t argc, HostArg* args) {
  hs::detail::ClearCellArg(argc, args, 0);
}

ORYX_EXPORT void oryx_httprequestClone(HostArg*, int32_t argc, HostArg* args) {
  hs::detail::CopyCellArg(argc, args);
}

// ---- request line and headers ------------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetMethod(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req ? req->method() : std::string());
}

ORYX_EXPORT void oryx_httprequestGetVersion(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req ? req->version() : std::string());
}

ORYX_EXPORT void oryx_httprequestGetPath(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  // The flag is read only if the argument exists; a call with the request alone gets the query
  // too.
  const bool whole = oryx::HasArg(argc, args, 1) ? oryx::ArgBool(args[1]) : true;
  PutText(result, req ? hs::ModulePath(*req, whole) : std::string());
}

ORYX_EXPORT void oryx_httprequestGetHTTPType(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  // The tests run left to right, so a null request or a request without a site ends up as "http".
  const bool ssl = req && req->site() && req->site()->IsSsl();
  PutText(result, ssl ? "https" : "http");
}

ORYX_EXPORT void oryx_httprequestGetHeader(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req ? req->GetHeader(TextArg(argc, args, 1)) : std::string());
}

// ---- parameters and cookies --------------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetParam(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req ? req->GetParam(TextArg(argc, args, 1)) : std::string());
}

ORYX_EXPORT void oryx_httprequestGetParams(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  // The module receives the live map and not a snapshot, so changes made through the cell are
  // changes to the request's parameters.
  hs::PutOwnOrEmpty(result, req ? req->params() : nullptr);
}

ORYX_EXPORT void oryx_httprequestGetCookies(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  hs::PutOwnOrEmpty(result, req ? req->cookies() : nullptr);
}

ORYX_EXPORT void oryx_httprequestAttrs(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  hs::PutOwnOrEmpty(result, req ? req->attributes() : nullptr);
}

// ---- uploads -------------------------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetAllFiles(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  // The list is made before the request is looked at, so a null request or one without uploads
  // still yields an empty list object.
  auto* copy = new oryx::VList(false);
  if (req && req->uploads()) copy->CopyFrom(*req->uploads());
  hs::PutNew(result, copy);
}

ORYX_EXPORT void oryx_httprequestGetUploadFileData(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  auto* copy = new oryx::VMap(false);
  if (req) {
    if (const oryx::VMap* record = req->UploadRecord(TextArg(argc, args, 1))) copy->CopyFrom(*record);
  }
  hs::PutNew(result, copy);
}

ORYX_EXPORT void oryx_httprequestGetUploadFilePath(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  std::string path;
  if (req) {
    // The path stays empty in three cases: no request, no record for the field, or a record
    // without a "file" entry.
    if (const oryx::VMap* record = req->UploadRecord(TextArg(argc, args, 1))) {
      if (const oryx::VXValue* file = record->Find("file")) path = file->ToString();
    }
  }
  PutText(result, path);
}

// ---- client ----------------------------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetUserAddress(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req ? req->client_address() : std::string());
}

ORYX_EXPORT void oryx_httprequestGetUserPort(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  oryx::SetIntResult(result, req ? static_cast<int32_t>(req->client_port()) : 0);
}

// ---- matched view ------------------------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetTagsList(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  hs::PutOwnOrEmpty(result, req ? hs::detail::MatchedViewTags(*req) : nullptr);
}

ORYX_EXPORT void oryx_httprequestContainsTag(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  oryx::VList* tags = req ? hs::detail::MatchedViewTags(*req) : nullptr;
  bool found = false;
  if (tags) {
    const std::string tag = TextArg(argc, args, 1);
    for (const oryx::VXValue& v : *tags) {
      // Here tag() is the stored type of the value, not a view tag. Testing it first keeps other
      // types out: a stored number 5 does not match the text "5", even if it would print the same.
      if (v.tag() == oryx::VSTORETYPE_STRING && v.ToString() == tag) {
        found = true;
        break;
      }
    }
  }
  oryx::SetBoolResult(result, found);
}

// ---- settings of the handling site ---------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetConfigValue(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  hs::VHTTPServerConfig* site = req ? hs::detail::SiteConfigOf(req->site()) : nullptr;
  PutText(result, site ? site->Get(TextArg(argc, args, 1)) : std::string());
}

ORYX_EXPORT void oryx_httprequestGetConfigToString(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  hs::VHTTPServerConfig* site = req ? hs::detail::SiteConfigOf(req->site()) : nullptr;
  PutText(result, site ? site->ToString() : std::string());
}

// ---- session -------------------------------------------------------------------------

ORYX_EXPORT void oryx_httprequestGetSession(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req ? req->session_id() : std::string());
}

ORYX_EXPORT void oryx_httprequestGetSessionValue(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  const std::string key = TextArg(argc, args, 1);
  // The order matters: req is tested before it is used for the site and the session id. An empty
  // key is refused here just as the setter refuses it, so no lookup is made for it.
  const bool usable = req && req->site() && !req->session_id().empty() && !key.empty();
  PutText(result, usable ? req->GetSessionValue(key) : std::string());
}

ORYX_EXPORT void oryx_requestSetSessionValue(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  const std::string key = TextArg(argc, args, 1);
  if (!req || !req->site() || req->session_id().empty() || key.empty()) {
    oryx::SetBoolResult(result, false);
    return;
  }
  req->SetSessionValue(key, TextArg(argc, args, 2));
  // True means the checks above passed and the value was handed to the request; SetSessionValue
  // reports nothing back here.
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_requestClearSessionValues(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  if (!req || !req->site() || req->session_id().empty()) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // Unlike the setter, the outcome is the request's own answer, so false can also come from the
  // clearing itself.
  oryx::SetBoolResult(result, req->ClearSessionValues());
}

ORYX_EXPORT void oryx_httprequestSetStatus(HostArg*, int32_t, HostArg*) {}

// ---- body, mount, site services ---------------------------------------------------------

ORYX_EXPORT void oryx_requestGetPostData(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  oryx::FreeResultBlock(result);
  if (!req) return;
  const std::string bytes = req->content().ReadAll();
  // The length is passed along with the pointer, so a body holding zero bytes is not cut at the
  // first one.
  oryx::SetPtrResult(result, oryx::MakeHostBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
}

ORYX_EXPORT void oryx_requestGetServletPath(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  PutText(result, req && req->site() ? req->site()->MountPath() : std::string());
}

ORYX_EXPORT void oryx_requestGetObjectMapping(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  hs::VHTTPServerConfig* site = req ? hs::detail::SiteConfigOf(req->site()) : nullptr;
  // The cell refers to a member inside the site configuration, so the address is good only as long
  // as that site exists.
  oryx::SetPtrResult(result, site ? oryx::MakeObjectCell(&site->object_mapping()) : nullptr);
}

ORYX_EXPORT void oryx_requestGetThreadID(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  if (!req) {
    oryx::SetIntResult(result, 0);
    return;
  }
  const bool worker_index = oryx::HasArg(argc, args, 1) && oryx::ArgBool(args[1]);
  // This is the Linux kernel's thread id, not a pthread handle, and WorkerNumberOf searches by it.
  // It must be taken on the calling thread, which is the worker running the view.
  const uint32_t tid = static_cast<uint32_t>(::gettid());
  oryx::SetIntResult(result, worker_index ? hs::detail::WorkerNumberOf(req->site(), tid)
                                          : static_cast<int32_t>(tid));
}

ORYX_EXPORT void oryx_requestURLDecode(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  // Without a site the charset name is empty and is passed on as such. Without a request the
  // argument is not decoded at all and the result is the empty text; URLEncode below follows the
  // same rules.
  const std::string charset = req && req->site() ? req->site()->Encode() : std::string();
  PutText(result, req ? oryx::UrlDecodeTo(TextArg(argc, args, 1), charset) : std::string());
}

ORYX_EXPORT void oryx_requestURLEncode(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPRequest* req = hs::Self(argc, args);
  const std::string charset = req && req->site() ? req->site()->Encode() : std::string();
  PutText(result, req ? oryx::UrlEncodeTo(TextArg(argc, args, 1), charset) : std::string());
}
