// The path family through the exported commands. Where a row of the
// Windows behaviour differs on Linux, both stand side by side: the Linux
// result is what the commands give (a leading "/" is absolute, drive
// letters are ordinary names, comparisons are byte-exact, ".." never
// climbs above the root).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "oryxlib/core/util/file_util.h"
#include "tests/unit/helper/helper_fixture.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx::test {
namespace {

class PathCommands : public HelperTest {
 protected:
  std::string Text(const char* command, const std::string& a) {
    return CallText(command, [&](rt::Args& r) { r.Text(a); });
  }
  std::string Text(const char* command, const std::string& a, bool flag) {
    return CallText(command, [&](rt::Args& r) { r.Text(a).Bool(flag); });
  }
  std::string Join(const std::string& a, const std::string& b) {
    return CallText("oryx_globalpathJoin", [&](rt::Args& r) { r.Text(a).Text(b); });
  }
  bool Test(const char* command, const std::string& a) {
    return CallBool(command, [&](rt::Args& r) { r.Text(a); });
  }
  bool Test(const char* command, const std::string& a, const std::string& b) {
    return CallBool(command, [&](rt::Args& r) { r.Text(a).Text(b); });
  }
  std::vector<std::string> List(const char* command, const std::string& dir, const char* ext = nullptr) {
    HostArg r = Call(command, [&](rt::Args& a) {
      a.Text(dir);
      if (ext) a.Text(ext);
    });
    return rt::TakeTextArray(r);
  }
};

struct TextCase {
  const char* input;
  const char* windows;  // what the Windows rules give, where Linux differs
  const char* linux;
};

TEST_F(PathCommands, Format) {
  const TextCase cases[] = {
      {" C:\\site\\\\pages\\..\\index.html ", "C:/site/index.html", "C:/site/index.html"},
      {" /site\\\\pages\\..\\index.html ", nullptr, "/site/index.html"},
      {"a/./b/../c", nullptr, "a/c"},
      {"a/././b", nullptr, "a/b"},
      {"a/./../b", nullptr, "b"},
      {"a/b/../../c", nullptr, "c"},
      {"a/../../c", nullptr, "../c"},
      {"./a", "./a", "a"},
      {"a/b/..", nullptr, "a"},
      {"a/b/.", nullptr, "a/b"},
      {"/x/./y", nullptr, "/x/y"},
      {"//server//share/./f", "//server/share/f", "/server/share/f"},  // no network paths
      {"scheme://a//b//c", nullptr, "scheme://a/b/c"},
      {"/../a", "a", "/a"},  // never above the root
      {"/site/../../etc/passwd", nullptr, "/etc/passwd"},
      {"C:/../a", nullptr, "a"},  // "C:" is an ordinary name
      {"\xD5\x5C" "a\\b", nullptr, "\xD5\x5C" "a/b"},  // a GBK trail byte 0x5C stays
  };
  for (const TextCase& c : cases) EXPECT_EQ(Text("oryx_globalpathFormat", c.input), c.linux) << c.input;
}

TEST_F(PathCommands, JoinAndParts) {
  EXPECT_EQ(Join("C:\\site\\", "/pages/a.html"), "C:/site/pages/a.html");
  EXPECT_EQ(Join("/site/", "/pages/a.html"), "/site/pages/a.html");
  EXPECT_EQ(Join("a/b", "../c"), "a/c");
  EXPECT_EQ(Join("", "x"), "/x");
  EXPECT_EQ(Join("/site", "../../etc"), "/etc");  // Linux: stops at the root

  EXPECT_EQ(Text("oryx_globalpathGetFileName", "a/b/file.tar.gz", false), "file.tar");
  EXPECT_EQ(Text("oryx_globalpathGetFileName", "a/b/file.tar.gz", true), "file.tar.gz");
  EXPECT_EQ(Text("oryx_globalpathGetFileName", "a/b/", true), "b");
  EXPECT_EQ(Text("oryx_globalpathGetFileName", ".profile", false), "");
  EXPECT_EQ(Text("oryx_globalpathGetFileName", "/", true), "");
  // Omitted flags take the defaults: keep the extension, keep the case.
  EXPECT_EQ(CallText("oryx_globalpathGetFileName", [](rt::Args& a) { a.Text("x/y.TXT"); }), "y.TXT");
  EXPECT_EQ(CallText("oryx_globalpathGetFileExt", [](rt::Args& a) { a.Text("x/y.TXT"); }), "TXT");

  EXPECT_EQ(Text("oryx_globalpathGetFileExt", "A/B.TXT", true), "txt");
  EXPECT_EQ(Text("oryx_globalpathGetFileExt", "dir.old/readme", false), "");
  EXPECT_EQ(Text("oryx_globalpathGetFileExt", "a.tar.gz", false), "gz");

  EXPECT_EQ(Text("oryx_globalpathGetParentPath", "a/b/c"), "a/b/");
  EXPECT_EQ(Text("oryx_globalpathGetParentPath", "a/b/c/"), "a/b/");
  EXPECT_EQ(Text("oryx_globalpathGetParentPath", "a//b"), "a/");
  EXPECT_EQ(Text("oryx_globalpathGetParentPath", "a"), "");
  // Windows: "/a" has no parent path; Linux: the root holds it.
  EXPECT_EQ(Text("oryx_globalpathGetParentPath", "/a"), "/");
  EXPECT_EQ(Text("oryx_globalpathGetParentPath", "/"), "");
  EXPECT_EQ(Text("oryx_globalpathGetParentName", "C:/site/pages/x.html"), "pages");
  EXPECT_EQ(Text("oryx_globalpathGetParentName", "/site/pages/x.html"), "pages");
  EXPECT_EQ(Text("oryx_globalpathGetParentName", "x.html"), "");
}

TEST_F(PathCommands, AbsoluteAndContained) {
  struct Case {
    const char* path;
    bool windows, linux;
  } absolute[] = {
      {"C:x", true, false},  // drive letters mean nothing
      {"//srv/x", true, true},
      {"scheme://x", true, true},
      {"/x", false, true},  // a leading "/" is absolute
      {"\\\\srv\\x", false, false},
      {"c", false, false},
      {"", false, false},
  };
  for (const Case& c : absolute) EXPECT_EQ(Test("oryx_globalpathIsAbsPath", c.path), c.linux) << c.path;

  struct ContainsCase {
    const char* dir;
    const char* path;
    bool windows, linux;
  } contains[] = {
      {"C:/site", "c:\\SITE\\a.txt", true, false},  // byte-exact on Linux
      {"/site", "/site/a.txt", true, true},
      {"/site", "/Site/a.txt", true, false},
      {"C:/site", "C:/site", true, true},
      {"C:/site", "C:/site-old/a", false, false},
      {"/site", "/site2/x", false, false},
      {"C:/site", "C:/site/..", false, false},
      {"C:/site", "C:/site/../site/x", true, true},
      {"/site", "/site/../../site/x", false, true},  // ".." stops at the root
      {"", "/any/path", true, true},
  };
  for (const ContainsCase& c : contains) {
    EXPECT_EQ(Test("oryx_globalpathContains", c.dir, c.path), c.linux) << c.dir << " " << c.path;
  }
}

class PathTree : public PathCommands {
 protected:
  void Write(const std::string& relative, const std::string& content = "x") {
    ASSERT_TRUE(WriteStringFile(dir_ / relative, content)) << relative;
  }
  void MakeDir(const std::string& relative) {
    ASSERT_TRUE(Test("oryx_globalpathMakeAnyDir", dir_ / relative)) << relative;
  }
  TempDir dir_;
};

TEST_F(PathTree, ListsAndTests) {
  MakeDir("src/sub/inner");
  Write("src/a.txt");
  Write("src/B.TXT");
  Write("src/c.txt.bak");
  Write("src/noext");
  Write("src/\xD6\xD0\xCE\xC4.txt");  // 中文.txt, UTF-8 on disk
  Write("src/sub/y.txt");
  Write("src/sub/inner/z.txt");
  const std::string src = dir_ / "src";

  EXPECT_TRUE(Test("oryx_globalpathIsDir", src));
  EXPECT_FALSE(Test("oryx_globalpathIsFile", src));
  EXPECT_TRUE(Test("oryx_globalpathIsFile", src + "/a.txt"));
  EXPECT_FALSE(Test("oryx_globalpathIsDir", src + "/a.txt"));
  EXPECT_FALSE(Test("oryx_globalpathIsFile", src + "/missing"));
  EXPECT_FALSE(Test("oryx_globalpathIsDir", ""));

  EXPECT_EQ(List("oryx_globalpathGetDirList", src), std::vector<std::string>{"sub"});
  // Windows lists B.TXT for "txt" too; Linux matches the extension byte for byte.
  EXPECT_EQ(List("oryx_globalpathGetFileList", src, "txt"),
            (std::vector<std::string>{"a.txt", "\xD6\xD0\xCE\xC4.txt"}));
  EXPECT_EQ(List("oryx_globalpathGetFileList", src, "TXT"), std::vector<std::string>{"B.TXT"});
  EXPECT_EQ(List("oryx_globalpathGetFileList", src),
            (std::vector<std::string>{"B.TXT", "a.txt", "c.txt.bak", "noext", "\xD6\xD0\xCE\xC4.txt"}));
  EXPECT_EQ(List("oryx_globalpathGetAllFiles", src, "txt"),
            (std::vector<std::string>{"a.txt", "\xD6\xD0\xCE\xC4.txt", "sub/y.txt", "sub/inner/z.txt"}));
  EXPECT_EQ(List("oryx_globalpathGetDirList", dir_ / "missing"), std::vector<std::string>{});
  EXPECT_EQ(List("oryx_globalpathGetFileList", src + "/a.txt"), std::vector<std::string>{});
}

TEST_F(PathTree, MakeAnyDir) {
  EXPECT_TRUE(Test("oryx_globalpathMakeAnyDir", dir_ / "a/b/c"));
  EXPECT_TRUE(Test("oryx_globalpathIsDir", dir_ / "a/b/c"));
  EXPECT_TRUE(Test("oryx_globalpathMakeAnyDir", dir_ / "a/b/c"));  // already there
  Write("file");
  EXPECT_FALSE(Test("oryx_globalpathMakeAnyDir", dir_ / "file/sub"));
  EXPECT_FALSE(Test("oryx_globalpathMakeAnyDir", ""));
}

TEST_F(PathTree, CopyDir) {
  MakeDir("src/sub");
  Write("src/a.txt", "new a");
  Write("src/sub/y.txt", "y");
  MakeDir("dst");
  Write("dst/a.txt", "old a");
  Write("dst/keep.txt", "kept");
  EXPECT_TRUE(Test("oryx_globalpathCopyDir", dir_ / "src", dir_ / "dst"));
  EXPECT_EQ(ReadFileToString(dir_ / "dst/a.txt"), "new a");  // overwritten
  EXPECT_EQ(ReadFileToString(dir_ / "dst/keep.txt"), "kept");
  EXPECT_EQ(ReadFileToString(dir_ / "dst/sub/y.txt"), "y");
  EXPECT_TRUE(Test("oryx_globalpathCopyDir", dir_ / "src", dir_ / "new/deep"));  // parents made
  EXPECT_EQ(ReadFileToString(dir_ / "new/deep/sub/y.txt"), "y");

  // A file that cannot be copied (a directory of that name stands in the
  // target) fails the copy and takes the files copied at that level away.
  Write("src/b.txt", "b");
  MakeDir("bad/b.txt/full");
  EXPECT_FALSE(Test("oryx_globalpathCopyDir", dir_ / "src", dir_ / "bad"));
  EXPECT_FALSE(Test("oryx_globalpathIsFile", dir_ / "bad/a.txt"));
  // Windows reports true for a missing source; here it is a failure.
  EXPECT_FALSE(Test("oryx_globalpathCopyDir", dir_ / "missing", dir_ / "out"));
  EXPECT_FALSE(Test("oryx_globalpathCopyDir", dir_ / "src", dir_ / "src/sub/copy"));  // into itself
}

}  // namespace
}  // namespace oryx::test
