// Site packs: which files a pack takes, its released entries, reading a
// pack back, and the PackSite command of the built core library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/helper/site_pack.h"
#include "tests/unit/runtime/edge_fixture.h"
#include "tests/unit/site_pack/site_dir.h"

namespace oryx {
namespace {

// Builds packs from temporary sites, reads them back and compares what went in, first by calling
// the pack functions directly and then through the PackSite command. Sites are written under UTF-8
// names but packed under GBK ones, so settings go through G on the way in and Entries turns the
// paths back for comparison. Broken packs are made by changing single places in a good one.
std::string G(const std::string& utf8) { return ConvertCharset(utf8, "UTF-8", "GBK"); }

using test::SiteDir;

// The map sorts by UTF-8 name, so the expected lists below say nothing about the order inside the
// pack. A path held twice would show up once, with the later entry.
std::map<std::string, SitePackEntry> Entries(const std::string& pack) {
  std::vector<SitePackEntry> list;
  EXPECT_TRUE(ReadSitePack(pack, &list));
  std::map<std::string, SitePackEntry> out;
  for (SitePackEntry& e : list) out[ConvertCharset(e.path, "GBK", "UTF-8")] = e;
  return out;
}

TEST(PackExcludes, TheRulesOfThePackSettings) {
  PackSettings s;
  s.excluded_dirs = {"a", G("资料/旧")};
  s.excluded_files = {"web/x.txt"};
  s.excluded_exts = {"log", "bak"};
  struct Case {
    const char* rel;
    bool excluded;
  } cases[] = {
      {"a", true},          {"a/b/c.txt", true},  {"ab/c.txt", false},        {"web/x.txt", true},
      {"web/x.txt2", false}, {"web/y.LOG", true},  {"x.log/inner.txt", true}, {"web/z.bak.txt", false},
      {"资料/旧/1.png", true}, {"资料/新/1.png", false}, {"web/Makefile", false},
  };
  // An excluded directory covers itself and all below it, by whole names: "a" hits a/b/c.txt but
  // not ab/c.txt. A file must match in full. An extension is compared without regard to case,
  // against the last one of a name, so z.bak.txt stays; it also counts for directories, which
  // takes out x.log/inner.txt.
  for (const Case& c : cases) EXPECT_EQ(PackExcludes(s, G(c.rel)), c.excluded) << c.rel;
}

TEST(SitePack, SafeRelativePaths) {
  // Dots are refused only when "." or ".." is a whole part of the path, so "..a" passes.
  for (const char* ok : {"a", "a/b.txt", "网站/图.png", "..a", "a..b"}) EXPECT_TRUE(IsSafeRelativePath(G(ok))) << ok;
  for (const char* bad : {"", "/a", "a/", "a//b", "./a", "a/./b", "..", "a/../b", "a\\b"}) {
    EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
  }
}

TEST(SitePack, TakesRegularFilesLessExcludedHiddenAndLinks) {
  SiteDir site;
  site.Write("config.conf", "web: ./web\n");
  site.Write("web/index.html", "<p>hi</p>");
  // The explicit length keeps the bytes from the NUL on, which a plain literal would lose.
  site.Write("web/图片/标志.png", std::string("\x89PNG\0\x01", 6));
  site.Write("web/old.bak", "b");
  site.Write("web/skip/inner.txt", "s");
  site.Write("temp/upload.tmp", "t");
  site.Write("log/常规日志.log", "l");
  site.Write("网站.oxpack", "old pack");
  site.Link("/etc/passwd", "web/passwd");
  site.Link("/etc", "web/etc");
  SitePackInput in;
  in.root = site.root();
  // These are full paths, unlike the settings below, and work with or without a trailing "/".
  in.skip_dirs = {in.root + "temp", in.root + "log/"};
  in.settings.excluded_dirs = {"web/skip"};
  in.settings.excluded_exts = {"bak"};
  in.settings.released_files = {G("web/图片/标志.png"), "web/missing.txt"};
  // Two of the seven get an entry, "web" and its picture directory. The others lead outside, are a
  // link, do not exist or are skipped, and like the missing released file they are passed over
  // without failing the build.
  in.settings.released_dirs = {"web", G("web/图片"), "../x", "/etc", "web/etc", "web/nothing", "temp"};
  std::string pack, error;
  ASSERT_TRUE(BuildSitePack(in, &pack, &error)) << error;
  ASSERT_EQ(pack.compare(0, 6, "OXSITE"), 0);
  auto entries = Entries(pack);
  std::vector<std::string> names;
  for (const auto& [name, e] : entries) names.push_back(name);
  // The old .oxpack file is left out although no setting names it.
  EXPECT_EQ(names, (std::vector<std::string>{"config.conf", "web", "web/index.html", "web/图片", "web/图片/标志.png"}));
  EXPECT_EQ(entries["web/图片/标志.png"].flags, kPackReleasedFile);
  EXPECT_EQ(entries["web/图片/标志.png"].bytes, std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(entries["web/index.html"].flags, 0);
  EXPECT_EQ(entries["web"].flags, kPackReleasedDirectory);
  EXPECT_EQ(entries["web"].bytes, "");
}

TEST(SitePack, ReadingRefusesBrokenPacks) {
  SiteDir site;
  site.Write("a.txt", "abc");
  SitePackInput in;
  in.root = site.root();
  std::string pack, error;
  ASSERT_TRUE(BuildSitePack(in, &pack, &error));
  std::vector<SitePackEntry> out;
  ASSERT_TRUE(ReadSitePack(pack, &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(ReadSitePack(pack.substr(0, pack.size() - 1), &out));  // cut short
  EXPECT_FALSE(ReadSitePack(pack + "x", &out));                       // trailing bytes
  std::string magic = pack;
  magic[0] = 'X';
  EXPECT_FALSE(ReadSitePack(magic, &out));
  std::string version = pack;
  // The version follows the 6 bytes of magic, low byte first, so this makes it 2.
  version[6] = 2;
  EXPECT_FALSE(ReadSitePack(version, &out));
  // "../t" in place of "a.txt" (same length after padding the path).
  std::string unsafe = pack;
  // The path starts at 16, after 12 bytes of header and 4 of length. The new one is also 5 bytes
  // long, so the path itself is the one thing wrong.
  unsafe.replace(16, 5, "../tx");
  EXPECT_FALSE(ReadSitePack(unsafe, &out));
  std::string huge = pack;
  // The low byte of the first path length turns 5 into 255, in a pack of 33 bytes.
  huge[12] = '\xFF';  // a path length past the end
  EXPECT_FALSE(ReadSitePack(huge, &out));
  EXPECT_FALSE(ReadSitePack("", &out));
}

class PackSiteCommand : public test::EdgeTest {
 protected:
  std::string Pack(const std::string& root) {
    rt::Args a;
    a.Text(root);
    HostArg r = rt::Call(Cmd("oryx_globalhelperPackSite"), a);
    return rt::TakeBytes(r);
  }
};

TEST_F(PackSiteCommand, ReadsTheSiteAndItsPackSettings) {
  // A site with Chinese key names and its default directories.
  SiteDir site;
  site.Write("配置.conf", "端口: 8080\n");
  site.Write("配置/www-pack.conf",
             "{\"excludes\": {\"dirs\": [\"网页/草稿\"], \"files\": [], \"exts\": [\"log\"]},\n"
             " \"releases\": {\"dirs\": [\"网页\"], \"files\": [\"网页/首页.html\"]}}");
  site.Write("网页/首页.html", "home");
  site.Write("网页/草稿/a.html", "draft");
  site.Write("网页/访问.log", "x");
  // The settings exclude neither this directory nor the next two, yet all three stay out as
  // default directories. The log file ends in .txt, so the "log" extension cannot be what removes
  // it.
  site.Write("临时/up.tmp", "t");
  site.Write("日志/请求日志.txt", "l");
  site.Write("模块/m.so", "m");
  const std::string pack = Pack(site.root());
  ASSERT_FALSE(pack.empty());
  auto entries = Entries(pack);
  std::vector<std::string> names;
  for (const auto& [name, e] : entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"网页", "网页/首页.html", "配置.conf", "配置/www-pack.conf"}));
  EXPECT_EQ(entries["网页/首页.html"].flags, kPackReleasedFile);
  EXPECT_EQ(entries["网页"].flags, kPackReleasedDirectory);
}

TEST_F(PackSiteCommand, NoSiteNoPack) {
  SiteDir site;
  // The directory holds a page but no configuration file, and gives no pack.
  site.Write("web/index.html", "x");
  EXPECT_EQ(Pack(site.root()), "");
  EXPECT_EQ(Pack(""), "");
  EXPECT_EQ(Pack(G("/nonexistent/网站")), "");
}

}  // namespace
}  // namespace oryx
