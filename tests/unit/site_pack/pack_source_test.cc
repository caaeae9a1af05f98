// Loading site packs: the safe-path check of every pack reader and writer,
// the reasons a pack is refused for, the pack laid over a site directory
// as its file source, releasing, unpacking, and the server commands that
// read a site's files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/helper/site_pack.h"
#include "oryxlib/helper/site_pack_source.h"
#include "tests/unit/runtime/edge_fixture.h"
#include "tests/unit/site_pack/site_dir.h"

namespace oryx {
namespace {

// Builds packs byte by byte, so that broken ones can be made as easily as good ones, and follows
// them through parsing, lookup, release, unpacking and the server commands. Paths inside a pack
// and paths given to the source are GBK, while the literals here and the names SiteDir writes are
// UTF-8; G converts between them. PackSource lays one pack over an empty temporary site, and its
// tests then add files on disk to see which side wins. PackCommands drives a server from creation
// to release around each test.
std::string G(const std::string& utf8) { return ConvertCharset(utf8, "UTF-8", "GBK"); }

using test::SiteDir;

struct Entry {
  std::string path;
  uint8_t flags;
  std::string bytes;
};

// Lowest byte first: Le(1000, 4) gives E8 03 00 00.
std::string Le(uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The header takes 12 bytes: 6 of magic, 2 of version, 4 of count. Each entry follows as a 4-byte
// path length, the path, 1 byte of flags, an 8-byte length and the bytes, so "a.txt" with "abc"
// takes 4 + 5 + 1 + 8 + 3 = 21. Nothing is checked here, which lets the tests encode duplicates,
// unsafe paths and unknown flags.
std::string Encode(const std::vector<Entry>& entries) {
  std::string out = "OXSITE" + Le(1, 2) + Le(entries.size(), 4);
  for (const Entry& e : entries) out += Le(e.path.size(), 4) + e.path + std::string(1, e.flags) + Le(e.bytes.size(), 8) + e.bytes;
  return out;
}

// The check has to step over whole GBK characters, as a search for single bytes would take the
// second byte of some characters for a backslash. Some literals are split because a hex escape
// runs on as long as hex digits follow: "\x01b" would be one escape.
TEST(SafeRelativePath, GbkCharactersAreUnits) {
  struct Case {
    std::string rel;
    bool safe;
  } cases[] = {
      {G("乗.txt"), true},          // 0x81 0x5C: a trail byte that is "\" alone
      {G("网页/誠/表.htm"), true},  // 0x5C and 0xED trail bytes
      {"a|b", true},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"a\x01" "b", false},
      {"tab\there", false},
      {"del\x7F", false},
      {"\x81", false},           // a lead byte without its trail
      {"\x81/x", false},         // the trail may not be "/"
      {"a\x80" "b", false},      // no GBK lead byte
      {"..", false},
      {G("网页/../x"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeRelativePath(c.rel), c.safe) << ConvertCharset(c.rel, "GBK", "UTF-8");
}

TEST(SitePackWriter, PacksBackslashTrailNamesAndFailsOnNamesItCannotHold) {
  SiteDir site;
  site.Write("乗.txt", "x");
  SitePackInput in;
  in.root = site.root();
  std::string pack, error;
  ASSERT_TRUE(BuildSitePack(in, &pack, &error)) << error;
  std::vector<SitePackEntry> entries;
  ASSERT_TRUE(ReadSitePack(pack, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, G("乗.txt"));

  for (const char* bad : {"web/a\\b.txt", "web/bell\x07.txt"}) {
    SiteDir other;
    other.Write("web/ok.txt", "ok");
    other.Write(bad, "x");
    in.root = other.root();
    pack.clear();
    // One name that cannot be held fails the whole pack, although web/ok.txt beside it is fine.
    EXPECT_FALSE(BuildSitePack(in, &pack, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
    // An excluded name is never looked at.
    in.settings.excluded_dirs = {"web"};
    EXPECT_TRUE(BuildSitePack(in, &pack, &error)) << error;
    // The input is shared by both rounds; with "web" still excluded, the next bad name would go
    // unnoticed.
    in.settings.excluded_dirs.clear();
  }
}

TEST(ParseSitePack, NamesTheReasonAndTheEntry) {
  // The first entry covers bytes 12 to 32 and the second 33 to 48, 49 in all. The cuts in the
  // table rest on this: 32 bytes of the one-entry pack lose the "c" of "abc", and 47 bytes of this
  // one end inside the second entry's 8-byte length.
  const std::string good = Encode({{"a.txt", 0, "abc"}, {"web", kPackReleasedDirectory, ""}});
  struct Case {
    const char* name;
    std::string pack;
    const char* reason;
  } cases[] = {
      {"empty", "", "no OXSITE magic"},
      {"magic", "OXSITF" + good.substr(6), "no OXSITE magic"},
      {"version", "OXSITE" + Le(2, 2) + Le(0, 4), "version 2 is not 1"},
      {"header", "OXSITE" + Le(1, 2) + "\x01", "cut short in the header"},
      {"count", "OXSITE" + Le(1, 2) + Le(1000, 4) + good.substr(12), "the count 1000 runs past the end"},
      {"path length", good.substr(0, 12) + Le(999, 4) + good.substr(16), "entry 1: the path runs past the end"},
      {"bytes", Encode({{"a.txt", 0, "abc"}}).substr(0, 32), "entry 1: the bytes run past the end"},
      {"second cut", good.substr(0, good.size() - 2), "entry 2: cut short"},
      {"trailing", good + "!", "1 bytes after the last entry"},
      {"flags", Encode({{"a", 7, ""}}), "entry 1: unknown flags 7"},
      {"directory bytes", Encode({{"a", kPackReleasedDirectory, "x"}}), "entry 1: a directory with bytes"},
      {"unsafe", Encode({{"a", 0, ""}, {"/etc/x", 0, ""}}), "entry 2: unsafe path"},
      {"duplicate", Encode({{"a", 0, "1"}, {"b", 0, ""}, {"a", 1, "2"}}), "entry 3: duplicate path a"},
  };
  std::vector<SitePackSpan> spans;
  std::string error;
  ASSERT_TRUE(ParseSitePack(good.data(), good.size(), &spans, &error)) << error;
  ASSERT_EQ(spans.size(), 2u);
  // A span tells where the bytes lie in the pack: offset 30, after the header's 12, the length's
  // 4, the path's 5, the flags' 1 and the size's 8.
  EXPECT_EQ(good.substr(spans[0].offset, spans[0].size), "abc");
  for (const Case& c : cases) {
    // Cleared so that the message of the case before cannot pass for this one.
    error.clear();
    EXPECT_FALSE(ParseSitePack(c.pack.data(), c.pack.size(), &spans, &error)) << c.name;
    EXPECT_EQ(error, std::string("site pack: ") + c.reason) << c.name;
  }
}

class PackSource : public ::testing::Test {
 protected:
  void SetUp() override {
    pack_ = Encode({{"config.conf", 0, "port: 1\n"},
                    {G("网页/首页.html"), 0, "home"},
                    {G("网页/图/标志.png"), 0, "png"},
                    {G("网页/计数.txt"), kPackReleasedFile, "count=1"},
                    {G("上传"), kPackReleasedDirectory, ""},
                    {G("网页/上传/说明.txt"), kPackReleasedFile, "u"}});
    std::string error;
    // The time given here is the modification time that the entries report. The site directory is
    // still empty at this point; files that a test writes later are found all the same.
    source_ = SitePackSource::FromBytes(pack_, site_.root(), 1700000000, &error);
    ASSERT_TRUE(source_) << error;
  }
  // root() already ends with "/" and is GBK, so the converted name is simply appended.
  std::string P(const std::string& rel) const { return site_.root() + G(rel); }

  SiteDir site_;
  std::string pack_;
  std::shared_ptr<SitePackSource> source_;
};

TEST_F(PackSource, EntriesAreFilesAndTheirParentsDirectories) {
  FileFacts f;
  ASSERT_TRUE(source_->Stat(P("网页/首页.html"), &f));
  EXPECT_FALSE(f.directory);
  EXPECT_EQ(f.size, 4u);
  EXPECT_EQ(f.mtime, 1700000000);
  ASSERT_NE(f.data, nullptr);
  EXPECT_EQ(std::string(f.data, f.size), "home");
  // The tag is the size, a hyphen and the hash of the bytes, all in quotes.
  EXPECT_EQ(f.etag, "\"4-8a1eb2032ed92b30\"");  // FNV-1a 64 of "home"
  // The pack has no entry for this directory; it exists because a file lies below it. The next one
  // has an entry of its own and nothing in it.
  EXPECT_TRUE(source_->IsDirectory(P("网页/图")));
  EXPECT_TRUE(source_->IsDirectory(P("上传")));
  EXPECT_TRUE(source_->IsDirectory(site_.root()));
  EXPECT_FALSE(source_->Exists(P("网页/无.html")));
  // Neither path lies under the root as written, so the entry of the same name must not answer for
  // them.
  EXPECT_FALSE(source_->Exists(site_.root() + "../" + G("网页/首页.html")));
  EXPECT_FALSE(source_->Exists("/" + G("网页/首页.html")));
  // With true, List gives the directories directly below; with false, the files, here narrowed by
  // extension. ListAll also goes down into subdirectories and gives paths relative to the
  // directory asked for.
  EXPECT_EQ(source_->List(P("网页"), true, ""), (std::vector<std::string>{G("上传"), G("图")}));
  EXPECT_EQ(source_->List(P("网页"), false, "html"), (std::vector<std::string>{G("首页.html")}));
  EXPECT_EQ(source_->ListAll(P("网页"), "txt"), (std::vector<std::string>{G("计数.txt"), G("上传/说明.txt")}));
}

TEST_F(PackSource, AFileOnDiskTakesPrecedence) {
  site_.Write("网页/首页.html", "changed on disk");
  site_.Write("网页/新.html", "new");
  FileFacts f;
  ASSERT_TRUE(source_->Stat(P("网页/首页.html"), &f));
  // A file from disk comes without bytes in memory and without a tag, so data has to be tested
  // before use; ReadAll serves both kinds.
  EXPECT_EQ(f.data, nullptr);
  EXPECT_EQ(f.etag, "");
  EXPECT_EQ(source_->ReadAll(P("网页/首页.html")), "changed on disk");
  EXPECT_EQ(source_->ReadAll(P("网页/图/标志.png")), "png");
  // The two sides are merged into one sorted list, with the file present on both named once.
  // Sorted as UTF-8, 新.html would come first.
  EXPECT_EQ(source_->List(P("网页"), false, ""),
            (std::vector<std::string>{G("计数.txt"), G("首页.html"), G("新.html")}));  // GBK byte order
}

TEST_F(PackSource, ReleaseWritesWhatIsMissingAndKeepsWhatIsThere) {
  site_.Write("网页/计数.txt", "count=7, the site's own");
  std::string error;
  ASSERT_TRUE(source_->Release(&error)) << error;
  EXPECT_EQ(site_.Read("网页/计数.txt"), "count=7, the site's own");
  // The directories above a released file are created along with it.
  EXPECT_EQ(site_.Read("网页/上传/说明.txt"), "u");
  EXPECT_TRUE(site_.Exists("上传"));
  EXPECT_FALSE(site_.Exists("网页/首页.html"));  // served from the pack
  EXPECT_FALSE(site_.Exists("config.conf"));
}

TEST_F(PackSource, ReleaseRefusesALinkOnTheWay) {
  SiteDir outside;
  // The link takes the place of a directory that released files need; followed, it would put them
  // into the other site.
  site_.Link(outside.fs_root(), "网页");
  std::string error;
  EXPECT_FALSE(source_->Release(&error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;
  EXPECT_FALSE(outside.Exists("计数.txt"));
  EXPECT_FALSE(site_.Exists("上传"));  // nothing was written before the refusal
}

// The first entry of each pack is good and the second is bad, so a missing "out" shows that the
// whole pack is checked before the first write. The length 6 keeps the NUL and what follows it in
// the path.
TEST(UnpackSite, RefusesBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      {"dot-dot", {{"a.txt", 0, "a"}, {"../b.txt", 0, "b"}}},
      {"absolute", {{"a.txt", 0, "a"}, {"/tmp/b.txt", 0, "b"}}},
      {"nul", {{"a.txt", 0, "a"}, {std::string("b\0.txt", 6), 0, "b"}}},
  };
  for (const Case& c : cases) {
    SiteDir site;
    const std::string pack = Encode(c.entries);
    std::string error;
    EXPECT_FALSE(UnpackSite(pack.data(), pack.size(), site.root() + "out", &error)) << c.name;
    EXPECT_NE(error.find("entry 2"), std::string::npos) << error;
    EXPECT_FALSE(site.Exists("out")) << c.name;
  }
}

// The server commands 621-623 through the built core library.
class PackCommands : public test::EdgeTest {
 protected:
  static constexpr uint32_t kServer = 0x7101;
  // The block count is taken before the server is created, and TearDown releases the server before
  // comparing, so blocks still held for the server at that point would show as leaked.
  void SetUp() override {
    EdgeTest::SetUp();
    rt::Args a;
    a.Object(cell_, kServer);
    rt::Call(Cmd("oryx_httpserverCreate"), a);
  }
  void TearDown() override {
    rt::Args a;
    a.Object(cell_, kServer);
    rt::Call(Cmd("oryx_httpserverRelease"), a);
    EdgeTest::TearDown();
  }
  // The pack goes in as its own bytes or as the path of a pack file; the kind of the argument
  // tells the command which it is.
  bool Init(const std::string& pack, bool as_bytes, const std::string& dir) {
    rt::Args a;
    a.Object(cell_, kServer);
    if (as_bytes) a.Bytes(pack); else a.Text(pack);
    a.Text(dir);
    return rt::Call(Cmd("oryx_httpserverInitFromWebPack"), a).value.i32 != 0;
  }
  // Hands back the raw result: a block must be taken with TakeBytes or TakeText, or the leak check
  // fails.
  HostArg Read(const char* command, const std::string& rel) {
    rt::Args a;
    a.Object(cell_, kServer).Text(rel);
    return rt::Call(Cmd(command), a);
  }
  std::string ConfigValue(const char* key) {
    rt::Args a;
    a.Object(cell_, kServer).Text(key);
    HostArg r = rt::Call(Cmd("oryx_httpserverGetConfigValue"), a);
    return rt::TakeText(r);
  }

  rt::Cell cell_;
};

TEST_F(PackCommands, ReadFileAndReadStringFileFromThePackAndFromDisk) {
  SiteDir site;
  const std::string pack = Encode({{"config.conf", 0, "encode: UTF-8\nname: packed\n"},
                                   {G("网页/文.txt"), 0, G("中文")},
                                   {"web/released.txt", kPackReleasedFile, "r"}});
  for (bool as_bytes : {false, true}) {
    // Each round gets a directory of its own, so files released by the first cannot answer for the
    // second.
    std::string dir = site.root() + (as_bytes ? "b" : "f");
    std::string pack_arg = pack;
    if (!as_bytes) {
      site.Write("p.oxpack", pack);
      pack_arg = site.root() + "p.oxpack";
    }
    ASSERT_TRUE(Init(pack_arg, as_bytes, dir)) << as_bytes;
    EXPECT_EQ(ConfigValue("name"), "packed");
    HostArg r = Read("oryx_httpserverReadFile", G("网页/文.txt"));
    // The file is GBK in the pack: ReadFile gives its bytes unchanged, ReadStringFile gives them
    // as UTF-8 text.
    EXPECT_EQ(rt::TakeBytes(r), G("中文"));
    r = Read("oryx_httpserverReadStringFile", G("网页/文.txt"));
    EXPECT_EQ(rt::TakeText(r), "中文");  // the site charset
    r = Read("oryx_httpserverReadFile", "web/released.txt");
    EXPECT_EQ(rt::TakeBytes(r), "r");
    // "../p.oxpack" names a file that does exist, just above the site directory, so null here
    // means refused and not just missing.
    for (const char* outside : {"../p.oxpack", "../../etc/passwd", "none.txt", ""}) {
      r = Read("oryx_httpserverReadFile", outside);
      EXPECT_EQ(r.value.ptr, nullptr) << outside;
      r = Read("oryx_httpserverReadStringFile", outside);
      EXPECT_EQ(r.value.ptr, nullptr) << outside;
    }
  }
}

TEST_F(PackCommands, ABrokenPackFailsAndWritesNothing) {
  SiteDir site;
  const std::string pack = Encode({{"web/released.txt", kPackReleasedFile, "r"}, {"../x", 0, ""}});
  EXPECT_FALSE(Init(pack, true, site.root() + "s"));
  EXPECT_FALSE(site.Exists("s/web"));
  EXPECT_FALSE(site.Exists("x"));
  HostArg r = Read("oryx_httpserverReadFile", "web/released.txt");
  EXPECT_EQ(r.value.ptr, nullptr);
  // The start fails with the reason until a pack loads.
  rt::Args set;
  // Port 0 stands for any free port in socket terms, so a port in use is not what makes the start
  // fail.
  set.Object(cell_, kServer).Text("port").Text("0");
  rt::Call(Cmd("oryx_httpserverSetConfig"), set);
  rt::Args a;
  a.Object(cell_, kServer);
  EXPECT_EQ(rt::Call(Cmd("oryx_httpserverStart"), a).value.i32, 0);
}

}  // namespace
}  // namespace oryx
