// sitepack's tests: the core library bound the way the tools bind it, a
// check that every runtime block came back, and sites on disk with Chinese
// names, removed with the test.
#ifndef ORYX_TESTS_UNIT_SITEPACK_SITEPACK_FIXTURE_H_
#define ORYX_TESTS_UNIT_SITEPACK_SITEPACK_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/host_heap.h"
#include "tools/common/core_calls.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::sitepack::test {

inline std::string G(const std::string& utf8) { return ui::Utf8ToGbk(utf8); }
inline std::string U(const std::string& gbk) { return ui::GbkToUtf8(gbk); }

// A site "网站" in a directory of its own: config.conf with the default
// directories, a web root with files, and the temporary, log and module
// directories.
class SiteDir {
 public:
  SiteDir() {
    char tmpl[] = "/tmp/sitepack-test-XXXXXX";
    base_ = mkdtemp(tmpl);
    root_ = base_ + "/网站";
    std::filesystem::create_directories(root_);
  }
  ~SiteDir() { std::filesystem::remove_all(base_); }
  void Write(const std::string& rel, const std::string& bytes) {
    const std::string path = root_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Dir(const std::string& rel) { std::filesystem::create_directories(root_ + "/" + rel); }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(root_ + "/" + rel); }
  // A usual site: web/index.html, web/css/site.css, web/images/图.png,
  // web/a.log, web/旧/old.txt, temp/, log/, module/.
  void Populate() {
    Write("config.conf", "web: ./web\ntemp: ./temp\nlog: ./log\nconf: ./conf\nmodule: ./module\n");
    Write("web/index.html", "hi");
    Write("web/css/site.css", "c");
    Write("web/images/图.png", "p");
    Write("web/a.log", "l");
    Write("web/旧/old.txt", "o");
    Write("temp/upload.tmp", "t");
    Write("log/常规日志.log", "g");
    Dir("module");
  }
  const std::string& base() const { return base_; }
  // The root as the engine names it (GBK), with a trailing "/".
  std::string root() const { return G(root_) + "/"; }
  std::string fs_root() const { return root_; }

 private:
  std::string base_;
  std::string root_;
};

class SitepackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(tools::BindCore(&error)) << error;
    live_before_ = rt::LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(rt::LiveBlocks(), live_before_) << "runtime blocks leaked"; }

 private:
  size_t live_before_ = 0;
};

}  // namespace oryx::sitepack::test

#endif  // ORYX_TESTS_UNIT_SITEPACK_SITEPACK_FIXTURE_H_
