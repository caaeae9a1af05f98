// A scratch directory for one test, removed with everything below it
// (links not followed) when the test ends.
#ifndef ORYX_TESTS_UNIT_UTIL_TEMP_DIR_H_
#define ORYX_TESTS_UNIT_UTIL_TEMP_DIR_H_

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace oryx {
namespace test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/oryx-util-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~TempDir() {
    if (!path_.empty())
      ::nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path without a trailing "/".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static int Remove(const char* p, const struct stat*, int, struct FTW*) {
    ::remove(p);
    return 0;
  }
  std::string path_;
};

}  // namespace test
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_UTIL_TEMP_DIR_H_
