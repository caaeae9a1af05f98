/*
 * Drives the output and input file streams against real files in a fresh temporary directory for
 * each test. The checks pair every kind of call with its boolean or byte count and with the
 * position and size the stream reports afterwards. What reached the disk is then confirmed apart
 * from the stream, through the path helpers or a second stream, after the writer has closed. Size
 * and position have to be read before Close, because closing resets the size to 0.
 */
#include "oryxlib/core/util/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace {

// Ten different digits let a byte's value show its offset after a partial overwrite. Callers pass
// the length 10 themselves, so the terminating NUL is not written.
const char kTen[] = "0123456789";

TEST(FileOutputStreamTest, CountersFollowWrites) {
  test::TempDir dir;
  ZNFileOutputStream out(dir / "f", true);
  ASSERT_TRUE(out.IsOpen());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(out.Write(kTen, 10));
  EXPECT_EQ(out.GetPosition(), 30);
  EXPECT_EQ(out.GetSize(), 30);
  // Overwriting inside the file moves the position but does not change the size: 5 bytes at offset
  // 0 of 30 leave position 5 and size 30.
  ASSERT_TRUE(out.SeekToBegin());
  ASSERT_TRUE(out.Write("abcde", 5));
  EXPECT_EQ(out.GetPosition(), 5);
  EXPECT_EQ(out.GetSize(), 30);

  EXPECT_FALSE(out.Write(kTen, 0));  // nothing written, nothing changed
  EXPECT_EQ(out.GetPosition(), 5);

  // A seek outside the file still succeeds and is clamped to the range 0 to size. Here 50 becomes
  // 30, -1 becomes 0, and 7 - 100 becomes 0.
  EXPECT_TRUE(out.SeekFromBegin(50));
  EXPECT_EQ(out.GetPosition(), 30);
  EXPECT_TRUE(out.SeekFromBegin(-1));
  EXPECT_EQ(out.GetPosition(), 0);
  EXPECT_TRUE(out.SeekRelative(7));
  EXPECT_EQ(out.GetPosition(), 7);
  EXPECT_TRUE(out.SeekRelative(-100));
  EXPECT_EQ(out.GetPosition(), 0);
  EXPECT_TRUE(out.SeekToEnd());
  EXPECT_EQ(out.GetPosition(), 30);
  // An open output stream does not report end of file even at position 30 of 30. Reading from it
  // yields 0 bytes without marking the stream as failed, so CheckGood still passes.
  EXPECT_FALSE(out.IsEof());
  EXPECT_EQ(out.Read(nullptr, 5), 0);
  EXPECT_TRUE(out.CheckGood());
  EXPECT_TRUE(out.Close());
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.GetSize(), 0);
  // Only the first five digits were replaced; the 25 bytes behind them survive the seek and the
  // shorter write.
  EXPECT_EQ(ReadFileToString(dir / "f"), "abcde5678901234567890123456789");
}

TEST(FileOutputStreamTest, ExistingFileWithoutOverwriteAppends) {
  // The system this replaces showed position 10 and size 100 here while
  // the file held 110 bytes; the counters now match the file.
  test::TempDir dir;
  ASSERT_TRUE(WriteStringFile(dir / "f", std::string(100, 'a')));
  ZNFileOutputStream out(dir / "f", false);
  // Without overwrite the stream starts at the end of the old content, so position and size both
  // begin at 100 and the ten new bytes take both to 110.
  EXPECT_EQ(out.GetSize(), 100);
  EXPECT_EQ(out.GetPosition(), 100);
  ASSERT_TRUE(out.Write(kTen, 10));
  EXPECT_EQ(out.GetPosition(), 110);
  EXPECT_EQ(out.GetSize(), 110);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(PathGetFileSize(dir / "f"), 110);

  // With overwrite the old 110 bytes are gone at open, before any write, so closing straight away
  // leaves an empty file.
  ZNFileOutputStream trunc(dir / "f", true);
  EXPECT_EQ(trunc.GetSize(), 0);
  ASSERT_TRUE(trunc.Close());
  EXPECT_EQ(PathGetFileSize(dir / "f"), 0);
}

