// The file list's markers by MIME type: from a MIME database file, from the
// core's built-in table when there is none, and from the system's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/sitepack/icon_cache.h"

namespace oryx::sitepack {
namespace {

using C = ShellIconCache;

class IconCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sitepack-icons-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* name : {"a.PNG", "b.html", "c.js", "d.tar.gz", "e.xyz", "run", "g.exe", "h.json", "plain", "k.zip"})
      std::ofstream(dir_ + "/" + name) << "x";
    chmod((dir_ + "/run").c_str(), 0755);
    mkdir((dir_ + "/sub.png").c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Database(const std::string& text) {
    const std::string path = dir_ + "/mime.types";
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(IconCacheTest, MarkersFollowTheDatabasesTypes) {
  // A database that calls .js text and .xyz an archive: its word holds.
  const C fixture(Database("# comment\nimage/png png\ntext/plain js   # trailing\napplication/x-tar xyz\n"
                           "application/gzip gz\n\nimage/x-icon\nIMAGE/X-Other JSON\n"));
  const C fallback("/nonexistent/mime.types");
  struct Case {
    const char* name;
    char32_t from_fixture, from_builtin;
  } cases[] = {
      {"a.PNG", C::kImage, C::kImage},          // extensions are compared in lower case
      {"b.html", C::kOther, C::kText},          // the fixture has no html
      {"c.js", C::kText, C::kProgram},
      {"d.tar.gz", C::kArchive, C::kOther},     // the built-in table has no gz
      {"k.zip", C::kOther, C::kArchive},
      {"e.xyz", C::kArchive, C::kOther},
      {"h.json", C::kImage, C::kText},          // types are compared in lower case too
      {"run", C::kProgram, C::kProgram},        // no type, executable
      {"plain", C::kOther, C::kOther},
      {"sub.png", C::kFolder, C::kFolder},      // a directory whatever its name
      {"missing.png", C::kOther, C::kOther},    // no such file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fixture.IconForFile(dir_ + "/" + c.name), c.from_fixture) << c.name;
    EXPECT_EQ(fallback.IconForFile(dir_ + "/" + c.name), c.from_builtin) << c.name;
  }
}

TEST(IconForType, KindsOfTypes) {
  struct Case {
    const char* type;
    char32_t marker;
  } cases[] = {
      {"image/svg+xml", C::kImage},          {"text/css", C::kText},
      {"application/xhtml+xml", C::kText},   {"text/javascript", C::kProgram},
      {"application/x-sh", C::kProgram},     {"application/x-msdos-program", C::kProgram},
      {"application/zip", C::kArchive},      {"application/java-archive", C::kArchive},
      {"application/pdf", C::kOther},        {"video/mp4", C::kOther},
      {"", C::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(C::IconForType(c.type), c.marker) << c.type;
}

TEST_F(IconCacheTest, TheSystemDatabase) {
  if (access(C::kSystemDatabase, R_OK) != 0) GTEST_SKIP() << "no " << C::kSystemDatabase << " (package media-types)";
  const C system;
  EXPECT_EQ(system.TypeOf("x/a.PNG"), "image/png");
  EXPECT_EQ(system.IconForFile(dir_ + "/g.exe"), C::kProgram);
  EXPECT_EQ(system.IconForFile(dir_ + "/b.html"), C::kText);
  EXPECT_EQ(system.IconForFile(dir_ + "/d.tar.gz"), C::kArchive);
}

}  // namespace
}  // namespace oryx::sitepack
