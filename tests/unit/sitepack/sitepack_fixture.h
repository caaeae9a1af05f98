// sitepack's tests: the core library bound the way the tools bind it, a
// check that every runtime block came back, and sites on disk with Chinese
// names, removed with the test.
#ifndef ORYX_TESTS_UNIT_SITEPACK_SITEPACK_FIXTURE_H_
#define ORYX_TESTS_UNIT_SITEPACK_SITEPACK_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "runtime/host_heap.h"
#include "tests/unit/site_pack/site_dir.h"
#include "tools/common/core_calls.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::sitepack::test {

inline std::string G(const std::string& utf8) { return ui::Utf8ToGbk(utf8); }
inline std::string U(const std::string& gbk) { return ui::GbkToUtf8(gbk); }

// A site "网站" with the usual content: config.conf with the default
// directories, web/index.html, web/css/site.css, web/images/图.png,
// web/a.log, web/旧/old.txt, temp/, log/, module/.
class SiteDir : public oryx::test::SiteDir {
 public:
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
