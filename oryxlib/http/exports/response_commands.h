// The exported response family: how view functions and global handlers
// build their answer. Argument 0 is the response's object cell, made from
// the integer handle the view received (oryx_gserverGetVHTTPServerObjects).
//
// The engine owns every response for the duration of its request: Create
// and Release set the cell to 0, Clone copies the address. An empty, stale
// or forged cell acts as the null response: false, 0, the empty (null)
// text or the empty array; a null text argument is the empty text.
//
// Texts are GBK: body text is converted to the handling site's charset,
// header values with bytes of 0x80 and above likewise. A redirect closes
// the response; a closed response refuses further body writes (false).
// Header names and values carrying CR, LF or NUL are refused (false,
// nothing changed).
//
// Thread safety: a response is used on one worker thread at a time; the
// commands take no lock. Rendering uses the template manager's own locks.
#ifndef ORYX_HTTP_RESPONSE_COMMANDS_H_
#define ORYX_HTTP_RESPONSE_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/http/exports/request_commands.h"

// Lifetime: the cell (argument 0) set to 0; Clone: target cell, source cell.
ORYX_HTTP_COMMAND(oryx_httpresponseCreate);
ORYX_HTTP_COMMAND(oryx_httpresponseRelease);
ORYX_HTTP_COMMAND(oryx_httpresponseClone);

// SetStatus (int32, kept in 16 bits) -> true; GetStatus -> int32.
ORYX_HTTP_COMMAND(oryx_httpresponseSetStatus);
ORYX_HTTP_COMMAND(oryx_httpresponseGetStatus);

// SetHeader (name, value) -> bool: false for an empty name; an empty value
// removes the header.
ORYX_HTTP_COMMAND(oryx_httpresponseSetHeader);

// AddCookie (cookies map, [domain], [path], [expires], [secure]) -> bool:
// one Set-Cookie header "k=v; k2=v2" + "; path=" + "; domain=" +
// "; expires=" (texts as given) + "; secure"; false for an empty map.
ORYX_HTTP_COMMAND(oryx_httpresponseAddCookie);

// SetSession (id) -> bool: the session cookie; GetSession -> the session id
// of the response's request.
ORYX_HTTP_COMMAND(oryx_httpresponseSetSession);
ORYX_HTTP_COMMAND(oryx_httpresponseGetSession);

// WriteText (text, ...) -> bool: each non-empty text appended, converted;
// true when one was accepted. Afterwards a response without Content-Type
// gets "text/html; charset=" + the site's charset (even when nothing was
// written). WriteData (bytes, ...) -> bool: each non-empty byte array
// written unconverted; the content type is not touched.
ORYX_HTTP_COMMAND(oryx_httpresponseWriteText);
ORYX_HTTP_COMMAND(oryx_httpresponseWriteData);

// SendRedirect (url, [permanent = false], [below the mount path = true])
// -> bool: false for an empty url; else status 301 or 302, Location (the
// mount path in front of a url starting with "/" when below the mount),
// and the response is closed.
ORYX_HTTP_COMMAND(oryx_httpresponseSendRedirect);

// Render ([data map], [template path], [content type]) -> bool: sets the
// content type (argument, else the current one, else the site's
// render-content-type; "; charset=" + encode appended when it names
// none), then renders the template (argument, else the matched view's)
// with the data (argument, else the request's attributes), into which
// "_服务器名称" and "_模块路径" are written, and appends the text. False for
// no template path; on a rendering error status 500, the message in the
// page and the error log, and false.
ORYX_HTTP_COMMAND(oryx_httpresponseRender);
// RenderToString ([data], [template path]) -> text: the rendered text (the
// error message on an error); nothing is written to the response.
ORYX_HTTP_COMMAND(oryx_httpresponseRenderToString);
// GetTPLLabels ([template path], [all], [config], [cookies], [params]) ->
// text array of the template's labels; an empty array when none (always,
// while the template manager lists no labels).
ORYX_HTTP_COMMAND(oryx_httpresponseGetTPLLabels);
// GetTemplatePath -> text: the matched view's default template path.
ORYX_HTTP_COMMAND(oryx_httpresponseGetTemplatePath);

// SendFile (path) -> bool: false for an empty path; else the handling
// site answers with the file (ranges, Last-Modified, 304).
ORYX_HTTP_COMMAND(oryx_responseSendFile);

namespace oryx {
class VMap;
class VList;
namespace http_server {
namespace detail {

// What the response commands need of the handling site (the response's
// site), kept beside the site object. Each gives the empty result when the
// response has no site object.

// The default template path of the view that matched; "" when none.
std::string MatchedTemplatePath(const IZNHTTPResponse& response);

// Renders `path` with `data` (borrowed) through the handling site's
// template manager in the site's charset. `page` asks for the edit-mode
// preview or editor page (Render) where the manager offers them; without
// them, and for RenderToString, the plain rendering. Throws what the
// template manager throws.
std::string RenderTemplate(IZNHTTPResponse& response, const std::string& path,
                           VMap* data, bool page);

// The labels of a template (flags: all, config, cookies, params) appended
// to `out`; their number.
int32_t TemplateLabels(IZNHTTPResponse& response, const std::string& path,
                       const bool flags[4], std::vector<std::string>* out);

// The handling site's answer with a file; false without a site object.
bool SendSiteFile(IZNHTTPResponse& response, const std::string& path);

}  // namespace detail
}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_RESPONSE_COMMANDS_H_