TEST(FileOutputStreamTest, FailuresAreResults) {
  test::TempDir dir;
  // A stream that was never opened answers each call with a failure value and reports end of file,
  // unlike an open output stream.
  ZNFileOutputStream none;
  EXPECT_FALSE(none.Write(kTen, 10));
  EXPECT_FALSE(none.SeekToBegin());
  EXPECT_FALSE(none.Close());
  EXPECT_FALSE(none.CheckGood());
  EXPECT_TRUE(none.IsEof());
  EXPECT_FALSE(none.Open("", true));
  EXPECT_FALSE(none.Open(dir / "no/such/f", true));
  EXPECT_EQ(none.GetSize(), 0);

  // A write that fails marks the stream; CheckGood closes it.
  if (PathFileExists("/dev/full")) {
    // On Linux this device opens normally but fails writes as if the disk were full. The error
    // must therefore come out of Write itself, and the counters must stay at 0 because no byte was
    // stored.
    ZNFileOutputStream full("/dev/full", true);
    ASSERT_TRUE(full.IsOpen());
    EXPECT_FALSE(full.Write(kTen, 10));
    EXPECT_EQ(full.GetPosition(), 0);
    EXPECT_EQ(full.GetSize(), 0);
    EXPECT_FALSE(full.CheckGood());
    EXPECT_FALSE(full.IsOpen());
  }
}

