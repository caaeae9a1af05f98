/*
 * Tests how the text of a site configuration is split into comment blocks and key/value entries,
 * and how LoadConfig hands these to the page. The parser is driven through a table of small GBK
 * texts, with Show flattening its entries into strings for comparison. LoadConfig is then run on
 * real files, which adds the detection of the encoding and the answer for files that yield
 * nothing.
 */
#include "oryxdesk/site_config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "oryxdesk/script_json.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace desk {
namespace {

// An entry as "#<comment block>" or "key=value", for compact tables.
std::vector<std::string> Show(const std::vector<SiteConfigContentLine>& entries) {
  std::vector<std::string> out;
  for (const SiteConfigContentLine& e : entries) {
    // A comment entry must leave its key empty; Show itself would drop a stray key without a word.
    EXPECT_TRUE(e.kind == SiteConfigContentLine::kComment ? e.key.empty() : true);
    out.push_back(e.kind == SiteConfigContentLine::kComment ? "#" + e.value : e.key + "=" + e.value);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(SiteConfigEntriesTest, CommentBlocksAndEntries) {
  const struct {
    // Comment lines in a row form one block, joined by CR LF whatever line ends the text uses. The
    // block keeps its own "#", and Show puts another in front, hence "##" in the expected lists. A
    // blank line, an entry or a line without separator ends the block.
    const char* name;
    // The first ASCII colon splits a line, so "ssl-key: D:\k:1" keeps the later colons in its
    // value. A full-width colon (A3 BA) counts when there is no ASCII one, and must be a whole
    // character: B0 A3 BA A1 is two characters and has none.
    std::string text;
    Lines entries;
  } cases[] = {
      {"two comment lines above an entry", "# one\n# two\nport: 80\n", {"## one\r\n# two", "port=80"}},
      {"CR LF line ends", "# one\r\n# two\r\nport: 80\r\n", {"## one\r\n# two", "port=80"}},
      {"a blank line parts a comment from the entry", "# c\n\nport: 80\n", {"## c", "port=80"}},
      {"a file ending in comments, with a line end", "a: 1\n# x\n# y\n", {"a=1", "## x\r\n# y"}},
      {"a file ending in comments, without one", "a: 1\n# x\n# y", {"a=1", "## x\r\n# y"}},
      {"the last line adds no empty block", "a: 1", {"a=1"}},
      {"the last line an entry after a line end", "a: 1\nb: 2\n", {"a=1", "b=2"}},
      {"a value holding colons", "ssl-key: D:\\k:1", {"ssl-key=D:\\k:1"}},
      {"ASCII colon wins over a full-width one before it", "a\xA3\xBA" "b: c", {"a\xA3\xBA" "b=c"}},
      {"a full-width colon alone", "\xC9\xCF\xB4\xAB\xA3\xBA\xD5\xE6", {"\xC9\xCF\xB4\xAB=\xD5\xE6"}},
      // A trail byte A3 followed by the lead byte BA is no full-width colon.
      {"no colon across two characters", "\xB0\xA3\xBA\xA1", {}},
      {"separator at the end", "key:", {"key="}},
      {"separator at the start", ": value", {"=value"}},
      {"blanks around key and value", " \t key \t : \t value \t ", {"key=value"}},
      {"a line without separator closes a block", "# c\njunk\na: 1", {"## c", "a=1"}},
      {"a # inside a value", "a: b # c", {"a=b # c"}},
      {"an indented comment keeps no blanks", "   \t# c\na: 1", {"## c", "a=1"}},
      {"a stray carriage return", "a: 1 \r\r\n", {"a=1"}},
      {"only blank lines", "\n \n\t\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(ParseSiteConfigEntries(c.text)), c.entries) << c.name;
}

TEST(SiteConfigEntriesTest, LoadConfigGivesThePageItsObjects) {
  test::TempDir dir;
  const std::string path = dir / "config.conf";
  {
    std::ofstream out(path, std::ios::binary);
    // The mark has to be removed before parsing, or the first line would not begin with "#" and
    // its comment would be lost.
    out << "\xEF\xBB\xBF# \xE7\xAB\xAF\xE5\x8F\xA3\nport: 80\n";  // UTF-8 with its mark: "# 端口"
  }
  // Comment objects carry no "name" member, so the page has to look at "type" first.
  EXPECT_EQ(ScriptValueToJson(LoadConfig(path)),
            R"([{"data":"# 端口","type":"desc"},{"data":"80","type":"config","name":"port"}])");
  // A file that cannot be found gives the same answer as one without entries, so the result alone
  // does not tell them apart.
  EXPECT_TRUE(LoadConfig(dir / "missing.conf").IsUndefined());
  {
    std::ofstream out(dir / "blank.conf", std::ios::binary);
    out << "\n\n";
  }
  EXPECT_TRUE(LoadConfig(dir / "blank.conf").IsUndefined()) << "no entries: undefined, not []";
}

}  // namespace
}  // namespace desk
}  // namespace oryx
