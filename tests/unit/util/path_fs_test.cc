/*
 * Tests the path functions that touch the disk: GBK names mapped to UTF-8 files, queries,
 * listings, recursive copies, and making and removing directories. Fixtures are mostly built and
 * inspected with direct system calls, so an error in the name conversion cannot hide by occurring
 * on both sides. The tree tests share a fixture that builds a new small tree for each test, with
 * room beside it for copy targets.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace {

using Names = std::vector<std::string>;

const std::string kGbkPeiZhi = "\xC5\xE4\xD6\xC3";            // 配置 in GBK
const std::string kUtf8PeiZhi = "\xE9\x85\x8D\xE7\xBD\xAE";   // 配置 in UTF-8

// Takes the name exactly as it is stored on disk, without conversion, so a non-ASCII name must be
// passed in UTF-8. A failed assertion here ends only this helper, not the calling test.
void Touch(const std::string& fs_path, const std::string& data = "x") {
  int fd = ::open(fs_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << fs_path;
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

TEST(FileNamesTest, GbkNamesReachUtf8Files) {
  // FsName goes from the caller's GBK to the UTF-8 on disk and FromFsName goes back. ASCII is the
  // same in both encodings and comes through unchanged.
  EXPECT_EQ(FsName(kGbkPeiZhi + ".conf"), kUtf8PeiZhi + ".conf");
  EXPECT_EQ(FromFsName(kUtf8PeiZhi + ".conf"), kGbkPeiZhi + ".conf");
  EXPECT_EQ(FsName("/plain/ascii"), "/plain/ascii");
  // Names that do not convert pass as they are.
  EXPECT_EQ(FromFsName("\xFF\xFE"), "\xFF\xFE");
  EXPECT_EQ(FsName("\xFF\xFF"), "\xFF\xFF");

  test::TempDir dir;
  Touch(dir / (kUtf8PeiZhi + ".conf"), "k=v");
  // The file exists only under its UTF-8 name, so each query below succeeds only if it converts
  // the path first. The listing must convert back and return the GBK name.
  std::string gbk_path = dir / (kGbkPeiZhi + ".conf");
  EXPECT_TRUE(PathFileExists(gbk_path));
  EXPECT_TRUE(PathIsFile(gbk_path));
  EXPECT_EQ(ReadFileToString(gbk_path), "k=v");
  EXPECT_EQ(PathGetFileSize(gbk_path), 3);
  EXPECT_EQ(PathGetFileList(dir.path(), "conf"), Names{kGbkPeiZhi + ".conf"});

  ASSERT_TRUE(WriteStringFile(dir / (kGbkPeiZhi + ".new"), "n"));
  struct stat st;
  // The opposite direction: created through the GBK name, then looked up by a direct call under
  // the UTF-8 one.
  EXPECT_EQ(::stat((dir / (kUtf8PeiZhi + ".new")).c_str(), &st), 0);
  ASSERT_TRUE(PathMakeAnyDir(dir / (kGbkPeiZhi + "/sub")));
  EXPECT_EQ(::stat((dir / (kUtf8PeiZhi + "/sub")).c_str(), &st), 0);
  EXPECT_EQ(PathGetDirList(dir.path()), Names{kGbkPeiZhi});
}

TEST(PathQueriesTest, ExistenceAndKinds) {
  test::TempDir dir;
  Touch(dir / "f");
  ::mkdir((dir / "d").c_str(), 0755);
  EXPECT_TRUE(PathFileExists(dir / "f"));
  EXPECT_TRUE(PathFileExists(dir / "d"));
  EXPECT_FALSE(PathFileExists(dir / "none"));
  EXPECT_TRUE(PathIsDirectory(dir / "d"));
  EXPECT_TRUE(PathIsDir(dir / "d"));
  EXPECT_FALSE(PathIsDirectory(dir / "f"));
  EXPECT_FALSE(PathIsDirectory(dir / "none"));
  EXPECT_TRUE(PathIsFile(dir / "f"));
  EXPECT_FALSE(PathIsFile(dir / "d"));
  EXPECT_FALSE(PathIsFile(dir / "none"));
  // A missing file has size 0, like an empty one, so the size alone does not prove existence.
  EXPECT_EQ(PathGetFileSize(dir / "none"), 0);
  EXPECT_FALSE(PathFileExists(""));
}

TEST(PathQueriesTest, SparseFileOfThreeGibibytes) {
  test::TempDir dir;
  std::string path = dir / "big";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const int64_t size = int64_t{3} << 30;
  // Extending by ftruncate makes a sparse file, so a size beyond the signed 32-bit range costs
  // hardly any disk space.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  EXPECT_EQ(PathGetFileSize(path), size);
}

TEST(PathQueriesTest, ModulePathAndAppDir) {
  std::string exe = GetModulePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  // This depends on the name of the test binary or its directory; renaming the target means
  // changing this text.
  EXPECT_NE(exe.find("util_tests"), std::string::npos);
  std::string dir = GetAppDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The directory, with its closing slash, is an exact prefix of the program path, so a file name
  // can be appended to it directly.
  EXPECT_EQ(exe.compare(0, dir.size(), dir), 0);
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root/x.txt root/b.htm root/sub/y.txt root/sub/deep/z.txt root/a/w.txt
    ::mkdir((dir_ / "root").c_str(), 0755);
    ::mkdir((dir_ / "root/sub").c_str(), 0755);
    ::mkdir((dir_ / "root/sub/deep").c_str(), 0755);
    ::mkdir((dir_ / "root/a").c_str(), 0755);
    // Each file holds the first letter of its name, so a copy that mixes up files shows in the
    // content.
    Touch(dir_ / "root/x.txt", "x");
    Touch(dir_ / "root/b.htm", "b");
    Touch(dir_ / "root/sub/y.txt", "y");
    Touch(dir_ / "root/sub/deep/z.txt", "z");
    Touch(dir_ / "root/a/w.txt", "w");
  }
  // The tree sits one level below the temporary directory, which leaves that directory free for
  // targets outside the source.
  std::string root() const { return dir_ / "root"; }
  test::TempDir dir_;
};

TEST_F(TreeTest, ListingsAreSortedAndFiltered) {
  EXPECT_EQ(PathGetDirList(root()), (Names{"a", "sub"}));
  EXPECT_EQ(PathGetFileList(root(), ""), (Names{"b.htm", "x.txt"}));
  EXPECT_EQ(PathGetFileList(root(), "txt"), (Names{"x.txt"}));
  EXPECT_EQ(PathGetFileList(root(), "TXT"), Names{});  // Windows: case-blind
  // The filter is a wildcard pattern matched against the extension without its dot; '?' stands for
  // one character.
  EXPECT_EQ(PathGetFileList(root(), "t?t"), (Names{"x.txt"}));
  EXPECT_EQ(PathGetFileList(dir_ / "missing", ""), Names{});
  EXPECT_EQ(PathGetDirList(dir_ / "missing"), Names{});
}

TEST_F(TreeTest, AllFilesDepthFirstFilesBeforeDirectories) {
  // Paths are relative to the root that was passed. In each directory the sorted files come first,
  // then the sorted subdirectories, so sub/y.txt precedes sub/deep/z.txt.
  Names want = {"b.htm", "x.txt", "a/w.txt", "sub/y.txt", "sub/deep/z.txt"};
  EXPECT_EQ(PathGetAllFiles(root(), ""), want);
  EXPECT_EQ(PathGetAllFiles(root() + "/", ""), want);
  EXPECT_EQ(PathGetAllFiles(root(), "txt"),
            (Names{"x.txt", "a/w.txt", "sub/y.txt", "sub/deep/z.txt"}));
  EXPECT_EQ(PathGetAllFiles(dir_ / "missing", ""), Names{});
}

TEST_F(TreeTest, SymlinkLoopIsNeitherFollowedNorFatal) {
  // Both "up" and "self" lead back to root, so a walk that followed them would meet the same files
  // again and again. A link to a file, by contrast, is listed like a file.
  ASSERT_EQ(::symlink("..", (dir_ / "root/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink(".", (dir_ / "root/self").c_str()), 0);
  ASSERT_EQ(::symlink("x.txt", (dir_ / "root/link.txt").c_str()), 0);
  // Links to directories are listed as directories, not descended.
  EXPECT_EQ(PathGetDirList(root()), (Names{"a", "self", "sub"}));
  EXPECT_EQ(PathGetAllFiles(root(), "txt"),
            (Names{"link.txt", "x.txt", "a/w.txt", "sub/y.txt", "sub/deep/z.txt"}));

  ASSERT_TRUE(PathCopyDir(root(), dir_ / "copy"));
  char target[64] = {};
  // readlink adds no terminating NUL; the zeroed buffer and the size reduced by one supply it. The
  // copy must hold the link text itself, not the files behind it.
  ASSERT_GT(::readlink((dir_ / "copy/sub/up").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "..");
  EXPECT_EQ(ReadFileToString(dir_ / "copy/sub/deep/z.txt"), "z");
  EXPECT_EQ(PathGetAllFiles(dir_ / "copy", ""), PathGetAllFiles(root(), ""));
}

TEST_F(TreeTest, CopyDirCopiesAndOverwrites) {
  ASSERT_TRUE(PathMakeAnyDir(dir_ / "t"));
  Touch(dir_ / "t/x.txt", "old");
  Touch(dir_ / "t/keep", "k");
  ASSERT_EQ(::chmod((dir_ / "root/b.htm").c_str(), 0640), 0);
  // The first copy must create the missing levels new/level, the second merges into a directory
  // that already has files: x.txt is replaced and keep, which the source lacks, stays.
  ASSERT_TRUE(PathCopyDir(root(), dir_ / "t/new/level"));
  ASSERT_TRUE(PathCopyDir(root(), dir_ / "t"));
  EXPECT_EQ(ReadFileToString(dir_ / "t/x.txt"), "x");
  EXPECT_EQ(ReadFileToString(dir_ / "t/keep"), "k");
  EXPECT_EQ(ReadFileToString(dir_ / "t/new/level/sub/y.txt"), "y");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "t/b.htm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(TreeTest, CopyDirRefusesItsOwnSubtreeAndMissingSource) {
  // Copying into its own subtree could make the walk find its own output, so this is refused, as
  // is copying a directory onto itself.
  EXPECT_FALSE(PathCopyDir(root(), root() + "/sub/inner"));
  EXPECT_FALSE(PathCopyDir(root(), root()));
  EXPECT_FALSE(PathCopyDir(dir_ / "missing", dir_ / "t2"));
}

TEST_F(TreeTest, CopyDirFailureRollsBackWhatItCreated) {
  // The copy of x.txt fails: the target holds a directory of that name.
  Touch(dir_ / "root/c.txt", "c");
  ASSERT_TRUE(PathMakeAnyDir(dir_ / "t/x.txt"));
  Touch(dir_ / "t/x.txt/keep", "k");
  Touch(dir_ / "t/b.htm", "old");
  // Undoing covers only files this call created. b.htm existed before, so it stays with the new
  // content "b"; its earlier text "old" is not brought back.
  EXPECT_FALSE(PathCopyDir(root(), dir_ / "t"));
  EXPECT_FALSE(PathFileExists(dir_ / "t/c.txt"));      // created here: removed
  EXPECT_EQ(ReadFileToString(dir_ / "t/b.htm"), "b");  // was there: never deleted
  EXPECT_EQ(ReadFileToString(dir_ / "t/x.txt/keep"), "k");
}

TEST(PathDirsTest, MakeAnyDirAndRemoveDir) {
  test::TempDir dir;
  EXPECT_TRUE(PathMakeAnyDir(dir / "a/b/c"));
  EXPECT_TRUE(PathIsDir(dir / "a/b/c"));
  EXPECT_TRUE(PathMakeAnyDir(dir / "a/b/c/"));  // already there
  Touch(dir / "file");
  EXPECT_FALSE(PathMakeAnyDir(dir / "file/x"));
  // Removal is not recursive: "a" still contains "b", so only the empty innermost directory can
  // go.
  EXPECT_FALSE(PathRemoveDir(dir / "a"));  // not empty
  EXPECT_TRUE(PathRemoveDir(dir / "a/b/c"));
  EXPECT_FALSE(PathIsDir(dir / "a/b/c"));
}

}  // namespace
}  // namespace oryx