TEST(FileOutputStreamTest, TemporaryFileIsNewAndPrivate) {
  test::TempDir dir;
  ZNFileOutputStream a, b;
  // Same directory and same suffix for both, so only the generated part of the name can keep the
  // two files apart.
  ASSERT_TRUE(a.OpenTemp(dir.path(), ".png"));
  ASSERT_TRUE(b.OpenTemp(dir.path(), ".png"));
  EXPECT_NE(a.GetPath(), b.GetPath());
  EXPECT_EQ(a.GetPath().substr(a.GetPath().size() - 4), ".png");
  struct stat st;
  ASSERT_EQ(::stat(a.GetPath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(a.Write("xy", 2));
  ASSERT_TRUE(a.Close());
  // The path stays available after Close, which is how a caller finds a temporary file whose name
  // it did not choose.
  EXPECT_EQ(ReadFileToString(a.GetPath()), "xy");
  EXPECT_FALSE(ZNFileOutputStream().OpenTemp(dir / "missing", ""));
}

TEST(FileInputStreamTest, ReadsReturnWhatWasRead) {
  test::TempDir dir;
  std::string data;
  // The letters repeat every 26 bytes, so a read from a wrong offset shows up in the content;
  // offset 90, for example, holds 'M' (90 % 26 = 12).
  for (int i = 0; i < 120; ++i) data.push_back(static_cast<char>('A' + i % 26));
  ASSERT_TRUE(WriteStringFile(dir / "f", data));
  ZNFileInputStream in(dir / "f");
  ASSERT_TRUE(in.IsOpen());
  EXPECT_EQ(in.GetSize(), 120);
  EXPECT_EQ(in.ReadByte(), 'A');
  EXPECT_EQ(in.GetPosition(), 1);
  ASSERT_TRUE(in.SeekFromBegin(90));
  char buf[100];
  // A request past the end is cut to what is left, 120 - 90 = 30, and the short count is the
  // normal result rather than an error.
  EXPECT_EQ(in.Read(buf, 100), 30);
  EXPECT_EQ(std::string(buf, 30), data.substr(90));
  EXPECT_EQ(in.GetPosition(), 120);
  EXPECT_TRUE(in.IsEof());
  EXPECT_EQ(in.Read(buf, 100), 0);
  // At the end ReadByte gives 0, the same value as a stored zero byte, so a caller needs IsEof to
  // tell the two apart.
  EXPECT_EQ(in.ReadByte(), 0);
  EXPECT_FALSE(in.Write("x", 1));
  ASSERT_TRUE(in.SeekToBegin());
  EXPECT_FALSE(in.IsEof());
  EXPECT_EQ(in.Read(buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(0, 10));

  // The file shrinks behind the stream: the read says how much came.
  ASSERT_EQ(::truncate((dir / "f").c_str(), 15), 0);
  // The stream stands at 10 after the last read and the file now ends at 15, so 20 requested bytes
  // yield 5.
  EXPECT_EQ(in.Read(buf, 20), 5);
  EXPECT_EQ(in.GetPosition(), 15);
  EXPECT_TRUE(in.Close());
}

TEST(FileInputStreamTest, MissingFileAndDirectory) {
  test::TempDir dir;
  ZNFileInputStream in;
  EXPECT_FALSE(in.Open(dir / "missing"));
  EXPECT_TRUE(in.IsEof());
  char buf[4];
  EXPECT_EQ(in.Read(buf, 4), 0);
  EXPECT_EQ(in.ReadByte(), 0);
  // The path is kept even though the open failed.
  EXPECT_EQ(in.GetPath(), dir / "missing");
  // POSIX lets a directory be opened for reading, so the refusal must come from the stream's own
  // check.
  EXPECT_FALSE(in.Open(dir.path()));
  EXPECT_FALSE(in.Open(""));
}

TEST(FileInputStreamTest, SparseFileOfThreeGibibytes) {
  test::TempDir dir;
  // 3 GiB is 3221225472, above the 32-bit signed limit of 2147483647, so a narrower counter or
  // offset would show here. The shift starts from int64_t because it would overflow in int.
  const int64_t size = int64_t{3} << 30;
  {
    ZNFileOutputStream out(dir / "big", true);
    ASSERT_TRUE(out.IsOpen());
    // Growing the file by its path leaves a hole, so the test needs almost no disk space. It stops
    // 4 bytes short so that the append below ends exactly at 3 GiB.
    ASSERT_EQ(::truncate((dir / "big").c_str(), size - 4), 0);
    ASSERT_TRUE(out.Close());
  }
  {
    ZNFileOutputStream out(dir / "big", false);
    EXPECT_EQ(out.GetSize(), size - 4);
    ASSERT_TRUE(out.Write("tail", 4));
    EXPECT_EQ(out.GetPosition(), size);
    ASSERT_TRUE(out.Close());
  }
  EXPECT_EQ(PathGetFileSize(dir / "big"), size);
  ZNFileInputStream in(dir / "big");
  EXPECT_EQ(in.GetSize(), size);
  ASSERT_TRUE(in.SeekToEnd());
  EXPECT_EQ(in.GetPosition(), size);
  ASSERT_TRUE(in.SeekRelative(-4));
  char buf[8];
  EXPECT_EQ(in.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "tail");
  // 2 GiB is 2147483648, the first offset that no longer fits a signed 32-bit integer.
  ASSERT_TRUE(in.SeekFromBegin(int64_t{2} << 30));
  EXPECT_EQ(in.GetPosition(), int64_t{2} << 30);
  EXPECT_EQ(in.ReadByte(), 0);  // a hole reads as zero
  EXPECT_EQ(in.GetPosition(), (int64_t{2} << 30) + 1);
}

TEST(FileStreamTest, UsableThroughTheInterface) {
  test::TempDir dir;
  std::unique_ptr<ZNFileStreamBase> s = std::make_unique<ZNFileOutputStream>(dir / "f", true);
  EXPECT_TRUE(s->Write("abc", 3));
  EXPECT_EQ(s->GetSize(), 3);
  s.reset();  // closes through the virtual destructor
  EXPECT_EQ(ReadFileToString(dir / "f"), "abc");
}

}  // namespace
}  // namespace oryx
