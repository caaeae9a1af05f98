// A fresh temporary directory per test for the configuration store and
// MIME map tests, removed with everything in it afterwards.
#ifndef ORYX_TESTS_CONFIG_STORE_TEST_DIR_H_
#define ORYX_TESTS_CONFIG_STORE_TEST_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace oryx::test {

class StoreDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "oryx-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes `bytes` to dir/name (parents made) and returns the full path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = std::filesystem::path(dir_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    EXPECT_TRUE(out.good()) << p;
    return p.string();
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_CONFIG_STORE_TEST_DIR_H_
