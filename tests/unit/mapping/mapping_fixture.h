// A temporary object-mapping directory for the model tests: files are
// written as UTF-8 (the loader converts them to GBK).
#ifndef ORYX_TESTS_MAPPING_MAPPING_FIXTURE_H_
#define ORYX_TESTS_MAPPING_MAPPING_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "oryxlib/data/mapping/object_mapping.h"
#include "tests/unit/mapping/gbk.h"

namespace oryx::test {

class MappingDir {
 public:
  MappingDir() {
    char tmpl[] = "/tmp/oryx-mapping-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~MappingDir() { std::filesystem::remove_all(dir_); }
  MappingDir(const MappingDir&) = delete;
  MappingDir& operator=(const MappingDir&) = delete;

  const std::string& path() const { return dir_; }
  // Writes a file; `name` is UTF-8 (the file system's names).
  void Write(const std::string& name, const std::string& utf8) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << utf8;
  }
  void WriteAll(const std::map<std::string, std::string>& files) {
    for (const auto& f : files) Write(f.first, f.second);
  }

 private:
  std::string dir_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_MAPPING_MAPPING_FIXTURE_H_
