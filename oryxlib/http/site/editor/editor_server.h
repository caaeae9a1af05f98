// ZNEditorServer: the template editor's sub-site. A top-level site in edit
// mode mounts one as a hidden module under "/@@__EDITOR__/"; the module is
// loaded from the editor directory, which holds no configuration file, so
// that directory is its root, `web` and `tpl`: the four editor routes
// ("sync", "save", "stat", "create_modal", editor_routes.h) answer under
// the mount path and every other path there is one of the editor's files.
//
// Besides a site's members it keeps what the editor shares between the
// sites that use it: the access token of the current start (editor_gate.h),
// the unsaved work (EditorData) and the sites that hold it. A site's clone
// shares its original's editor server; when the site the editor is mounted
// under goes, another holder takes its place as the editor's parent (the
// site whose edit mode, template directories and logs the routes use).
//
// Life: MountEditorServer (routes subscribed, mounted, held by the site)
// -> loaded and set up with the site's modules at each start -> a new
// token at each start -> destroyed with its last owner (the template
// managers that share it).
//
// Thread safety: the token and the holders are guarded by a mutex of the
// object, the unsaved work by its own; the routes run on the site's
// workers. Hold and Release run while the sites involved do not serve.
#ifndef ORYX_HTTP_SITE_EDITOR_EDITOR_SERVER_H_
#define ORYX_HTTP_SITE_EDITOR_EDITOR_SERVER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oryxlib/core/util/status.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/template/editor_data.h"
#include "oryxlib/template/template_request.h"

namespace oryx {

extern const char kEditorMountPath[];  // "/@@__EDITOR__/"
extern const char kEditorDirName[];    // "模板编辑器" (GBK)
extern const char kEditorTokenFile[];  // "editor.token"
extern const char kEditorIndexFile[];  // "index.html"
extern const char kEditorInjectFile[];  // "oryx-inject.html"

class ZNEditorServer : public http_server::ZNHttpServer, public ITemplateEditorHook {
 public:
  // A site with default settings and the four routes subscribed.
  ZNEditorServer();
  ~ZNEditorServer() override;

  // The editor server behind a site pointer; null for any other site.
  static ZNEditorServer* From(http_server::VHTTPServerConfig* site) { return dynamic_cast<ZNEditorServer*>(site); }
  static const ZNEditorServer* From(const http_server::VHTTPServerConfig* site) {
    return dynamic_cast<const ZNEditorServer*>(site);
  }

  // ITemplateEditorHook (editor_render.cc): the script that opens the
  // editor, appended to an ordinary page of a site in edit mode for a
  // request the gate admits (not when `关闭编辑模式自动切换` is set, or the
  // page has no <body> or opens the editor already).
  void AppendEditorHook(const ZNTmplManager& templates, ITemplateRequest* request, const std::string& charset,
                        std::string* page) const override;

  EditorData& data() { return data_; }
  const EditorData& data() const { return data_; }

  // The token of the current start: 32 lower-case hex digits of 128 bits
  // from getrandom; "" before the first NewToken or when drawing failed.
  std::string token() const;
  // Draws a new token and writes it to "editor.token" in `temp_dir`
  // (created when missing) as a file of mode 0600. The token stays in
  // force even when the file cannot be written (the error is returned).
  Status NewToken(const std::string& temp_dir);

  // Records a site that holds the editor (the site it is mounted under, a
  // clone of it). Holding twice counts once.
  void Hold(http_server::ZNHttpServer* site);
  // Forgets a site that goes. When it was the editor's parent, the first
  // remaining holder becomes the parent (and the editor writes into its
  // logs); without one the editor has no parent and writes no log lines.
  void Release(http_server::ZNHttpServer* site);

 private:
  mutable std::mutex mutex_;  // token_, holders_
  std::string token_;
  std::vector<http_server::ZNHttpServer*> holders_;
  EditorData data_;
};

// The editor directory of a site: its `web` directory joined with
// "../模板编辑器" when that is a directory, else the control centre's
// template project when there is one. Writes "[模板] [编辑器] 编辑器路径："
// + the directory, and the not-found line when it is no directory either.
std::string LocateEditorDir(http_server::VHTTPServerConfig* site);

// A new editor server mounted into `site` under "/@@__EDITOR__/" as the
// hidden module named `dir`, held by `site`. Null when the site refuses
// the mount (it serves, or holds a module of that name already).
std::shared_ptr<ZNEditorServer> MountEditorServer(http_server::ZNHttpServer* site, const std::string& dir);

}  // namespace oryx

#endif  // ORYX_HTTP_SITE_EDITOR_EDITOR_SERVER_H_
