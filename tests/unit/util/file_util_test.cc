/*
 * Checks whole-file reading, atomic replacement, temporary file creation and random hex strings on
 * a real file system. Writes are verified by reading the file back and by listing the directory,
 * which would expose a temporary file left behind. The Status forms tell failures apart by code,
 * while the string and bool forms reduce them to an empty string or false.
 */
#include "oryxlib/core/util/file_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/random_bytes.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace {

TEST(ReadFileTest, WholeFileOrErrorWithContext) {
  test::TempDir dir;
  std::string data(200000, '\0');
  // Multiplying by 7 steps through all 256 byte values, NUL and line ends included, so any text
  // handling or early stop would damage the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteStringFile(dir / "bin", data));
  EXPECT_EQ(ReadFileToString(dir / "bin"), data);

  ASSERT_TRUE(WriteStringFile(dir / "empty", ""));
  // The old content proves that reading an empty file clears the output string instead of leaving
  // it as it was.
  std::string out = "stale";
  EXPECT_TRUE(ReadFile(dir / "empty", &out).ok());
  EXPECT_EQ(out, "");

  Status missing = ReadFile(dir / "missing", &out);
  EXPECT_EQ(missing.code(), StatusCode::kNotFound);
  EXPECT_NE(missing.message().find(dir / "missing"), std::string::npos);
  // This form returns an empty string for a missing file, just as for an empty one; callers that
  // must know the difference need ReadFile.
  EXPECT_EQ(ReadFileToString(dir / "missing"), "");
  EXPECT_EQ(ReadFile(dir.path(), &out).code(), StatusCode::kIoError);  // a directory
  EXPECT_EQ(ReadFile("", &out).code(), StatusCode::kInvalidArgument);
}

TEST(ReadFileTest, FilesWithoutAKnownSizeAreReadToTheEnd) {
  // /proc files report size 0 but have content.
  std::string status = ReadFileToString("/proc/self/status");
  EXPECT_NE(status.find("Umask:"), std::string::npos);
}

TEST(WriteFileTest, ReplacesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  std::string path = dir / "f.txt";
  ASSERT_TRUE(WriteFileAtomic(path, "first version, long").ok());
  // The second text is shorter, so remains of the first would be visible if the old file were
  // overwritten in place without being cut.
  ASSERT_TRUE(WriteFileAtomic(path, "second").ok());
  EXPECT_EQ(ReadFileToString(path), "second");
  EXPECT_EQ(PathGetFileList(dir.path(), ""), std::vector<std::string>{"f.txt"});
}

TEST(WriteFileTest, KeepsPermissionsAndWritesThroughLinks) {
  test::TempDir dir;
  std::string path = dir / "f";
  ASSERT_TRUE(WriteStringFile(path, "a"));
  // 0640 differs from the 0600 of a new temporary file, so the check below fails if a replacement
  // file does not take over the old mode.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteStringFile(path, "b"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_EQ(::symlink("f", (dir / "link").c_str()), 0);
  ASSERT_TRUE(WriteStringFile(dir / "link", "c"));
  EXPECT_EQ(ReadFileToString(path), "c");
  // lstat looks at the link itself where stat would follow it. The link must survive while the new
  // content lands in its target.
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(WriteFileTest, FailuresAreReportedAndLoseNothing) {
  test::TempDir dir;
  EXPECT_FALSE(WriteStringFile(dir / "no/such/dir/f", "x"));
  // Missing parent directories are not created by a write.
  EXPECT_EQ(WriteFileAtomic(dir / "no/f", "x").code(), StatusCode::kNotFound);
  EXPECT_FALSE(WriteStringFile(dir.path(), "x"));  // a directory
  EXPECT_FALSE(WriteStringFile("", "x"));
  // A pipe is not replaced by a regular file.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(WriteFileAtomic(dir / "fifo", "x").code(), StatusCode::kInvalidArgument);
  struct stat st;
  // The pipe must still be there afterwards, which a rename over it would have undone.
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(WriteFileTest, ReportsAFullDisk) {
  // A tiny tmpfs is not available without privileges everywhere; a file
  // size limit gives the same short write deterministically.
  test::TempDir dir;
  std::string path = dir / "f";
  ASSERT_TRUE(WriteStringFile(path, "old"));
  // The size limit and the ignored signal apply to the child alone, so the parent can go on
  // writing files freely.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 4096 bytes exceed the limit of 1024. By default SIGXFSZ would end the process; with it
    // ignored, the write returns an error that can be reported.
    struct rlimit lim = {1024, 1024};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // The result travels back as the exit status, 0 for the expected code. Leaving through _exit
    // keeps the child from running the rest of the test program or its exit handlers.
    Status s = WriteFileAtomic(path, std::string(4096, 'x'));
    ::_exit(s.code() == StatusCode::kNoSpace ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  // After the failed write the old content is intact and the partly written data has left no
  // second file.
  EXPECT_EQ(ReadFileToString(path), "old");
  EXPECT_EQ(PathGetFileList(dir.path(), ""), std::vector<std::string>{"f"});
}

TEST(TempFileTest, ExclusiveMode0600AndDistinct) {
  test::TempDir dir;
  std::string a, b;
  ASSERT_TRUE(CreateTempFile(dir.path(), ".jpg", &a).ok());
  ASSERT_TRUE(CreateTempFile(dir.path(), ".jpg", &b).ok());
  EXPECT_NE(a, b);
  // Comparing with the slash included shows that the file lies inside the directory and not beside
  // it under a similar name.
  EXPECT_EQ(a.compare(0, dir.path().size() + 1, dir.path() + "/"), 0);
  EXPECT_EQ(a.substr(a.size() - 4), ".jpg");
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  std::string c;
  EXPECT_FALSE(CreateTempFile(dir / "missing", "", &c).ok());
}

TEST(RandomTest, HexOfTheAskedLength) {
  std::string a = RandomHex(16), b = RandomHex(16);
  // The argument counts bytes, and each byte gives two lower-case digits: 16 become 32.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace oryx
