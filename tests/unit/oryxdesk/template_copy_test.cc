/*
 * Exercises the copy that fills a site directory from a template, using real files in a temporary
 * directory. The fixture builds one template tree and an empty target, and the tests compare
 * Snapshot maps of the trees. The copy notes what it creates in a CopyJournal, and Undo uses these
 * notes to take it back. The rule behind the tests is that whatever already stands in the target
 * is neither replaced nor written through.
 */
#include "oryxdesk/template_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace desk {
namespace {

namespace fs = std::filesystem;

// Every entry below `dir`: relative path -> "dir", "link:<target>" or the
// file's bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    // Links must be asked for first, because is_directory follows them: "www", which points to
    // "web", would otherwise show as "dir". The iterator does not descend into linked directories
    // by default.
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, so the file is flushed and closed when the statement ends.
  std::ofstream(path, std::ios::binary) << bytes;
}

class TemplateCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A template with nested directories, a Chinese name, an executable
    // file and a link.
    Write(source() + "/\xE9\x85\x8D\xE7\xBD\xAE.conf", "conf");  // 配置.conf
    Write(source() + "/web/index.html", "index");
    Write(source() + "/web/css/site.css", "css");
    Write(source() + "/bin/run.sh", "#!/bin/sh\n");
    // Snapshot does not record permissions, so the first test compares this mode on its own.
    fs::permissions(source() + "/bin/run.sh", fs::perms(0750));
    // The link text is relative and resolves from the link's own directory. A faithful copy holds
    // the same text, so its link leads to the copied "web" and not back into the template.
    fs::create_directory_symlink("web", source() + "/www");
    fs::create_directories(target());
  }
  std::string source() const { return dir_ / "template"; }
  std::string target() const { return dir_ / "site"; }

  test::TempDir dir_;
};

TEST_F(TemplateCopyTest, CopiesTheWholeTree) {
  CopyJournal journal;
  // GBK name of the target: "站" in "/site/站" (D5 BE).
  fs::create_directories(target() + "/\xE7\xAB\x99");
  // The target is passed with a GBK name but lies on disk under its UTF-8 name, so the copy must
  // convert the path before using it.
  ASSERT_TRUE(CopyTreeWithoutReplacing(source(), target() + "/\xD5\xBE", &journal));
  EXPECT_EQ(Snapshot(target() + "/\xE7\xAB\x99"), Snapshot(source()));
  EXPECT_EQ(fs::status(target() + "/\xE7\xAB\x99/bin/run.sh").permissions() & fs::perms::all, fs::perms(0750));
  // The target directory existed beforehand and is not counted. The three directories are web,
  // web/css and bin.
  EXPECT_EQ(journal.size(), 8u) << "4 files, 3 directories, 1 link";
}

TEST_F(TemplateCopyTest, ExistingDirectoriesAreEnteredAndKept) {
  Write(target() + "/web/mine.html", "mine");
  Write(target() + "/notes.txt", "notes");
  CopyJournal journal;
  ASSERT_TRUE(CopyTreeWithoutReplacing(source(), target(), &journal));
  EXPECT_EQ(Snapshot(target())["web/mine.html"], "mine");
  EXPECT_EQ(Snapshot(target())["web/index.html"], "index");
  // "web" was there before the copy, so it must survive the undo, while "web/css" and "bin" go.
  journal.Undo();
  EXPECT_EQ(Snapshot(target()), (std::map<std::string, std::string>{
                                    {"notes.txt", "notes"}, {"web", "dir"}, {"web/mine.html", "mine"}}))
      << "undo takes back the copy and only the copy";
}

TEST_F(TemplateCopyTest, NothingThereIsReplacedOrWrittenThrough) {
  const struct {
    const char* name;
    // Puts the obstacle into the target; "outside" is a place beside it that a link can lead to.
    void (*prepare)(const std::string& target, const std::string& outside);
  } cases[] = {
      {"a file of the same name, deep down",
       [](const std::string& t, const std::string&) { Write(t + "/web/css/site.css", "user's"); }},
      {"a file where the template has a directory",
       [](const std::string& t, const std::string&) { Write(t + "/web", "user's"); }},
      {"a directory where the template has a file",
       [](const std::string& t, const std::string&) { fs::create_directories(t + "/bin/run.sh"); }},
      {"a link where the template has a directory",
       [](const std::string& t, const std::string& outside) {
         fs::create_directories(outside);
         fs::create_directory_symlink(outside, t + "/web");
       }},
      {"a dangling link where the template has a file",
       [](const std::string& t, const std::string& outside) {
         fs::create_directories(t + "/bin");
         fs::create_symlink(outside + "/made.sh", t + "/bin/run.sh");
       }},
      {"a link of the same name",
       [](const std::string& t, const std::string&) { fs::create_directory_symlink("elsewhere", t + "/www"); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(target());
    // A case may leave this directory behind, which would blur the checks on the next one.
    fs::remove_all(dir_ / "outside");
    fs::create_directories(target());
    c.prepare(target(), dir_ / "outside");
    // Taken after the obstacle is in place, so the user's entry belongs to the state that must
    // come back.
    const auto before = Snapshot(target());
    CopyJournal journal;
    EXPECT_FALSE(CopyTreeWithoutReplacing(source(), target(), &journal)) << c.name;
    // The copy may have created other entries before it met the obstacle. It does not have to
    // clean up by itself; the caller does so through the journal.
    journal.Undo();
    EXPECT_EQ(Snapshot(target()), before) << c.name;
    // These two files would appear if the copy followed a link: web/index.html through the linked
    // directory, bin/run.sh through the dangling link.
    EXPECT_FALSE(fs::exists(dir_ / "outside/index.html")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "outside/made.sh")) << c.name;
  }
}

TEST_F(TemplateCopyTest, ATargetInsideTheSourceIsRefused) {
  fs::create_directories(source() + "/web/new");
  CopyJournal journal;
  // Copying into the source's own subtree could make the walk meet its own output again and again.
  EXPECT_FALSE(CopyTreeWithoutReplacing(source(), source() + "/web/new", &journal));
  EXPECT_FALSE(CopyTreeWithoutReplacing(source(), source(), &journal));
  // The refusal must come before the first entry is created, so there is nothing to undo.
  EXPECT_EQ(journal.size(), 0u);
}

TEST_F(TemplateCopyTest, AMissingTemplateCopiesNothing) {
  CopyJournal journal;
  // A missing source counts as success, so a caller that needs the template must check for it
  // beforehand.
  EXPECT_TRUE(CopyTreeWithoutReplacing(dir_ / "missing", target(), &journal));
  EXPECT_TRUE(Snapshot(target()).empty());
}

}  // namespace
}  // namespace desk
}  // namespace oryx
