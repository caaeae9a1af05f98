/*
 * Checks how a page cache derives the cache time of each view from the site settings and a JSON
 * file, and how it writes that file back. ViewSite supplies the views and receives their times,
 * and SiteDir gives each site a temporary directory. A test loads the site and fills in its views
 * before it calls Configure, which takes effect only once per cache, and then reads the outcome
 * through TimeOf and ReadJson. The last two tests work without a site, on the configuration tree
 * and on a copied cache.
 */
#include "oryxlib/data/cache/page_cache.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "oryxlib/config/site_settings.h"

namespace oryx {
namespace {

using http_server::VHTTPServerConfig;

// Both are keys of the JSON settings file, in GBK bytes. ReadJson converts nothing, so the files
// on disk hold these same bytes.
const char kModules[] = "\xC4\xA3\xBF\xE9";  // 模块
const char kTimes[] = "\xC5\xE4\xD6\xC3";    // 配置

// A site with a hand-made view registry and a page cache of its own.
class ViewSite : public VHTTPServerConfig {
 public:
  ViewSite() {
    http_server::SiteMembers members;
    members.page_cache = SiteMember<VPageCache>::Make();
    SetMembers(std::move(members));
  }
  struct View {
    std::vector<std::string> paths;
    // Paths of one view share this time. The initial 0 differs from the -1 of an uncached view, so
    // a view that was never visited can be told apart.
    int32_t time = 0;
  };
  std::vector<View> views;
  void VisitPageCacheViews(const PageCacheViewVisitor& visit) override {
    // The visitor gets the address of the stored time and writes the result through it. The loop
    // must go by reference, or the times would land in copies that TimeOf never sees.
    for (auto& v : views) visit(v.paths, &v.time);
  }
  int32_t TimeOf(const std::string& path) const {
    for (const auto& v : views) {
      for (const auto& p : v.paths) {
        if (p == path) return v.time;
      }
    }
    // No test expects this value, so a mistyped path fails the comparison and does not pass for a
    // real time.
    return -999;
  }
};

// A site directory with a configuration file (UTF-8 names on disk).
class SiteDir {
 public:
  SiteDir() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array. The
    // result is copied into root_ before the array goes away.
    char tmpl[] = "/tmp/oryx-pagecache-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~SiteDir() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }
  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(root_) / name;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the next call reads it. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << content;
  }
  void MakeDir(const std::string& name) const {
    std::filesystem::create_directories(std::filesystem::path(root_) / name);
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(root_) / name);
  }
  Json::Value ReadJson(const std::string& name) const {
    std::ifstream in(std::filesystem::path(root_) / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream s(text.str());
    // A parse failure is recorded together with the file's text, and the caller goes on with
    // whatever value was read.
    EXPECT_TRUE(Json::parseFromStream(b, s, &v, &errors)) << name << ": " << text.str();
    return v;
  }

 private:
  std::string root_;
};

class PageCacheTest : public ::testing::Test {
 protected:
  void LoadSite(const std::string& config) {
    dir_.Write("config.conf", config);
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(site_.Load(dir_.root().c_str(), nullptr, false));
  }
  // Declared before site_, so it is destroyed after it, and the directory outlives the site that
  // was loaded from it.
  SiteDir dir_;
  ViewSite site_;
};

TEST_F(PageCacheTest, WithoutASettingsFileEveryPathIsUncachedAndTheFileIsWritten) {
  LoadSite("cache-enabled: true\n");
  // The settings directory exists but holds no file, so the file found after Configure was made by
  // it.
  dir_.MakeDir("conf");
  site_.views = {{{"/a", "/b"}}, {{"@所有请求"}}};
  EXPECT_TRUE(site_.page_cache().Configure(&site_, nullptr));
  EXPECT_EQ(site_.TimeOf("/a"), -1);
  EXPECT_EQ(site_.TimeOf("/b"), -1);
  ASSERT_TRUE(dir_.Exists("conf/cache-config.json"));
  Json::Value file = dir_.ReadJson("conf/cache-config.json");
  EXPECT_EQ(file[kTimes]["/a"].asInt(), -1);
  EXPECT_EQ(file[kTimes]["/b"].asInt(), -1);
  EXPECT_EQ(file[kTimes].size(), 2u);  // "@" paths are not kept
  EXPECT_FALSE(file.isMember(kModules));
}

TEST_F(PageCacheTest, ConfiguredTimesAndTheDefault) {
  // The four entries cover each kind of time: 0 stands for the default, here 7 from cache-expire,
  // 30 is taken as it is, -1 means not cached, and "/gone" belongs to no view. "/new" is the
  // reverse case, a view without an entry.
  LoadSite("cache-enabled: true\ncache-expire: 7\n");
  dir_.Write(
      "conf/cache-config.json",
      std::string("{\"") + kTimes + "\": {\"/zero\": 0, \"/thirty\": 30, \"/off\": -1, \"/gone\": 4}}");
  site_.views = {{{"/zero"}}, {{"/thirty"}}, {{"/off"}}, {{"/new"}}};
  site_.page_cache().Configure(&site_, nullptr);
  EXPECT_EQ(site_.TimeOf("/zero"), 7);
  EXPECT_EQ(site_.TimeOf("/thirty"), 30);
  EXPECT_EQ(site_.TimeOf("/off"), -1);
  EXPECT_EQ(site_.TimeOf("/new"), -1);
  Json::Value file = dir_.ReadJson("conf/cache-config.json");
  EXPECT_FALSE(file[kTimes].isMember("/gone"));
  // The file keeps the 0 and not the resolved 7, so the entry continues to stand for the default.
  EXPECT_EQ(file[kTimes]["/zero"].asInt(), 0);
  EXPECT_EQ(file[kTimes]["/new"].asInt(), -1);
  EXPECT_TRUE(site_.page_cache().IsEnabled());
}

TEST_F(PageCacheTest, DisabledCacheCachesNothingButKeepsTheFileCurrent) {
  LoadSite("cache-enabled: false\n");
  dir_.Write("conf/cache-config.json", std::string("{\"") + kTimes + "\": {\"/a\": 30, \"/old\": 1}}");
  site_.views = {{{"/a"}}};
  site_.page_cache().Configure(&site_, nullptr);
  // The view gets -1 although the file says 30. The 30 stays in the file, so it is not lost while
  // the cache is off, and only "/old", which has no view, is removed.
  EXPECT_EQ(site_.TimeOf("/a"), -1);
  EXPECT_FALSE(site_.page_cache().IsEnabled());
  Json::Value file = dir_.ReadJson("conf/cache-config.json");
  EXPECT_EQ(file[kTimes]["/a"].asInt(), 30);
  EXPECT_FALSE(file[kTimes].isMember("/old"));
  // The store is made all the same.
  EXPECT_TRUE(site_.page_cache().SetText("k", "v", 10));
}

TEST_F(PageCacheTest, AnUnparsableSettingsFileIsKeptAsItIs) {
  // The colon after "/b" is missing. The entry for "/a" before it is well formed, yet it is not
  // used either, as the -1 below shows.
  const std::string broken = std::string("{\"") + kTimes + "\": {\"/a\": 30, \"/b\" 5}}";
  const std::string blank = " \n";
  for (const std::string& content : {broken, blank}) {
    SCOPED_TRACE(content);
    // Each pass needs a site of its own, because a cache that has been configured ignores a second
    // Configure.
    ViewSite site;
    dir_.Write("config.conf", "cache-enabled: true\n");
    ASSERT_TRUE(site.Load(dir_.root().c_str(), nullptr, false));
    dir_.Write("conf/cache-config.json", content);
    site.views = {{{"/a"}}};
    // The message is expected on stderr. The capture covers just the Configure call and is ended
    // before the checks.
    testing::internal::CaptureStderr();
    site.page_cache().Configure(&site, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(site.TimeOf("/a"), -1);
    std::ifstream in(std::filesystem::path(dir_.root()) / "conf/cache-config.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (content == broken) {
      EXPECT_EQ(text.str(), broken) << "the user's file is not replaced";
      EXPECT_NE(log.find("not valid JSON"), std::string::npos) << log;
    } else {
      EXPECT_EQ(dir_.ReadJson("conf/cache-config.json")[kTimes]["/a"].asInt(), -1) << "a blank file is filled in";
    }
  }
}

TEST_F(PageCacheTest, ChineseSiteReadsTheChineseFile) {
  dir_.Write("配置.conf", "cache-enabled: true\n");
  ASSERT_TRUE(site_.Load(dir_.root().c_str(), nullptr, false));
  dir_.Write("配置/缓存设置.json", std::string("{\"") + kTimes + "\": {\"/a\": 12}}");
  // A decoy in the same directory under the other file name. The result 12, not 99, shows which
  // file a site with the Chinese configuration name reads.
  dir_.Write("配置/cache-config.json", std::string("{\"") + kTimes + "\": {\"/a\": 99}}");
  site_.views = {{{"/a"}}};
  site_.page_cache().Configure(&site_, nullptr);
  EXPECT_EQ(site_.TimeOf("/a"), 12);
}

TEST_F(PageCacheTest, ModulesTakeTheirParentsEntriesAndBothFilesAgree) {
  LoadSite("cache-enabled: true\n");
  SiteDir mod_dir;
  mod_dir.Write("config.conf", "cache-enabled: false\n");
  ViewSite mod;
  ViewSite hidden;
  // Both modules are attached before Configure runs on the parent, which then handles the mounted
  // one along with itself and passes over the hidden one.
  ASSERT_TRUE(site_.AddModule(&mod, "/shop", "shop", http_server::kModuleMounted));
  ASSERT_TRUE(site_.AddModule(&hidden, "/@@__EDITOR__/", "editor", http_server::kModuleHidden));
  ASSERT_TRUE(mod.Load(mod_dir.root().c_str(), nullptr, false));
  dir_.Write("conf/cache-config.json", std::string("{\"") + kModules + "\": {\"shop\": {\"" + kTimes +
                                           "\": {\"/item\": 20}}, \"gone\": {}}}");
  // "/item" is in both files, with 20 in the parent's and 3 here, so the 20 below shows that the
  // parent wins. "/list" is only here; its 0 stands for the default, which is 5 when cache-expire
  // is not set.
  mod_dir.Write("conf/cache-config.json", std::string("{\"") + kTimes + "\": {\"/item\": 3, \"/list\": 0}}");
  mod.views = {{{"/item"}}, {{"/list"}}};
  hidden.views = {{{"/sync"}}};
  site_.page_cache().Configure(&site_, nullptr);

  // The module is enabled through its parent, takes the parent's entry
  // and falls back on its own file.
  EXPECT_EQ(mod.TimeOf("/item"), 20);
  EXPECT_EQ(mod.TimeOf("/list"), 5);
  EXPECT_TRUE(mod.page_cache().IsEnabled());
  EXPECT_FALSE(hidden.page_cache().IsConfigured());
  // The time is still the initial 0, not -1: the hidden module's views were not visited at all.
  EXPECT_EQ(hidden.TimeOf("/sync"), 0);

  Json::Value parent_file = dir_.ReadJson("conf/cache-config.json");
  Json::Value module_file = mod_dir.ReadJson("conf/cache-config.json");
  // Two kinds of module entry stay out of the parent's file: one for a module that does not exist,
  // and one for the hidden module.
  EXPECT_FALSE(parent_file[kModules].isMember("gone"));
  EXPECT_FALSE(parent_file[kModules].isMember("editor"));
  // The parent's section for the module equals the module's whole file, so the 3 for "/item" has
  // been overwritten with 20 there as well.
  EXPECT_EQ(parent_file[kModules]["shop"], module_file);
  EXPECT_EQ(module_file[kTimes]["/item"].asInt(), 20);

  // Only the top-level cache has a store.
  EXPECT_TRUE(site_.page_cache().SetText("k", "v", 10));
  EXPECT_FALSE(mod.page_cache().SetText("k", "v", 10));
}

TEST_F(PageCacheTest, ConfiguresOnlyOnce) {
  LoadSite("cache-enabled: true\n");
  site_.views = {{{"/a"}}};
  site_.page_cache().Configure(&site_, nullptr);
  // A second reading would give 50. The -1 from the first call, made when there was no file, shows
  // that the later call changes nothing.
  dir_.Write("conf/cache-config.json", std::string("{\"") + kTimes + "\": {\"/a\": 50}}");
  site_.page_cache().Configure(&site_, nullptr);
  EXPECT_EQ(site_.TimeOf("/a"), -1);
}

TEST_F(PageCacheTest, StoreModeAndLimit) {
  // A cache-type of 7 or -3 becomes mode 1, 2 is kept, and without the setting the mode is 0. The
  // sizes 1, 100 and 5000 count as megabytes, so 100 gives 100 * 1048576 = 104857600, while
  // 1048576 is taken as bytes. A size of -1 gives the same 100 megabytes as no setting.
  struct Case {
    const char* config;
    int32_t mode;
    // The limit needs 64 bits: 5000 megabytes are 5242880000 bytes, more than a 32-bit integer
    // holds.
    int64_t limit;
  } cases[] = {
      {"cache-type: 7\n", 1, 104857600},
      {"cache-type: -3\n", 1, 104857600},
      {"cache-type: 2\ncache-max-size: 100\n", 2, 104857600},
      {"cache-max-size: 1\n", 0, 1048576},
      {"cache-max-size: 1048576\n", 0, 1048576},
      {"cache-max-size: 5000\n", 0, 5000LL * 1048576},
      {"cache-max-size: -1\n", 0, 104857600},
  };
  for (const auto& c : cases) {
    SiteDir dir;
    dir.Write("config.conf", c.config);
    ViewSite site;
    ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
    site.page_cache().Configure(&site, nullptr);
    EXPECT_EQ(site.page_cache().mode(), c.mode) << c.config;
    EXPECT_EQ(site.page_cache().limit(), c.limit) << c.config;
  }
}

TEST(PageCacheConfig, ParseAndWrite) {
  VPageCacheConfig tree;
  // An entry set by hand, to show that a refused text leaves the tree alone. The first text is no
  // JSON at all; the second is valid JSON but not an object.
  tree.times["/keep"] = 1;
  EXPECT_FALSE(tree.ParseText("{not json"));
  EXPECT_FALSE(tree.ParseText("[1, 2]"));
  EXPECT_EQ(tree.times.at("/keep"), 1);  // unchanged

  // Comments are accepted in the text. Entries of the wrong type are dropped one by one without
  // failing the whole: "/b" is a string and "bad" is a number where an object belongs. The
  // oversized number is cut to the largest 32-bit value.
  ASSERT_TRUE(tree.ParseText(std::string("// comment\n{\"") + kTimes +
                             "\": {\"/a\": 5, \"/b\": \"x\", \"/c\": -1, \"/big\": 99999999999}, \"" +
                             kModules + "\": {\"m\": {\"" + kTimes + "\": {\"/x\": -1}}, \"bad\": 3}}"));
  // The three are "/a", "/c" and "/big". "/keep" is gone, so a successful parse replaces the old
  // content and does not merge with it.
  EXPECT_EQ(tree.times.size(), 3u);
  EXPECT_EQ(tree.times.at("/a"), 5);
  EXPECT_EQ(tree.times.at("/c"), -1);
  EXPECT_EQ(tree.times.at("/big"), INT32_MAX);
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children.at("m").times.at("/x"), -1);

  Json::Value all, some;
  // With true every entry is written; with false those of -1 are left out. Module "m" has only
  // "/x" at -1, so without it the module is empty and is dropped too, and then the modules object
  // itself.
  tree.ToJSON(&all, true);
  tree.ToJSON(&some, false);
  EXPECT_TRUE(all[kModules].isMember("m"));
  EXPECT_TRUE(all[kTimes].isMember("/c"));
  EXPECT_FALSE(some.isMember(kModules));  // its only child came out empty
  EXPECT_FALSE(some[kTimes].isMember("/c"));
  EXPECT_TRUE(some[kTimes].isMember("/a"));

  // The full form loses nothing: read into a new tree and written again, it gives an equal value.
  VPageCacheConfig round;
  round.FromJSON(all);
  Json::Value again;
  round.ToJSON(&again, true);
  EXPECT_EQ(again, all);

  VPageCacheConfig empty;
  Json::Value none;
  empty.ToJSON(&none, true);
  // A default Json::Value is null, so this shows that an empty tree is written as an empty object.
  EXPECT_TRUE(none.isObject());
  EXPECT_EQ(none.size(), 0u);
}

TEST(PageCacheConfig, CopyIsDeep) {
  VPageCache cache;
  // The source was never configured, and the copy is in the same state: no store, so SetText
  // fails, and the built-in default time of 5 and limit of 100 megabytes.
  VPageCache copy(cache);
  EXPECT_FALSE(copy.IsConfigured());
  EXPECT_FALSE(copy.SetText("k", "v", 1));  // no store
  EXPECT_EQ(copy.default_ttl(), 5);
  EXPECT_EQ(copy.limit(), 104857600);
}

}  // namespace
}  // namespace oryx
