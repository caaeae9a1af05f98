// Who may reach the template editor of a site in edit mode: its editor
// page, previews, the hook of ordinary pages and the editor routes.
//
// A request is admitted when it comes from this machine - the socket's
// peer and the client address the site settled on are loopback addresses;
// when the site names a `real-ip-header` and the request carries it, every
// entry of that header is a loopback address too; and its Host names a
// loopback address or "localhost", so that a page of another name that
// resolves here cannot reach the editor - or when it carries the token of
// the editor's start, as parameter "__EDITOR_TOKEN" or as cookie
// "__ORYX_EDITOR_TOKEN" (compared in constant time). A request admitted by
// the parameter gets the cookie on its answer (HttpOnly, SameSite=Strict,
// path=/, Secure on an HTTPS site), so the browser keeps being admitted.
//
// Requests that change something (sync, save, create_modal) must also come
// from the page's own origin: an Origin header, or without one a Referer,
// that names another origin (scheme, host or port) refuses them.
//
// Thread safety: pure functions of their arguments.
#ifndef ORYX_HTTP_SITE_EDITOR_EDITOR_GATE_H_
#define ORYX_HTTP_SITE_EDITOR_EDITOR_GATE_H_

#include <string>

namespace oryx {

namespace http_server {
class IZNHTTPRequest;
class IZNHTTPResponse;
}  // namespace http_server

class ZNEditorServer;

extern const char kEditorTokenParam[];   // "__EDITOR_TOKEN"
extern const char kEditorTokenCookie[];  // "__ORYX_EDITOR_TOKEN"

// 127.0.0.0/8, ::1 and ::ffff:127.x.x.x, as address literals.
bool IsLoopbackAddress(const std::string& address);
// A Host header value ("name", "name:port", "[v6]:port", the port digits
// only) whose host is a loopback address literal or "localhost" (any case).
bool IsLoopbackHost(const std::string& host);
// Equal, non-empty texts; the time taken depends on the lengths only.
bool SameToken(const std::string& a, const std::string& b);

enum class EditorAccess { kRefused, kLocal, kTokenParam, kTokenCookie };

// How the request is admitted; `token` empty admits no token.
EditorAccess CheckEditorAccess(const http_server::IZNHTTPRequest& request, const std::string& token);

// CheckEditorAccess with the editor's token (none without an editor). When
// the parameter admitted the request and `response` is given, the answer
// gets the token cookie. True when admitted.
bool AdmitEditorRequest(const http_server::IZNHTTPRequest& request, const ZNEditorServer* editor,
                        http_server::IZNHTTPResponse* response);

// False when the Origin header (or, without one, the Referer) names
// another origin than the request's: its Host under the site's scheme
// (https on a TLS site). A request with neither is from its own origin.
// Origins are compared by scheme, host and port, a missing port being the
// scheme's default (80, 443), ASCII case ignored; "null" is another origin.
bool FromOwnOrigin(const http_server::IZNHTTPRequest& request);

}  // namespace oryx

#endif  // ORYX_HTTP_SITE_EDITOR_EDITOR_GATE_H_
