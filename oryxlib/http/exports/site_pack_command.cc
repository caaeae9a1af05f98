#include "oryxlib/http/exports/site_pack_command.h"

#include <string>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/helper/site_pack.h"

namespace {

// "配置.conf"
const char kChineseConfig[] = "\xC5\xE4\xD6\xC3.conf";
// "www-pack.conf"
const char kPackSettingsFile[] = "www-pack.conf";

bool HasSiteConfig(const std::string& root) {
  return oryx::PathIsFile(oryx::PathJoin(root, kChineseConfig)) || oryx::PathIsFile(oryx::PathJoin(root, "config.conf"));
}

}  // namespace

ORYX_EXPORT void oryx_globalhelperPackSite(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  oryx::FreeResultBlock(result);
  oryx::SetPtrResult(result, nullptr);
  const std::string root = oryx::HasArg(argc, args, 0) ? oryx::ArgText(args[0]) : "";
  if (root.empty() || !HasSiteConfig(root)) return;
  oryx::http_server::VHTTPServerConfig site;
  if (!site.Load(root.c_str(), nullptr, false)) return;
  const oryx::http_server::VHTTPServerSettings& t = site.typed();
  oryx::SitePackInput in;
  in.root = oryx::PathFormat(root);
  in.skip_dirs = {t.temp_dir, t.log_dir, t.module_dir};
  oryx::ReadPackSettings(oryx::PathJoin(t.conf_dir, kPackSettingsFile), &in.settings);
  std::string pack, error;
  if (!oryx::BuildSitePack(in, &pack, &error)) return;
  oryx::SetPtrResult(result, oryx::MakeHostBytes(pack.data(), static_cast<int64_t>(pack.size())));
}
