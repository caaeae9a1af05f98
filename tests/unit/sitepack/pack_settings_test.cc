// The pack settings: the filter, the exclusion and release rules, opening a
// site with and without its settings file, saving and packing.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/sitepack/sitepack_fixture.h"
#include "tools/sitepack/pack_settings.h"

namespace oryx::sitepack::test {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class PackSettingsTest : public SitepackTest {};

TEST_F(PackSettingsTest, TheFilterTextGivesLowerCaseExtensions) {
  SiteDir site;
  site.Populate();
  PackSettings s;
  ASSERT_TRUE(s.OpenSite(site.root()));
  int parsed = 0;
  s.on_filter_parsed = [&] { ++parsed; };
  struct Case {
    const char* filter;
    std::vector<std::string> exts;
  } cases[] = {
      {"*.LOG;.bak;;exe", {"bak", "exe", "log"}},
      {"", {}},
      {"**..Tmp;*;.", {"tmp"}},
      {"e;exe;log;bak;oxpack", {"bak", "e", "exe", "log", "oxpack"}},
  };
  for (const Case& c : cases) {
    s.OnFilterEdited(c.filter);
    EXPECT_EQ(Sorted(s.excluded_exts().Keys()), c.exts) << c.filter;
  }
  EXPECT_EQ(parsed, 4);
  EXPECT_EQ(s.filter_text(), "e;exe;log;bak;oxpack");
}

TEST_F(PackSettingsTest, ExcludedAndReleasedPaths) {
  SiteDir site;
  site.Populate();
  PackSettings s;
  ASSERT_TRUE(s.OpenSite(site.root()));
  s.OnFilterEdited("log");
  s.excluded_dirs().SetTrue("a");
  s.excluded_files().SetTrue(G("web/旧/old.txt"));
  s.released_files().SetTrue("a/b/c.txt");
  s.released_files().SetTrue("web/index.html");
  s.released_files().SetTrue("web/a.log");
  const std::string r = s.site_root();
  struct Case {
    std::string path;
    bool excluded;
    bool released;
  } cases[] = {
      {r + "a", true, false},
      {r + "a/", true, false},
      {r + "a/b/c.txt", true, false},      // a directory above it is excluded
      {r + "ab/c.txt", false, false},
      {r + "x.log", true, false},          // a directory with a dotted name
      {r + "x.log/inner.txt", true, false},
      {r + "web/a.LOG", true, false},
      {r + "web/a.log", true, false},      // released, but excluded
      {r + "web/index.html", false, true},
      {r + G("web/旧/old.txt"), true, false},
      {r + G("web/旧"), false, false},
      {"/elsewhere/a/b/c.txt", false, false},  // outside the root
      {"/elsewhere/x.log", false, false},
      {r, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.IsExcludedPath(c.path), c.excluded) << U(c.path);
    EXPECT_EQ(s.IsReleasedFile(c.path), c.released) << U(c.path);
  }
  // Byte for byte: another letter case is another directory.
  std::string other = r;
  std::transform(other.begin(), other.end(), other.begin(), ::toupper);
  EXPECT_EQ(s.SiteRelativePath(other + "A"), "");
  EXPECT_EQ(s.SiteRelativePath(r + "a/b"), "a/b");
}

TEST_F(PackSettingsTest, OpeningASiteReadsItsSettingsFile) {
  struct Case {
    const char* name;
    const char* file;  // null: no settings file
    std::string filter;
    std::vector<std::string> exts;
  } cases[] = {
      {"no file", nullptr, "e;exe;log;bak;oxpack", {"bak", "e", "exe", "log", "oxpack"}},
      {"empty object", "{}", "e;exe;log;bak;oxpack", {"bak", "e", "exe", "log", "oxpack"}},
      {"not JSON", "{excludes", "e;exe;log;bak;oxpack", {"bak", "e", "exe", "log", "oxpack"}},
      {"excludes without exts", "{\"excludes\": {\"dirs\": [\"web/旧\"]}}", "", {}},
      {"exts", "{\"excludes\": {\"exts\": [\"log\", \"Bak\"]}}", "log;Bak", {"bak", "log"}},
  };
  for (const Case& c : cases) {
    SiteDir site;
    site.Populate();
    if (c.file) site.Write("conf/www-pack.conf", c.file);
    PackSettings s;
    ASSERT_TRUE(s.OpenSite(site.root())) << c.name;
    EXPECT_EQ(s.filter_text(), c.filter) << c.name;
    EXPECT_EQ(Sorted(s.excluded_exts().Keys()), c.exts) << c.name;
  }
  SiteDir site;
  site.Populate();
  site.Write("conf/www-pack.conf",
             "{\"excludes\": {\"dirs\": [\"web/旧\"], \"files\": [\"web/index.html\"], \"exts\": []},"
             " \"releases\": {\"dirs\": [\"web/css\"], \"files\": [\"web/images/图.png\"]}}");
  PackSettings s;
  ASSERT_TRUE(s.OpenSite(site.root() + "config.conf"));
  EXPECT_EQ(s.site_root(), site.root());
  EXPECT_EQ(s.excluded_dirs().Keys(), std::vector<std::string>{G("web/旧")});
  EXPECT_EQ(s.excluded_files().Keys(), std::vector<std::string>{"web/index.html"});
  EXPECT_EQ(s.released_dirs().Keys(), std::vector<std::string>{"web/css"});
  EXPECT_EQ(s.released_files().Keys(), std::vector<std::string>{G("web/images/图.png")});
  EXPECT_EQ(s.settings_path(), site.root() + "conf/www-pack.conf");
  // The temporary, log and module directories are hidden.
  for (const char* d : {"temp", "log/", "module"}) EXPECT_TRUE(s.IsHiddenDirectory(site.root() + d)) << d;
  EXPECT_FALSE(s.IsHiddenDirectory(site.root() + "web"));
}

TEST_F(PackSettingsTest, WhatOpens) {
  SiteDir site;
  site.Populate();
  site.Write("web/sub/x.txt", "x");
  PackSettings s;
  // The file's directory, whatever the letter case of ".conf"; a directory
  // as it is.
  EXPECT_TRUE(s.OpenSite(site.root() + "CONFIG.CONF"));
  EXPECT_EQ(s.site_root(), site.root());
  EXPECT_TRUE(s.OpenSite(site.root().substr(0, site.root().size() - 1)));
  EXPECT_EQ(s.site_root(), site.root());
  // No site configuration there: the open site stays.
  EXPECT_FALSE(s.OpenSite(site.root() + "web/sub"));
  EXPECT_FALSE(s.OpenSite(site.root() + "web/sub/config.conf"));
  EXPECT_FALSE(s.OpenSite(G("/nonexistent/网站")));
  EXPECT_EQ(s.site_root(), site.root());
}

TEST_F(PackSettingsTest, SavingWritesTheFiveArraysAsUtf8) {
  SiteDir site;
  site.Populate();
  PackSettings s;
  ASSERT_TRUE(s.OpenSite(site.root()));
  s.OnFilterEdited("");
  s.excluded_dirs().SetTrue(G("图"));  // a short Chinese name: a charset detector misreads it
  ASSERT_TRUE(s.SavePackConfig());
  const std::string written = site.Read("conf/www-pack.conf");
  EXPECT_EQ(written,
            "{\r\n"
            "   \"excludes\" : \r\n"
            "   {\r\n"
            "      \"dirs\" : [ \"图\" ],\r\n"
            "      \"exts\" : [],\r\n"
            "      \"files\" : []\r\n"
            "   },\r\n"
            "   \"releases\" : \r\n"
            "   {\r\n"
            "      \"dirs\" : [],\r\n"
            "      \"files\" : []\r\n"
            "   }\r\n"
            "}\r\n");
  // Read back by a new opening.
  PackSettings again;
  ASSERT_TRUE(again.OpenSite(site.root()));
  EXPECT_EQ(again.excluded_dirs().Keys(), std::vector<std::string>{G("图")});
  EXPECT_EQ(again.filter_text(), "");
}

TEST_F(PackSettingsTest, PackingWritesThePackOrStops) {
  SiteDir site;
  site.Populate();
  PackSettings s;
  ASSERT_TRUE(s.OpenSite(site.root()));
  s.excluded_dirs().SetTrue("web/css");
  Outcome o = s.PackSiteToFile();
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(U(o.text), "保存网站打包文件成功！路径：" + site.fs_root() + "/网站.oxpack");
  EXPECT_EQ(U(o.title), "打包成功");
  const std::string pack = site.Read("网站.oxpack");
  EXPECT_EQ(pack.compare(0, 6, "OXSITE"), 0);
  EXPECT_NE(pack.find("web/index.html"), std::string::npos);
  EXPECT_EQ(pack.find("web/css/site.css"), std::string::npos);
  EXPECT_NE(site.Read("conf/www-pack.conf").find("web/css"), std::string::npos);  // saved first

  // A settings file that cannot be written stops the packing.
  SiteDir blocked;
  blocked.Populate();
  PackSettings b;
  ASSERT_TRUE(b.OpenSite(blocked.root()));
  blocked.Dir("conf/www-pack.conf");
  o = b.PackSiteToFile();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(U(o.text), "保存失败");
  EXPECT_FALSE(blocked.Exists("网站.oxpack"));

  // A pack file that cannot be replaced.
  SiteDir stuck;
  stuck.Populate();
  stuck.Dir("网站.oxpack");
  PackSettings t;
  ASSERT_TRUE(t.OpenSite(stuck.root()));
  o = t.PackSiteToFile();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(U(o.text), "保存网站打包文件失败！" + stuck.fs_root() + "/网站.oxpack");
  EXPECT_EQ(U(o.title), "保存失败");
}

TEST_F(PackSettingsTest, TheTlsKeyIsLeftOutOfANewSitesSettingsAndMarkedSecret) {
  struct Case {
    const char* name;
    const char* settings;  // null: no settings file (a new site's settings)
    const char* key_line;  // the site's ssl-key setting, null for the default
    bool key_file;         // the key file exists
    bool excluded;
  } cases[] = {
      {"new site, default key", nullptr, nullptr, true, true},
      {"new site, named key", nullptr, "ssl-key: tls/site.key", true, true},
      {"new site, no key file", nullptr, nullptr, false, false},
      {"saved settings without it", "{\"excludes\": {\"files\": []}}", nullptr, true, false},
  };
  for (const Case& c : cases) {
    SiteDir site;
    site.Populate();
    const std::string key = c.key_line ? "conf/tls/site.key" : "conf/ssl-key.key";
    if (c.key_line) site.Write("config.conf", site.Read("config.conf") + c.key_line + "\n");
    if (c.key_file) site.Write(key, "-----BEGIN PRIVATE KEY-----");
    if (c.settings) site.Write("conf/www-pack.conf", c.settings);
    PackSettings s;
    ASSERT_TRUE(s.OpenSite(site.root())) << c.name;
    EXPECT_EQ(s.IsExcludedPath(site.root() + key), c.excluded) << c.name;
    EXPECT_TRUE(s.IsSecretFile(site.root() + key)) << c.name;
    EXPECT_FALSE(s.IsSecretFile(site.root() + "web/index.html")) << c.name;
    if (!c.key_file) continue;
    // The user may check it in; the pack then holds it, else not.
    const Outcome o = s.PackSiteToFile();
    ASSERT_TRUE(o.ok) << c.name;
    EXPECT_EQ(site.Read("网站.oxpack").find("BEGIN PRIVATE KEY") == std::string::npos, c.excluded) << c.name;
  }
  // A key outside the site is nothing of the pack's.
  SiteDir site;
  site.Populate();
  site.Write("config.conf", site.Read("config.conf") + "ssl-key: /etc/ssl/private/x.key\n");
  PackSettings s;
  ASSERT_TRUE(s.OpenSite(site.root()));
  EXPECT_TRUE(s.excluded_files().Keys().empty());
}

TEST_F(PackSettingsTest, PackingWarnsOfAnSslPasswordInTheConfiguration) {
  for (const char* password : {"", "s3cret"}) {
    SiteDir site;
    site.Populate();
    site.Write("config.conf", site.Read("config.conf") + "ssl-password: " + password + "\n");
    PackSettings s;
    ASSERT_TRUE(s.OpenSite(site.root()));
    const Outcome o = s.PackSiteToFile();
    ASSERT_TRUE(o.ok);
    const bool warned = U(o.text).find("警告：网站配置含有非空的 ssl-password") != std::string::npos;
    EXPECT_EQ(warned, *password != '\0') << password;
    EXPECT_EQ(U(o.text).rfind("保存网站打包文件成功！路径：", 0), 0u);
  }
}

}  // namespace
}  // namespace oryx::sitepack::test
