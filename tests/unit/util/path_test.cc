/*
 * Checks path functions against fixed inputs and expected texts, with no directories set up.
 * PathFormat gives the normal form, and the join test builds on it: a formatted text is joined to
 * a root and PathContains judges the result. The tables also fix rules that several functions
 * share: a backslash is a separator unless it is the second byte of a GBK character, a drive such
 * as c: is an ordinary first segment, and a .. at the root has nothing to remove.
 */
#include "oryxlib/core/util/path.h"

#include <gtest/gtest.h>

namespace oryx {
namespace {

// The note is printed when a row fails and is not compared with anything.
struct FormatCase {
  const char* in;
  const char* want;
  const char* note;
};

// Where a row of the Windows system has a different Linux answer, the
// Windows row is given in the note and the Linux case beside it.
TEST(PathFormatTest, Table) {
  // A .. removes the segment before it, and what happens when none is left depends on the start of
  // the text. In "/a/../../b" the second .. is dropped at the root, giving "/b"; in "a/../../b"
  // there is no root, so it is kept, giving "../b".
  const FormatCase cases[] = {
      {"/a/./b", "/a/b", ""},
      {"/w/..", "/", "final .. resolved, leading / kept"},
      {"/..", "/", "never above the root"},
      {"/a/../../b", "/b", "never above the root"},
      {" \\a\\\\b\\.\\c\\..\\d\t", "/a/b/d", "Windows row: ' c:\\a\\\\b\\.\\c\\..\\d ' -> c:/a/b/d"},
      {" c:\\a\\\\b\\.\\c\\..\\d ", "c:/a/b/d", "a drive is a plain first segment"},
      {"abc://host//x///y", "abc://host/x/y", ""},
      {"abc://host/a/../b", "abc://host/b", ""},
      {"abc://host/..", "abc://host/", "never into the authority"},
      {"abc://host", "abc://host", ""},
      {"\\\\srv\\\\share\\x", "/srv/share/x", "Windows row: //srv/share/x (network path)"},
      {"a/./././b", "a/b", ""},
      {"a/b/../../c", "c", ""},
      {"../a", "../a", ""},
      {"a/../../b", "../b", ""},
      {"./x", "x", "Part row: ./x stays; every . segment is resolved here"},
      {"a/b/..", "a", "Part row: stays unchanged; a final .. is resolved here"},
      {"a/.", "a", "Part row: stays unchanged"},
      {"a/..", ".", "resolves to nothing"},
      {"/a/b/", "/a/b/", "trailing / kept"},
      {"/a/b/../", "/a/", ""},
      {"/", "/", ""},
      {"//", "/", ""},
      {"", "", ""},
      {"   ", "   ", "blanks only stay"},
      {"/a b/c", "/a b/c", "inner blanks stay"},
      {"/ /.", "/", "blanks brought to the end are trimmed"},
      {"./ ..", "..", "... and the text resolved again"},
      {"a/ /..", "a", ""},
      {" x/../ .", ".", "trimmed to '.', resolved again"},
      {"x/../ /.", " ", "an inner blank segment is all that is left"},
      // 0x5C as the trail byte of a GBK character is not a separator.
      {"/\xD5\\\xCE\xC4\\x", "/\xD5\\\xCE\xC4/x", "GBK trail byte 5C kept"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(PathFormat(c.in), c.want) << "in: [" << c.in << "] " << c.note;
  }
}

// The two promises of the normal form, over texts that once broke them.
TEST(PathFormatTest, IdempotentAndJoinsStayInsideTheRoot) {
  // In these texts trimming and segment resolution affect each other. For "/ /." the final . is
  // resolved first, which leaves the blank segment at the end, and trimming that gives "/"; a
  // single pass in a fixed order could leave a text that changes when formatted again.
  const char* texts[] = {"/ /.", "./ ..", " .. ", "/ ../..", "\t/..\t/x", " /. /..", "a/ / ..",
                         "x/../ /.", "./\t..", ". /..", "/.. /../ ..", "\xD5\\/../ ..", ""};
  // The roots cover a plain directory, the bare "/", one with an inner blank and a relative one.
  for (const char* root : {"/srv/web", "/", "/srv/a b", "web"}) {
    for (const char* x : texts) {
      const std::string once = PathFormat(x);
      EXPECT_EQ(PathFormat(once), once) << "[" << x << "]";
      // The "/" goes in front before formatting, so that any leading .. is used up at the root.
      // Without it "../x" would stay as it is and climb out of the root during the join.
      const std::string joined = PathJoin(root, PathFormat(std::string("/") + x));
      EXPECT_TRUE(PathContains(root, joined)) << root << " + [" << x << "] -> [" << joined << "]";
    }
  }
}

// D5 5C is one character, so its second byte stays while the backslashes around it turn into "/".
// Separators are converted one for one: two give "//", which PathFormat would merge.
TEST(PathSlashesTest, SkipsGbkTrailBytes) {
  // 十 is 0xCA 0xAE; 誠 is 0xD5 0x5C in GBK.
  EXPECT_EQ(PathSlashes("a\\\xD5\\b\\"), "a/\xD5\\b/");
  EXPECT_EQ(PathSlashes("\\\\"), "//");
}

// The result is in normal form, with one "/" between the two parts even if either is empty. A ..
// in the second part acts on the first: "/root" with "../../etc/passwd" loses root, then stops at
// "/", so staying below a directory is a separate question for PathContains.
TEST(PathJoinTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"/a/", "/b", "/a/b"},      // Windows row: c:/a/ and /b -> c:/a/b
      {"c:/a/", "/b", "c:/a/b"},
      {"", "x", "/x"},
      {"/a", "", "/a/"},
      {" /a\\b ", "\\c", "/a/b/c"},
      {"/root", "../../etc/passwd", "/etc/passwd"},
      {"http://host/", "/x", "http://host/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathJoin(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(PathPartsTest, FileNameExtensionAndParent) {
  // A trailing "/" is ignored, so the name is still b.txt; false then drops the extension.
  EXPECT_EQ(PathGetFileName("/a/b.txt/", false), "b");
  EXPECT_EQ(PathGetFileName("c:/a/b.txt/", false), "b");
  EXPECT_EQ(PathGetFileName("/a/b.txt", true), "b.txt");
  EXPECT_EQ(PathGetFileName("//", true), "");
  EXPECT_EQ(PathGetFileName("", true), "");

  // Part row: "c:/a.d/file" gives "d/file"; an extension never spans a
  // separator here.
  EXPECT_EQ(PathGetFileExt("/a.d/file", false), "");
  EXPECT_EQ(PathGetFileExt("c:/a.d/file", false), "");
  // The flag asks for lower case; without it the extension keeps its spelling.
  EXPECT_EQ(PathGetFileExt("/a.d/File.TXT", true), "txt");
  EXPECT_EQ(PathGetFileExt("/a.d/File.TXT", false), "TXT");
  EXPECT_EQ(PathGetFileExt("/a/b.tar.gz/", false), "gz");
  EXPECT_EQ(PathGetFileExt("a\\b.x\\c", false), "");

  // The parent keeps its trailing "/", while one on the input adds no empty segment: "/a/b/" and
  // "/a/b" both give "/a/".
  EXPECT_EQ(PathGetParentPath("/a/b/"), "/a/");
  EXPECT_EQ(PathGetParentPath("/a/b"), "/a/");
  EXPECT_EQ(PathGetParentPath("c:/a/b/"), "c:/a/");
  EXPECT_EQ(PathGetParentPath("c:/a"), "c:/");
  EXPECT_EQ(PathGetParentPath("/a"), "/");  // Windows row: "/a" gives ""
  // Neither the root nor a single relative segment has a parent, and both answer with an empty
  // text.
  EXPECT_EQ(PathGetParentPath("/"), "");
  EXPECT_EQ(PathGetParentPath("a"), "");
  EXPECT_EQ(PathGetParentPath(""), "");
  EXPECT_EQ(PathGetParentName("/site/tpl/x.htm"), "tpl");
  EXPECT_EQ(PathGetParentName("/x"), "");
  EXPECT_EQ(PathGetParentName("x"), "");
}

TEST(PathIsAbsPathTest, LeadingSlashOrUrl) {
  EXPECT_TRUE(PathIsAbsPath("/x"));    // Windows row: false
  EXPECT_TRUE(PathIsAbsPath("//x"));
  EXPECT_TRUE(PathIsAbsPath("http://h/x"));
  EXPECT_FALSE(PathIsAbsPath("c:"));   // Windows row: true
  EXPECT_FALSE(PathIsAbsPath("c:/x"));
  EXPECT_FALSE(PathIsAbsPath("x/y"));
  EXPECT_FALSE(PathIsAbsPath(""));
}

TEST(PathContainsTest, ByteExactWithBoundary) {
  EXPECT_TRUE(PathContains("/site", "/site/x"));
  EXPECT_TRUE(PathContains("/site/", "/site/x"));
  EXPECT_TRUE(PathContains("/site", "/site"));
  EXPECT_TRUE(PathContains("/site", "/site/"));
  // The bytes "/site" do match here, but the next one is 2 rather than a separator or the end of
  // the text.
  EXPECT_FALSE(PathContains("/site", "/site2/x"));   // Windows row: true
  EXPECT_FALSE(PathContains("/site", "/Site/x"));    // Windows row: true
  EXPECT_FALSE(PathContains("/site", "/site/../etc"));
  EXPECT_FALSE(PathContains("/site/a", "/site"));
  // This root already ends in the separator, so the boundary check must not ask for another one.
  EXPECT_TRUE(PathContains("/", "/anything"));
}

TEST(PathMakeRelativeTest, Table) {
  // The last argument decides whether the result keeps its leading "/".
  EXPECT_EQ(PathMakeRelative("/site", "/site/a/b.htm", true), "/a/b.htm");
  EXPECT_EQ(PathMakeRelative("/site", "/site/a/b.htm", false), "a/b.htm");
  EXPECT_EQ(PathMakeRelative("c:/site", "c:/site/a/b.htm", false), "a/b.htm");
  EXPECT_EQ(PathMakeRelative("/site", "/site2/x", false), "");
  EXPECT_EQ(PathMakeRelative("/site", "/SITE/x", false), "");  // Windows row: "x"
  // The directory itself gives the same empty text as a path outside it, so a caller that must
  // tell them apart needs PathContains.
  EXPECT_EQ(PathMakeRelative("/site", "/site", false), "");
  EXPECT_EQ(PathMakeRelative("", "/site/x", false), "");
  EXPECT_EQ(PathMakeRelative("/", "/x/y", false), "x/y");
}

}  // namespace
}  // namespace oryx
