// Small file helpers of the binding tests.
#ifndef ORYX_TESTS_UNIT_BINDING_TEST_FILES_H_
#define ORYX_TESTS_UNIT_BINDING_TEST_FILES_H_

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace binding_test {

// Reads, writes and lists files for the tests without reporting errors: a file that cannot be
// opened reads as an empty string, and a directory that cannot be opened lists as an empty set.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the mode changes. The separate chmod applies the mode regardless of the umask and to a file
  // that already existed.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  chmod(path.c_str(), mode);
}

// The names in a directory, without "." and "..".
inline std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

}  // namespace binding_test

#endif  // ORYX_TESTS_UNIT_BINDING_TEST_FILES_H_
