// The firewall of a site writing its block and release lines into the
// site's general log, as the site's callbacks do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/http/site/firewall.h"

namespace oryx {
namespace http_server {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FirewallSiteLog, BlockAndReleaseLinesReachTheGeneralLog) {
  char tmpl[] = "/tmp/oryx-fwlog-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load reads it.
  std::ofstream(std::filesystem::path(root) / "config.conf")
      << "fireware-opend: true\nfireware-check-time: 10\nfireware-max-connected-times: 5\n"
         "fireware-blacking-time: 600\n";

  VHTTPServerConfig site;
  SiteMembers members;
  members.firewall = SiteMember<FirewallMonitor>::Make();
  site.SetMembers(std::move(members));
  ASSERT_TRUE(site.Load(root.c_str(), nullptr, false));
  const VHTTPServerSettings& t = site.typed();
  ASSERT_TRUE(
      site.logs()->Init(t.log_dir, t.log_store_days, t.log_store_empty_file, false, t.log_windows_log_name));
  ASSERT_TRUE(t.firewall_on);

  // The clock lambda holds this variable by reference, so each assignment to it below moves the
  // monitor's time without any waiting.
  int64_t now = 1800000000;
  site.firewall().SetClock([&now] { return now; });
  // The "|| true" makes the verdict true whatever WriteInfo returns, so a failed log write cannot
  // veto the block.
  auto on_block = [](void* owner, VFWBlock*, const std::string& address) {
    return static_cast<VHTTPServerConfig*>(owner)->WriteInfo(FirewallBlockLine(address)) || true;
  };
  auto on_release = [](void* owner, VFWBlock*, const std::string& address) {
    return static_cast<VHTTPServerConfig*>(owner)->WriteInfo(FirewallReleaseLine(address)) || true;
  };
  // The site goes in as the owner; the callbacks get it back as a void pointer and cast it to the
  // same type.
  site.firewall().Init(&site, t.firewall_skip_inner, t.firewall_period, t.firewall_limit,
                       t.firewall_block_time, on_block, on_release);

  for (int i = 0; i < 5; ++i) {
    now = 1800000000 + i;
    ASSERT_TRUE(site.firewall().Check("203.0.113.7:40000"));
  }
  // Sixth request in four seconds against a limit of 5 in 10; the new port does not start a new
  // count.
  EXPECT_FALSE(site.firewall().Check("203.0.113.7:40001"));
  EXPECT_TRUE(site.firewall().Check("10.1.1.1"));  // private, exempt
  // Exactly 600 seconds after the block at 1800000004. The release happens inside the next Check,
  // so that call is what writes the release line.
  now += 600;
  EXPECT_TRUE(site.firewall().Check("203.0.113.7:40002"));
  site.logs()->Close();

  // find compares bytes, so the log text is converted to the encoding in which the line builders
  // return their text.
  const std::string general =
      ConvertCharset(ReadAll(std::filesystem::path(t.log_dir) / "常规日志.log"), "UTF-8", "GBK");
  size_t block = general.find(FirewallBlockLine("203.0.113.7"));
  size_t release = general.find(FirewallReleaseLine("203.0.113.7"));
  EXPECT_NE(block, std::string::npos) << general;
  EXPECT_NE(release, std::string::npos) << general;
  // npos is the largest size_t, so this order check alone would pass with the release line
  // missing; the checks above rule that out.
  EXPECT_LT(block, release);
  EXPECT_EQ(general.find("10.1.1.1"), std::string::npos);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
