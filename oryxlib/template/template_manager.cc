#include "oryxlib/template/template_manager.h"

namespace oryx {

void ZNTmplManager::Init(http_server::VHTTPServerConfig* owner, const std::string& directory,
                         int32_t update_period) {
  owner_ = owner;
  name_ = directory;
  update_period_ = update_period;
}

}  // namespace oryx
