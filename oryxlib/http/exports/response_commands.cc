/*
 * Turns the argument records of the response command family into calls on one response object, and
 * puts each outcome back into the result record. Outside the lifetime commands, argument 0 is
 * resolved first, and a null response leads to the false, 0 or empty outcome instead of a call.
 * The rendering commands run one path: choose the template, pick the data map, write the render
 * variables into it, then hand over to detail::RenderTemplate, which reaches the site. Exceptions
 * derived from std::exception that come out of the rendering end here and do not reach the host.
 */
#include "oryxlib/http/exports/response_commands.h"

#include <exception>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"

namespace oryx {
namespace http_server {
namespace {

using detail::PutText;
using detail::TextArg;

// "_服务器名称" and "_模块路径", the render variables every template sees.
const char kServerNameVar[] = "_\xb7\xfe\xce\xf1\xc6\xf7\xc3\xfb\xb3\xc6";
const char kModulePathVar[] = "_\xc4\xa3\xbf\xe9\xc2\xb7\xbe\xb6";

IZNHTTPResponse* Self(int32_t argc, HostArg* args) { return detail::ResponseArg(argc, args, 0); }

// The settings side of the response's site. Callers test the result for null, since a response can
// be without a site.
VHTTPServerConfig* SiteOf(const IZNHTTPResponse& response) {
  return detail::SiteConfigOf(response.site());
}

// The site's `encode` ("" without a site).
std::string EncodeOf(const IZNHTTPResponse& response) {
  return response.site() ? response.site()->Encode() : std::string();
}

// Argument i as a text when it is present and not empty.
bool NonEmptyText(int32_t argc, const HostArg* args, int32_t i, std::string* out) {
  *out = TextArg(argc, args, i);
  // `out` is assigned in both cases, so after false it holds the empty text and not its former
  // content.
  return !out->empty();
}

// The template to render: the argument when present and not empty, else
// the matched view's.
std::string TemplatePathArg(const IZNHTTPResponse& response, int32_t argc, const HostArg* args,
                            int32_t i) {
  std::string path;
  if (NonEmptyText(argc, args, i, &path)) return path;
  return detail::MatchedTemplatePath(response);
}

// The data map of a render: the argument's live map, else the request's
// attribute map; the two render variables are written into it. Null when
// there is neither (a response without a request).
VMap* RenderData(IZNHTTPResponse& response, int32_t argc, const HostArg* args, int32_t i) {
  VMap* data = nullptr;
  // The lookup asks for a map, and a null from it selects the fallback below.
  data = static_cast<VMap*>(detail::LiveObjectArg(argc, args, i, kHostObjMap));
  // With this fallback the render variables land in the request's own attribute map and stay there
  // after the rendering.
  if (data == nullptr && response.request() != nullptr) data = response.request()->attributes();
  if (data == nullptr) return nullptr;
  VHTTPServerConfig* site = SiteOf(response);
  // Upsert replaces an entry that the caller already keeps under this name. Without a site both
  // variables are still written, as empty texts, so a template finds them in either case.
  data->Upsert(kServerNameVar).SetStdString(site ? site->typed().server_name : std::string());
  data->Upsert(kModulePathVar).SetStdString(response.site() ? response.site()->MountPath()
                                                            : std::string());
  return data;
}

// Step 2 of Render: the content type that the render answers with.
void ApplyRenderContentType(IZNHTTPResponse& response, int32_t argc, const HostArg* args) {
  // Three sources are tried in order: argument 3, the type already on the response, the site's
  // render_content_type. A later source is asked only when the earlier one is empty.
  std::string type;
  if (!NonEmptyText(argc, args, 3, &type)) {
    type = response.GetContentType();
    if (type.empty()) {
      VHTTPServerConfig* site = SiteOf(response);
      if (site) type = site->typed().render_content_type;
    }
  }
  // No source gave a type: the header is left alone, and no bare charset is written.
  if (type.empty()) return;
  const std::string encode = EncodeOf(response);
  // The charset is added only to a type without parameters. With encode "utf-8", "text/html"
  // becomes "text/html; charset=utf-8", while "text/html; charset=gbk" stays as it is, and so does
  // any other type that contains a semicolon.
  if (type.find(';') == std::string::npos && type.find("charset") == std::string::npos &&
      !encode.empty()) {
    type += "; charset=" + encode;
  }
  response.SetHeader("Content-Type", type);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx

using oryx::HostArg;
using oryx::http_server::IZNHTTPResponse;
using oryx::http_server::detail::PutText;
using oryx::http_server::detail::TextArg;

namespace hs = oryx::http_server;

// ---- lifetime ----------------------------------------------------------------

ORYX_EXPORT void oryx_httpresponseCreate(HostArg*, int32_t argc, HostArg* args) {
  hs::detail::ClearCellArg(argc, args, 0);
}

ORYX_EXPORT void oryx_httpresponseRelease(HostArg*, int32_t argc, HostArg* args) {
  // The same step as Create: the cell holds no reference to the response, so there is nothing to
  // give back.
  hs::detail::ClearCellArg(argc, args, 0);
}

ORYX_EXPORT void oryx_httpresponseClone(HostArg*, int32_t argc, HostArg* args) {
  hs::detail::CopyCellArg(argc, args);
}

// ---- status and headers ------------------------------------------------------------

ORYX_EXPORT void oryx_httpresponseSetStatus(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  // A missing status argument is passed on as 0. The result says only that there was a response,
  // not that the status was a usable one.
  if (res) res->SetStatus(oryx::HasArg(argc, args, 1) ? args[1].value.i32 : 0);
  oryx::SetBoolResult(result, res != nullptr);
}

ORYX_EXPORT void oryx_httpresponseGetStatus(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  oryx::SetIntResult(result, res ? res->status() : 0);
}

ORYX_EXPORT void oryx_httpresponseSetHeader(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  const std::string name = TextArg(argc, args, 1);
  // The tests run left to right, so SetHeader is not reached for a null response or an empty name.
  // Past them, the result is SetHeader's own answer.
  oryx::SetBoolResult(result, res && !name.empty() && res->SetHeader(name, TextArg(argc, args, 2)));
}

// ---- cookies and session -------------------------------------------------------------

ORYX_EXPORT void oryx_httpresponseAddCookie(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  const auto* cookies =
      static_cast<oryx::VMap*>(hs::detail::LiveObjectArg(argc, args, 1, oryx::kHostObjMap));
  if (!res || !cookies || cookies->Empty()) {
    oryx::SetBoolResult(result, false);
    return;
  }
  std::string text;
  for (const auto& entry : *cookies) {
    // Puts the separator before every pair but the first: a=1 and b=2 give "a=1; b=2". Even a pair
    // with an empty name and value leaves "=" in the text, so the text is empty on the first pass
    // only.
    if (!text.empty()) text += "; ";
    text += entry.first + "=" + entry.second.ToString();
  }
  const bool secure = oryx::HasArg(argc, args, 5) && oryx::ArgBool(args[5]);
  // AddCookie takes the path before the domain, while the command receives the domain at index 2
  // and the path at 3; hence the crossed indexes.
  oryx::SetBoolResult(result, res->AddCookie(text, TextArg(argc, args, 3), TextArg(argc, args, 2),
                                             TextArg(argc, args, 4), secure));
}

ORYX_EXPORT void oryx_httpresponseSetSession(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  oryx::SetBoolResult(result, res && res->SetSessionCookie(TextArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_httpresponseGetSession(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  PutText(result, res && res->request() ? res->request()->session_id() : std::string());
}

// ---- body -------------------------------------------------------------------------

ORYX_EXPORT void oryx_httpresponseWriteText(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  if (!res) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // Becomes true with the first accepted text and stays so, even if a later one is refused.
  bool any = false;
  for (int32_t i = 1; i < argc; ++i) {
    if (args[i].type != oryx::kHostText) continue;
    const char* text = oryx::ArgText(args[i]);
    if (*text != '\0' && res->WriteText(text)) any = true;
  }
  // Runs after the loop and does not look at `any`. A type set earlier by the view is kept, and a
  // site without an encode gets no default type.
  if (res->HeaderCount("Content-Type") == 0 && !hs::EncodeOf(*res).empty()) res->SetTextContentType("text/html");
  oryx::SetBoolResult(result, any);
}

ORYX_EXPORT void oryx_httpresponseWriteData(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  bool any = false;
  // The null test sits in the loop condition, so without a response the loop does not start and
  // the result is false.
  for (int32_t i = 1; res && i < argc; ++i) {
    if (args[i].type != oryx::kHostBytes) continue;
    int32_t n = 0;
    const unsigned char* bytes = oryx::ArgBytes(args[i], &n);
    // The length must be positive before the cast, because a negative one would turn into a huge
    // size_t.
    if (bytes && n > 0 && res->WriteData(bytes, static_cast<size_t>(n))) any = true;
  }
  oryx::SetBoolResult(result, any);
}

ORYX_EXPORT void oryx_httpresponseSendRedirect(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  const std::string url = TextArg(argc, args, 1);
  if (!res || url.empty()) {
    oryx::SetBoolResult(result, false);
    return;
  }
  const bool permanent = oryx::HasArg(argc, args, 2) && oryx::ArgBool(args[2]);
  // The two flags differ in their defaults: a missing `permanent` means false, a missing
  // `below_mount` means true.
  const bool below_mount = oryx::HasArg(argc, args, 3) ? oryx::ArgBool(args[3]) : true;
  if (!res->Redirect(url, below_mount)) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // The status is set only after Redirect has accepted the url, so a refused redirect leaves the
  // earlier status in place.
  res->SetStatus(permanent ? 301 : 302);
  oryx::SetBoolResult(result, true);
}

// ---- templates ----------------------------------------------------------------------

ORYX_EXPORT void oryx_httpresponseRender(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  if (!res) {
    oryx::SetBoolResult(result, false);
    return;
  }
  // Comes before the template is known, so the content type stays changed even when the command
  // then fails for want of a template or data.
  hs::ApplyRenderContentType(*res, argc, args);
  const std::string path = hs::TemplatePathArg(*res, argc, args, 2);
  // With an empty path RenderData is not called, which keeps the render variables out of the map
  // when nothing will be rendered.
  oryx::VMap* data = path.empty() ? nullptr : hs::RenderData(*res, argc, args, 1);
  if (path.empty() || !data) {
    oryx::SetBoolResult(result, false);
    return;
  }
  try {
    // The template is rendered completely before Write is entered. If it throws, no part of the
    // page has been appended, and the error page does not follow half a template.
    res->Write(hs::detail::RenderTemplate(*res, path, data, true));
    oryx::SetBoolResult(result, true);
  } catch (const std::exception& e) {
    res->WriteError(e.what());
    oryx::SetBoolResult(result, false);
  }
}

ORYX_EXPORT void oryx_httpresponseRenderToString(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  std::string text;
  if (res) {
    const std::string path = hs::TemplatePathArg(*res, argc, args, 2);
    // Writes the render variables into the data map just as Render does, although the response's
    // body and content type are left alone here.
    oryx::VMap* data = path.empty() ? nullptr : hs::RenderData(*res, argc, args, 1);
    if (data) {
      try {
        // The false keeps the editor and its preview out, so the caller gets the plain page in
        // edit mode too.
        text = hs::detail::RenderTemplate(*res, path, data, false);
      } catch (const std::exception& e) {
        text = e.what();
      }
    }
  }
  PutText(result, text);
}

ORYX_EXPORT void oryx_httpresponseGetTPLLabels(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  std::vector<std::string> labels;
  if (res) {
    const std::string path = hs::TemplatePathArg(*res, argc, args, 1);
    bool flags[4];
    // Arguments 2 to 5 fill flags 0 to 3, and a missing one counts as false. For example, argument
    // 4 sets flags[2], the one for cookies.
    for (int i = 0; i < 4; ++i) flags[i] = oryx::HasArg(argc, args, 2 + i) && oryx::ArgBool(args[2 + i]);
    if (!path.empty()) hs::detail::TemplateLabels(*res, path, flags, &labels);
  }
  // The text array standing in the result goes back to the runtime first.
  if (result->value.ptr) {
    oryx::NotifyHost(oryx::kNotifyFreeArray, static_cast<intptr_t>(oryx::kHostText),
                     reinterpret_cast<intptr_t>(result->value.ptr));
    // Cleared so that the record does not keep the freed array's address while the new one is
    // being made.
    result->value.ptr = nullptr;
  }
  // Also called with size 0, so a null response or a template without labels still asks for an
  // array.
  void** array = oryx::MakeHostArray(static_cast<int32_t>(labels.size()));
  if (array) {
    auto** slots = static_cast<char**>(oryx::GetHostArrayElements(array));
    for (size_t i = 0; i < labels.size(); ++i) slots[i] = oryx::MakeHostText(labels[i]);
  }
  oryx::SetPtrResult(result, array);
}

ORYX_EXPORT void oryx_httpresponseGetTemplatePath(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  // Needs the matched view only, not the site, so it names the template even where RenderTemplate
  // would have no site to render with.
  PutText(result, res ? hs::detail::MatchedTemplatePath(*res) : std::string());
}

ORYX_EXPORT void oryx_responseSendFile(HostArg* result, int32_t argc, HostArg* args) {
  IZNHTTPResponse* res = hs::Self(argc, args);
  const std::string path = TextArg(argc, args, 1);
  oryx::SetBoolResult(result, res && !path.empty() && hs::detail::SendSiteFile(*res, path));
}
