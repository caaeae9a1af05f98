// The template editor beside a site's template manager: starting it with a
// site in edit mode, the gate that pages and previews pass in edit mode,
// and the editor page that replaces a view's page for an admitted request.
// The manager itself renders previews (ZNTmplManager::RenderPreview) and
// hands its pages to the editor's hook (ZNEditorServer).
//
// Thread safety: InitSiteEditor and UseEditor run while the site does not
// serve; AdmitsEditor and RenderEditorPage run on the site's workers.
#ifndef ORYX_HTTP_SITE_EDITOR_EDITOR_RENDER_H_
#define ORYX_HTTP_SITE_EDITOR_EDITOR_RENDER_H_

#include <string>

namespace oryx {

class VMap;
class ZNEditorServer;
class ZNTmplManager;

namespace http_server {
class IZNHTTPRequest;
class IZNHTTPResponse;
class VHTTPServerConfig;
class ZNHttpServer;
}  // namespace http_server

// For a top-level site in edit mode, at each start: finds the editor
// directory, mounts the editor server into `site` when its manager has
// none yet, puts it in use and draws the start's access token (written to
// "editor.token" in the site's `temp` directory). The editor server in
// use; null when none could be mounted.
ZNEditorServer* InitSiteEditor(http_server::ZNHttpServer* site);

// Puts `editor` (may be null: none) in use by `templates`: its pages get
// the editor's hook and its editor keys read the editor's unsaved work.
void UseEditor(ZNTmplManager* templates, ZNEditorServer* editor);

// Whether `request` may reach the editor (page, preview, hook) of the site
// whose manager is `templates`: the site is in edit mode with an editor in
// use, and the editor gate admits the request; a given `response`
// receives the token cookie when the token parameter admitted it.
bool AdmitsEditor(const ZNTmplManager& templates, http_server::IZNHTTPRequest* request,
                  http_server::IZNHTTPResponse* response);

// The editor page for the template `path` of a view rendered with `data`
// by `templates` (`site` may be null: the request's); `page_url` is the
// request target as sent (path and query).
std::string RenderEditorPage(ZNTmplManager& templates, http_server::IZNHTTPRequest* request,
                             http_server::VHTTPServerConfig* site, const std::string& path, VMap* data,
                             const std::string& charset, const std::string& page_url);

}  // namespace oryx

#endif  // ORYX_HTTP_SITE_EDITOR_EDITOR_RENDER_H_
