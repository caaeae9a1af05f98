// A site directory for the tests: "<tmp>/网站" with files written by their
// UTF-8 names, removed with the object.
#ifndef ORYX_TESTS_UNIT_SITE_PACK_SITE_DIR_H_
#define ORYX_TESTS_UNIT_SITE_PACK_SITE_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "oryxlib/core/util/charset.h"

namespace oryx::test {

class SiteDir {
 public:
  SiteDir() {
    char tmpl[] = "/tmp/site-test-XXXXXX";
    base_ = mkdtemp(tmpl);
    root_ = base_ + "/网站";
    std::filesystem::create_directories(root_);
  }
  ~SiteDir() { std::filesystem::remove_all(base_); }
  SiteDir(const SiteDir&) = delete;
  SiteDir& operator=(const SiteDir&) = delete;

  void Write(const std::string& rel, const std::string& bytes) {
    const std::string path = root_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Dir(const std::string& rel) { std::filesystem::create_directories(root_ + "/" + rel); }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + rel).c_str()), 0);
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(root_ + "/" + rel); }

  const std::string& base() const { return base_; }
  // The root as the engine names it (GBK), with a trailing "/".
  std::string root() const { return ConvertCharset(root_, "UTF-8", "GBK") + "/"; }
  // The root on disk (UTF-8), without the trailing "/".
  const std::string& fs_root() const { return root_; }

 private:
  std::string base_;
  std::string root_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_UNIT_SITE_PACK_SITE_DIR_H_
