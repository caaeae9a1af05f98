// The MIME map: the built-in table, lookups and a site's MIME file.
#include "oryxlib/config/mime_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/unit/config/store_test_dir.h"

namespace oryx::http_server {
namespace {

constexpr char kDocx[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

TEST(MimeTable, MatchesTheCheckedInTableRowForRow) {
  // ctest sets ORYX_SOURCE_DIR; a direct run finds the tree from here.
  const char* source = std::getenv("ORYX_SOURCE_DIR");
  const std::string root = source != nullptr
                               ? std::string(source)
                               : std::filesystem::path(__FILE__).parent_path().string() + "/../../..";
  std::ifstream tsv(root + "/oryxlib/config/mime-table.tsv");
  ASSERT_TRUE(tsv.good()) << root;
  size_t count = 0;
  const MimeRow* rows = BuiltinMimeTable(&count);
  ASSERT_EQ(count, 984u);
  std::string line;
  size_t i = 0;
  while (std::getline(tsv, line)) {
    ASSERT_LT(i, count) << "the table has more rows than the build";
    EXPECT_EQ(std::string(rows[i].extension) + "\t" + rows[i].type, line) << "row " << i + 1;
    ++i;
  }
  EXPECT_EQ(i, count);
}

TEST(MimeMap, Lookups) {
  VServerConfig map;
  CopyBuiltinMimeTable(&map);
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"X.DOCX", kDocx},
      {"report.doc", "application/msword"},
      {"a.wmz", "application/x-msmetafile"},  // the later of two rows wins
      {"a.sub", "text/vnd.dvb.subtitle"},
      {"index.HTML", "text/html"},
      {".png", "image/png"},
      {"archive.tar.gz", ""},
      {"a.gz", ""},
      {"a.esp", ""},
      {"docx", ""},  // no dot: no extension
      {"a.", ""},
      {"", ""},
      {"a.ez", "application/andrew-inset"},
      {"a.ice", "x-conference/x-cooltalk"},
  };
  for (const auto& c : cases) EXPECT_EQ(LookupMimeType(map, c.name), c.want) << c.name;
  EXPECT_EQ(map.ToString(), "") << "built-in rows stay out of the key order";
}

class MimeFileTest : public test::StoreDirTest {};

TEST_F(MimeFileTest, SiteFileOverridesAndAdds) {
  Write("MIMEMAP.conf",
        "# site types\r\n"
        "json: text/x-json\r\n"
        "esp\xEF\xBC\x9A text/html\r\n"  // full-width colon
        "NEW: x/upper\r\n"               // stored, never matches
        ".dot: x/dotted\r\n"
        "broken\r\n");
  VServerConfig map;
  CopyBuiltinMimeTable(&map);
  ASSERT_TRUE(map.Load(dir(), "MIMEMAP.conf", false));
  EXPECT_EQ(LookupMimeType(map, "data.json"), "text/x-json");
  EXPECT_EQ(LookupMimeType(map, "page.esp"), "text/html");
  EXPECT_EQ(LookupMimeType(map, "a.NEW"), "");
  EXPECT_EQ(LookupMimeType(map, "a.dot"), "application/msword");
  EXPECT_EQ(map.Get("NEW"), "x/upper");
  EXPECT_EQ(LookupMimeType(map, "a.css"), "text/css") << "other built-in rows stay";
  // Only extensions the built-in table lacks enter the key order.
  EXPECT_EQ(map.ToString(), "[esp] text/html\r\n[NEW] x/upper\r\n[.dot] x/dotted");

  // A later read over the map adds; nothing read earlier is removed.
  Write("MIMEMAP.conf", "md: text/markdown\n");
  ASSERT_TRUE(map.Load(dir(), "MIMEMAP.conf", false));
  EXPECT_EQ(LookupMimeType(map, "a.md"), "text/markdown");
  EXPECT_EQ(LookupMimeType(map, "data.json"), "text/x-json");
}

}  // namespace
}  // namespace oryx::http_server
