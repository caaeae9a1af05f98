// The per-site template manager: the site's template files, their
// reloading and the template editor sub-site.
//
// This build holds the manager's settings and its editor links; the
// template loading, rendering and label listing are not part of it yet,
// so a manager holds no templates, as for a site without templates.
//
// Thread safety: set up by the site's start before requests are served.
#ifndef ORYX_TEMPLATE_TEMPLATE_MANAGER_H_
#define ORYX_TEMPLATE_TEMPLATE_MANAGER_H_

#include <cstdint>
#include <string>

namespace oryx {

class VMap;

namespace http_server {
class VHTTPServerConfig;
class IZNHTTPRequest;
}

class ZNTmplManager {
 public:
  // Name "", update period 3 seconds, no owner, no editor sub-site.
  ZNTmplManager() = default;
  // Member-wise copy (the owner and editor links are copied as they stand).
  ZNTmplManager(const ZNTmplManager&) = default;
  ZNTmplManager& operator=(const ZNTmplManager&) = default;

  // Sets the owner site, the template directory and the update period.
  // Loads no templates in this build.
  void Init(http_server::VHTTPServerConfig* owner, const std::string& directory, int32_t update_period);

  // The editor sub-site that the manager created (null when none).
  http_server::VHTTPServerConfig* GetEditorServer() const { return editor_server_; }
  // Stores the editor sub-site used beside the manager's own (a mounted
  // module gets its top-level site's).
  void SetEditorServer(http_server::VHTTPServerConfig* editor) { editor_in_use_ = editor; }
  http_server::VHTTPServerConfig* EditorServerInUse() const { return editor_in_use_; }

  // Renders the template at `path` (relative to the template directory)
  // with `data` for `request` in the site charset. A missing template gives
  // "模板文件不存在! 路径：" + path (GBK) instead of failing; this build
  // holds no templates, so every path is missing.
  std::string RenderToString(http_server::IZNHTTPRequest* request, const std::string& path, VMap* data,
                             const std::string& charset);

  http_server::VHTTPServerConfig* owner() const { return owner_; }
  const std::string& name() const { return name_; }
  int32_t update_period() const { return update_period_; }
  size_t TemplateCount() const { return 0; }

 private:
  http_server::VHTTPServerConfig* owner_ = nullptr;
  std::string name_;
  int32_t update_period_ = 3;
  http_server::VHTTPServerConfig* editor_server_ = nullptr;
  http_server::VHTTPServerConfig* editor_in_use_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_TEMPLATE_TEMPLATE_MANAGER_H_
