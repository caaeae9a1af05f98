/*
 * Checks a round trip for page files: items, each a name with its bytes, are packed into one byte
 * string, which an archive then opens and searches by name. Build packs for most of the tests and
 * fails the running test if packing fails. Found items are views into the packed string, so that
 * string has to live as long as they are used. Further tests give the packer bad names, give the
 * reader altered bytes, and collect items from a real folder before packing them.
 */
#include "oryxdesk/archive/ui_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "oryxdesk/archive/ui_packer.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace desk {
namespace {

// EXPECT is used because gtest's fatal ASSERT checks return without a value and compile only in
// void functions. After a failure the caller carries on with whatever bytes holds.
std::string Build(std::vector<UiArchiveItem> items) {
  std::string bytes;
  std::string error;
  EXPECT_TRUE(BuildUiArchive(std::move(items), &bytes, &error)) << error;
  return bytes;
}

// The names are not in sorted order, so the Names() check also proves sorting. The contents
// include an empty item and an embedded NUL, which needs the explicit length 3 to survive.
std::vector<UiArchiveItem> SampleItems() {
  return {{"main.htm", "<title>x</title>"},
          {"js/app.js", "console.log(1);"},
          {"css/app.css", std::string("a\0b", 3)},
          {"empty.txt", ""},
          {"图/中文.png", std::string(3000, '\x89')}};
}

TEST(UiArchiveTest, ItemsComeBackByExactName) {
  const std::string bytes = Build(SampleItems());
  UiArchive archive;
  std::string error;
  ASSERT_TRUE(archive.Open(bytes, &error)) << error;
  for (const UiArchiveItem& item : SampleItems()) {
    auto found = archive.Find(item.name);
    ASSERT_TRUE(found.has_value()) << item.name;
    EXPECT_EQ(*found, item.bytes) << item.name;
    // The view points into the archive's bytes: nothing is copied.
    EXPECT_TRUE(found->data() >= bytes.data() && found->data() + found->size() <= bytes.data() + bytes.size());
  }
  EXPECT_EQ(archive.Names(),
            (std::vector<std::string>{"css/app.css", "empty.txt", "js/app.js", "main.htm", "图/中文.png"}));
  // Lookup folds no case, trims no space, drops no leading slash and does not find folders.
  for (const char* missing : {"MAIN.HTM", "main.htm ", "/main.htm", "js", "js/", "", "main"}) {
    EXPECT_FALSE(archive.Find(missing).has_value()) << missing;
  }
  archive.Close();
  EXPECT_FALSE(archive.is_open());
  EXPECT_FALSE(archive.Find("main.htm").has_value());
}

TEST(UiArchiveTest, AnArchiveWithoutItemsOpens) {
  UiArchive archive;
  ASSERT_TRUE(archive.Open(Build({})));
  EXPECT_TRUE(archive.is_open());
  EXPECT_FALSE(archive.Find("main.htm").has_value());
}

TEST(UiArchiveTest, BadNamesAndTwinsAreNotPacked) {
  const std::vector<std::string> bad = {"",     "/a",     "a/",   "a//b", "./a",         "a/./b",
                                        "a/..", "../a",   "a\\b", ".",    std::string("a\0b", 3),
                                        std::string(kMaxUiItemName + 1, 'x')};
  for (const std::string& name : bad) {
    // The marker text proves that a refused build leaves the output alone.
    std::string out = "untouched";
    std::string error;
    EXPECT_FALSE(BuildUiArchive({{name, "x"}}, &out, &error)) << name;
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(IsValidUiItemName(name)) << name;
  }
  EXPECT_TRUE(IsValidUiItemName(std::string(kMaxUiItemName, 'x')));
  // Dots are refused only as a whole path part: ".." fails, but "a..b" and ".hidden" pass.
  EXPECT_TRUE(IsValidUiItemName(".hidden/a..b"));
  std::string out;
  std::string error;
  // The twins are first and third, so comparing neighbours in input order would miss them.
  EXPECT_FALSE(BuildUiArchive({{"a.htm", "1"}, {"b.htm", "2"}, {"a.htm", "3"}}, &out, &error));
  EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

// Any truncation, any changed byte and any byte added make the bytes no
// archive; a failed open leaves nothing open, not even what was open before.
TEST(UiArchiveTest, DamagedBytesOpenNothing) {
  const std::string good = Build({{"main.htm", "<p>page</p>"}, {"a.js", "x=1"}});
  UiArchive archive;
  for (size_t n = 0; n < good.size(); ++n) {
    // Reopening the good bytes each round makes the is_open() check below show that the failed
    // open closed them.
    ASSERT_TRUE(archive.Open(good));
    EXPECT_FALSE(archive.Open(good.substr(0, n))) << "truncated to " << n;
    EXPECT_FALSE(archive.is_open());
    EXPECT_FALSE(archive.Find("main.htm").has_value());
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_FALSE(archive.Open(bad)) << "byte " << i << " changed";
  }
  EXPECT_FALSE(archive.Open(good + '\0'));
  EXPECT_FALSE(archive.Open("<!doctype html><html></html>"));
}

TEST(UiArchiveTest, AHugeItemCountIsRefusedWithoutReadingFurther) {
  std::string bytes = Build({});
  // Bytes 8 to 11 hold the item count, lowest byte first, so a 1 in byte 10 means 1 << 16.
  bytes[8] = '\x00';
  bytes[9] = '\x00';
  bytes[10] = '\x01';  // 65536 items claimed, none present
  std::string error;
  UiArchive archive;
  EXPECT_FALSE(archive.Open(bytes, &error));
  EXPECT_EQ(error, "index past the end");
  bytes[10] = '\x00';
  // Now the count is 1 << 24, and the limit is reported instead of the short index.
  bytes[11] = '\x01';  // beyond the limit
  EXPECT_FALSE(archive.Open(bytes, &error));
  EXPECT_EQ(error, "too many items");
}

TEST(UiArchiveTest, APageFolderIsCollectedWithoutHiddenFilesOrLinks) {
  test::TempDir dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is collected.
    std::ofstream(path, std::ios::binary) << bytes;
  };
  // The folders must exist first: ofstream creates none, and write does not report a failed open.
  ASSERT_EQ(::mkdir((dir / "js").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / ".git").c_str(), 0700), 0);
  write("main.htm", "<p>main</p>");
  write("js/app.js", "app");
  write(".main.htm.swp", "swap");
  write(".git/config", "git");
  ASSERT_EQ(::symlink((dir / "main.htm").c_str(), (dir / "link.htm").c_str()), 0);

  std::vector<UiArchiveItem> items;
  std::string error;
  ASSERT_TRUE(CollectUiItems(dir.path(), &items, &error)) << error;
  std::string bytes;
  ASSERT_TRUE(BuildUiArchive(std::move(items), &bytes, &error)) << error;
  UiArchive archive;
  ASSERT_TRUE(archive.Open(bytes));
  // Names are relative to the collected folder, with subfolders joined by a slash.
  EXPECT_EQ(archive.Names(), (std::vector<std::string>{"js/app.js", "main.htm"}));
  EXPECT_EQ(*archive.Find("js/app.js"), "app");

  EXPECT_FALSE(CollectUiItems(dir / "missing", &items, &error));
  EXPECT_NE(error.find("not a directory"), std::string::npos);
}

}  // namespace
}  // namespace desk
}  // namespace oryx
