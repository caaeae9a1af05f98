/*
 * Checks DeskApp and the script calls that reach it. The tests cover how its directories are
 * written and found, and how Start registers them where another process can see them.
 * DispatchScriptCall is then driven with right and wrong names and argument counts, and its effect
 * is read from the result value and the DeskPage it fills. The app and the control centres are
 * given the same ns_, without which they would not meet in the same registry.
 */
#include "oryxdesk/desk_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "oryxdesk/script_dispatch.h"
#include "oryxdesk/script_json.h"
#include "tests/unit/config/shm_namespace.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace desk {
namespace {

class DeskAppTest : public test::ShmTest {
 protected:
  test::TempDir app_dir_;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Paths are built by appending to the directory, so "//./" at the end must shrink to one slash.
TEST_F(DeskAppTest, KeepsTheDirectoryWithATrailingSlash) {
  DeskApp app(app_dir_.path() + "//./", ns_);
  EXPECT_EQ(app.app_directory(), app_dir_.path() + "/");
  EXPECT_EQ(app.AppPath("config/history.dat"), app_dir_.path() + "/config/history.dat");
  EXPECT_EQ(DeskApp::ProgramDirectory().back(), '/');
}

// Where the program's files are: beside it in a build tree, in
// ../share/oryx when installed, and beside it when neither holds the UI
// archive (its own error then names that place).
TEST(DeskFilesDirectoryTest, BuildTreeThenInstalledLayout) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made below the temporary prefix
    // The archive oryx.bin decides, not the directory: share/oryx holding just a config file still
    // gives "bin/". With the archive in both places the program's own directory wins.
    const char* want;                // relative to the prefix
  } cases[] = {
      {"build tree", {"bin/oryx.bin"}, "bin/"},
      {"installed", {"share/oryx/oryx.bin"}, "share/oryx/"},
      {"both: the program's own", {"bin/oryx.bin", "share/oryx/oryx.bin"}, "bin/"},
      {"share/oryx without the archive", {"share/oryx/config/config-tpl.json"}, "bin/"},
      {"nothing", {}, "bin/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir prefix;
    ::mkdir((prefix / "bin").c_str(), 0700);
    for (const std::string& file : c.files) {
      std::string dir = prefix / file;
      // Cuts the file name off to get the directory to create: "<prefix>/share/oryx/oryx.bin"
      // becomes "<prefix>/share/oryx".
      dir.resize(dir.rfind('/'));
      ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && touch '" + (prefix / file) + "'").c_str()), 0);
    }
    EXPECT_EQ(DeskApp::FilesDirectory(prefix / "bin/"), prefix / c.want);
  }
}

TEST_F(DeskAppTest, StartRegistersTheProgramOnceForOtherProcesses) {
  DeskApp app(app_dir_.path(), ns_);
  const std::string dir = app_dir_.path() + "/";
  EXPECT_FALSE(app.started());
  EXPECT_TRUE(app.Start());
  EXPECT_TRUE(app.started());
  EXPECT_FALSE(app.Start()) << "the steps run once";
  EXPECT_TRUE(app.project_link().IsRegistered());

  // Another process finds the program's directory running as "server"
  // and its editor directory as "tpl".
  const pid_t child = fork();
  if (child == 0) {
    VControlCenter other(ns_);
    const bool server = Contains(other.ListProjects("server"), dir);
    const bool tpl = other.ListProjects("tpl") == std::vector<std::string>{dir + "editor/"};
    // The exit code carries the answer, because a failed expectation in the child would not reach
    // the parent's results. _exit skips the exit handlers that the child inherited.
    _exit(server && tpl ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning just after a normal exit, so that is tested first, and a crashed
  // child counts as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  VControlCenter centre(ns_);
  const std::vector<std::string> servers = centre.ListProjects("server");
  // Counts the entries, because a mere search would not notice a second one added by the repeated
  // Start.
  EXPECT_EQ(std::count(servers.begin(), servers.end(), dir), 1) << "registered once";
}

TEST_F(DeskAppTest, DispatchByExactNameAndArgumentCount) {
  DeskApp app(app_dir_.path(), ns_);
  DeskPage page;
  // Argument counts in the order of ScriptFunctionNames. A new function needs its number at the
  // same position here. The size check below catches a missing entry but not a swapped one.
  const size_t counts[] = {1, 1, 3, 1, 0, 0, 1, 2, 0, 1, 0, 2, 1, 1};
  const std::vector<std::string> names = ScriptFunctionNames();
  ASSERT_EQ(names.size(), std::size(counts));
  for (size_t i = 0; i < names.size(); ++i) {
    // Every function takes undefined arguments without harm.
    for (size_t count = 0; count <= 3; ++count) {
      // Set anew for each call, to show that a refused call leaves the result as it was.
      ScriptValue result = ScriptValue::Text("untouched");
      const bool handled = DispatchScriptCall(app, page, names[i], std::vector<ScriptValue>(count), &result);
      EXPECT_EQ(handled, count == counts[i]) << names[i] << " with " << count;
      if (!handled) {
        EXPECT_EQ(result, ScriptValue::Text("untouched")) << names[i];
      }
    }
  }
  const char* const unknown[] = {"App_path", "APP_PATH", "app_path ", " app_path", "app-path", "", "apppath"};
  for (const char* name : unknown) {
    ScriptValue result;
    EXPECT_FALSE(DispatchScriptCall(app, page, name, {}, &result)) << name;
  }
  ScriptValue result;
  // The length is given because the constructor would otherwise stop at the zero byte and yield
  // the valid name of 8 characters.
  EXPECT_FALSE(DispatchScriptCall(app, page, std::string("app_path\0", 9), {}, &result)) << "length counts";
  ASSERT_TRUE(DispatchScriptCall(app, page, "app_path", {}, &result));
  EXPECT_EQ(result, ScriptValue::Text(app_dir_.path() + "/"));
}

TEST_F(DeskAppTest, SetupWebsiteStoresTheTextsInGbk) {
  DeskApp app(app_dir_.path(), ns_);
  DeskPage page;
  ScriptValue result;
  // Script texts are UTF-8 and the page keeps GBK, so 首 shrinks from three bytes to the two bytes
  // CA D7. The ASCII part of the path stays the same.
  ASSERT_TRUE(DispatchScriptCall(app, page, "setup_website",
                                 {ScriptValue::Text("首"), ScriptValue::Text("/srv/站"), ScriptValue::Text("英文")},
                                 &result));
  EXPECT_EQ(result, ScriptValue::Bool(true));
  EXPECT_EQ(page.setup_first_text, "\xCA\xD7");
  EXPECT_EQ(page.site_root, "/srv/\xD5\xBE");
  EXPECT_EQ(page.site_language, "\xD3\xA2\xCE\xC4");
  // Called again on the same page to show that old values are overwritten. Null becomes an empty
  // text and does not leave the former site root in place.
  ASSERT_TRUE(DispatchScriptCall(app, page, "setup_website", {ScriptValue::Int(1), ScriptValue::Null(), ScriptValue()},
                                 &result));
  EXPECT_EQ(page.setup_first_text, "1") << "a value's text form";
  EXPECT_EQ(page.site_root, "") << "replaced";
}

}  // namespace
}  // namespace desk
}  // namespace oryx
