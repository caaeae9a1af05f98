// CoreLibraryHolder: images loaded from memory leave nothing on disk and
// never load a file planted under their name.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "binding/core_library_holder.h"
#include "tests/unit/binding/test_files.h"

namespace oryx::binding {
namespace {

using binding_test::Listing;
using binding_test::ReadFile;

// The name handed to LoadFromBytes. It shows up in the memfd's link target, and it is also the
// name under which a decoy is planted.
const char kTempName[] = "OryxCore.1.7.42.2.dll";

// A fresh TMPDIR for the test, restored afterwards.
class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/oryx-holder-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp_ = dir;
    const char* old = getenv("TMPDIR");
    // Kept apart from the text so that TearDown can tell an unset TMPDIR from an empty one. The
    // old value is copied before setenv, which may invalidate the pointer from getenv.
    had_tmpdir_ = old != nullptr;
    if (old) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    // rmdir removes only empty directories, so the files have to go first.
    for (const std::string& n : Listing(tmp_)) unlink((tmp_ + "/" + n).c_str());
    rmdir(tmp_.c_str());
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // The image is read once, on first use, and shared by all tests of the fixture.
  static const std::string& CoreImage() {
    static const std::string image = ReadFile(ORYX_STRIPPED_CORE);
    return image;
  }

  std::string tmp_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(HolderTest, AnImageInMemoryLoadsFromAMemfdAndTouchesNoDirectory) {
  CoreLibraryHolder h;
  ASSERT_TRUE(h.LoadFromBytes(kTempName, CoreImage().data(), CoreImage().size())) << h.error();
  EXPECT_EQ(h.mode(), CoreLibraryHolder::kFromBytes);
  // rfind with position 0 is a prefix test: it can match only at the start.
  EXPECT_EQ(h.path().rfind("/proc/self/fd/", 0), 0u) << h.path();
  EXPECT_NE(h.GetProcAddress("GetNewInf"), nullptr);
  EXPECT_NE(h.GetProcAddress("oryx_httpserverCreate"), nullptr);
  EXPECT_TRUE(Listing(tmp_).empty());
  char target[256] = {};
  // readlink writes no terminator; passing one byte less than the zeroed buffer leaves one in
  // place.
  ASSERT_GT(readlink(h.path().c_str(), target, sizeof target - 1), 0);
  // Only the start is compared, since the kernel appends a suffix to the link target of a memfd.
  EXPECT_EQ(std::string(target).rfind(std::string("/memfd:") + kTempName, 0), 0u) << target;
}

TEST_F(HolderTest, WithoutMemfdAPrivateDirectoryIsUsedAndRemoved) {
  // A library planted under the temporary name: never loaded, never changed.
  const std::string planted = tmp_ + "/" + kTempName;
  const std::string planted_bytes = ReadFile(ORYX_RECORDING_CORE);
  {
    std::ofstream out(planted, std::ios::binary);
    out << planted_bytes;
  }
  CoreLibraryHolder h;
  // Forces the route through a real file, the one on which a name clash in TMPDIR could matter.
  h.set_use_memfd(false);
  ASSERT_TRUE(h.LoadFromBytes(kTempName, CoreImage().data(), CoreImage().size())) << h.error();
  EXPECT_NE(h.GetProcAddress("oryx_httpserverCreate"), nullptr);  // the real core, not the planted one
  // The private directory must be gone too, so the planted file is the only entry left.
  EXPECT_EQ(Listing(tmp_), std::set<std::string>{kTempName});
  EXPECT_TRUE(ReadFile(planted) == planted_bytes);
  EXPECT_EQ(access(h.path().c_str(), F_OK), -1);  // the file it was loaded from is gone
}

TEST_F(HolderTest, ImagesThatCannotLoadFailAndLeaveNothing) {
  const std::string junk(8192, 'x');
  // Both routes have to fail alike, with an error text and no leftovers. A size of 0 is refused as
  // well, even though the pointer is valid.
  for (bool memfd : {true, false}) {
    SCOPED_TRACE(memfd);
    CoreLibraryHolder h;
    h.set_use_memfd(memfd);
    EXPECT_FALSE(h.LoadFromBytes(kTempName, junk.data(), junk.size()));
    EXPECT_FALSE(h.error().empty());
    EXPECT_FALSE(h.loaded());
    EXPECT_FALSE(h.LoadFromBytes(kTempName, junk.data(), 0));
    EXPECT_TRUE(Listing(tmp_).empty());
  }
}

TEST_F(HolderTest, LoadFromPathAndUnload) {
  CoreLibraryHolder h;
  // Unload reports whether there was something to let go of, so it is false here and again after
  // the successful unload at the end.
  EXPECT_FALSE(h.Unload());
  EXPECT_FALSE(h.LoadFromPath(tmp_ + "/missing.so"));
  // A failed load leaves the holder empty, and lookups then give null.
  EXPECT_EQ(h.GetProcAddress("GetNewInf"), nullptr);
  ASSERT_TRUE(h.LoadFromPath(ORYX_RECORDING_CORE)) << h.error();
  EXPECT_EQ(h.mode(), CoreLibraryHolder::kFromPath);
  EXPECT_EQ(h.path(), ORYX_RECORDING_CORE);
  EXPECT_NE(h.GetProcAddress("GetNewInf"), nullptr);
  // A second load lets go of the first library.
  ASSERT_TRUE(h.LoadFromBytes(kTempName, CoreImage().data(), CoreImage().size())) << h.error();
  EXPECT_EQ(h.mode(), CoreLibraryHolder::kFromBytes);
  EXPECT_TRUE(h.Unload());
  EXPECT_EQ(h.mode(), CoreLibraryHolder::kNothing);
  EXPECT_EQ(h.GetProcAddress("GetNewInf"), nullptr);
  EXPECT_FALSE(h.Unload());
}

}  // namespace
}  // namespace oryx::binding
