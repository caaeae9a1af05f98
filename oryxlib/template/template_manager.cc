#include "oryxlib/template/template_manager.h"

namespace oryx {

void ZNTmplManager::Init(http_server::VHTTPServerConfig* owner, const std::string& directory,
                         int32_t update_period) {
  owner_ = owner;
  name_ = directory;
  update_period_ = update_period;
}

std::string ZNTmplManager::RenderToString(http_server::IZNHTTPRequest* /*request*/, const std::string& path,
                                          VMap* /*data*/, const std::string& /*charset*/) {
  // 模板文件不存在! 路径：
  return "\xC4\xA3\xB0\xE5\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA! \xC2\xB7\xBE\xB6\xA3\xBA" + path;
}

}  // namespace oryx
