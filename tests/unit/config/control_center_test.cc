/*
 * Runs the project registry against real shared memory and checks both what the calls return and
 * the JSON text left in the centre block. The fixture keeps that block open, while its helpers map
 * it separately to read it or to plant text in it. Child processes play the other programs: they
 * register projects, die or hold the lock, and a centre in the test process has to notice. Server
 * records last only while their project's mutex is held, whereas template and app records stay
 * without such a check.
 */
#include "oryxlib/config/control_center.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/config/shm_namespace.h"

namespace oryx {
namespace {

using test::Holder;
using Projects = std::vector<std::string>;

class ControlCenterTest : public test::ShmTest {
 protected:
  // Holds the centre block for the whole test, so texts written into it
  // stay while no centre is open.
  void SetUp() override {
    keeper_.SetName(VControlCenter::kCenterName);
    keeper_.SetSize(VControlCenter::kCenterSize);
    ASSERT_TRUE(keeper_.Open());
  }
  void TearDown() override { keeper_.Close(); }

  // The centre block's raw bytes as another process would read them.
  std::string Block() {
    VSharedMemory m(ns_);
    m.SetName(VControlCenter::kCenterName);
    m.SetSize(VControlCenter::kCenterSize);
    // This text equals no expected block, so a failed open appears as a plain mismatch in the
    // calling test.
    if (!m.Open()) return "<cannot open>";
    return std::string(m.Buffer(), VControlCenter::kCenterSize);
  }
  // Stops at the first zero byte, which leaves out the unused rest of the block; Block is for
  // tests that also check that rest.
  std::string BlockText() { return Block().c_str(); }
  void WriteBlock(const std::string& text) {
    VSharedMemory m(ns_);
    m.SetName(VControlCenter::kCenterName);
    m.SetSize(VControlCenter::kCenterSize);
    ASSERT_TRUE(m.Open());
    ASSERT_TRUE(m.Write(text.data(), static_cast<uint32_t>(text.size())));
  }

  // ns_ comes from the base class, which is constructed first, so it is ready when this
  // initializer uses it.
  VSharedMemory keeper_{ns_};
};

TEST_F(ControlCenterTest, FirstRegistrationOnAnEmptyCentre) {
  VControlCenter centre(ns_);
  EXPECT_TRUE(centre.ListProjects("server").empty());
  EXPECT_TRUE(centre.Refresh());
  EXPECT_EQ(Block(), std::string(VControlCenter::kCenterSize, '\0')) << "a refresh of nothing writes nothing";

  ASSERT_TRUE(centre.Register("/srv/a/", "server"));
  const std::string expected = "[{\"project\":\"/srv/a/\",\"type\":\"server\"}]\r\n";
  // The whole block is compared, so the bytes behind the text must be zero as well.
  EXPECT_EQ(Block(), expected + std::string(VControlCenter::kCenterSize - expected.size(), '\0'));
  EXPECT_EQ(centre.ListProjects("server"), Projects{"/srv/a/"});
  EXPECT_EQ(centre.ListProjects(""), Projects{"/srv/a/"});
  EXPECT_TRUE(centre.ListProjects("tpl").empty());
  EXPECT_TRUE(centre.IsRunning("/srv/a/", true)) << "our own project";
}

TEST_F(ControlCenterTest, RegisteringTwiceWritesOnce) {
  VControlCenter centre(ns_);
  ASSERT_TRUE(centre.Register("/srv/a/", "app"));
  // MARK behind the list does not disturb reading, but a rewritten list would not contain it. If
  // it is still there after a Register, nothing was written.
  const std::string marked = "[{\"project\":\"/srv/a/\",\"type\":\"app\"}]\r\nMARK";
  WriteBlock(marked);
  ASSERT_TRUE(centre.Register("/srv/a/", "app")) << "our own project";
  EXPECT_EQ(BlockText(), marked) << "not written again";
  // Another process finds the same record (after formatting) and writes
  // nothing either.
  VControlCenter other(ns_);
  // The backslashes become slashes before the comparison with existing records; otherwise this
  // would count as a new project and be written.
  ASSERT_TRUE(other.Register("\\srv\\a\\", "app"));
  EXPECT_EQ(BlockText(), marked) << "not written again";
}

TEST_F(ControlCenterTest, ProjectsOfOtherProcessesAndTheirDeath) {
  VControlCenter centre(ns_);  // holds the centre while the others come and go
  // The child's centre and link are static so that they outlive the lambda: the project stays
  // registered and its mutex held until the child is killed.
  Holder master([&] {
    static VControlCenter child_centre(ns_);
    static VProjectLink link("/srv/k/", &child_centre);
    return link.Register() && link.IsRegistered();
  });
  ASSERT_TRUE(master.ok());
  EXPECT_EQ(centre.ListProjects("server"), Projects{"/srv/k/"});
  EXPECT_TRUE(centre.IsRunning("/srv/k/", true));
  EXPECT_FALSE(centre.Unregister("/srv/other/"));

  // The child gets no chance to unregister, so its record is still in the block and only a check
  // of its mutex can tell that it is dead.
  master.Kill();
  // Another process sees the project gone, and the list is written back.
  Holder lister([&] {
    VControlCenter other(ns_);
    return other.ListProjects("server").empty();
  });
  EXPECT_TRUE(lister.ok());
  // The lister only asked for a list, yet the block has changed: listing drops dead records and
  // stores the result.
  EXPECT_EQ(BlockText(), "[]\r\n");
  EXPECT_TRUE(centre.ListProjects("server").empty());
  EXPECT_FALSE(centre.IsRunning("/srv/k/", true));
}

// Two dead records side by side catch a loop that skips the next record after removing one. The
// orphan shows that an existing block is not enough to count as alive.
TEST_F(ControlCenterTest, RefreshDropsEveryDeadServerRecord) {
  // Two dead records in a row, a template record, one whose block exists
  // but whose mutex nobody holds, and a live one held by a child.
  VSharedMemory orphan_block(ns_);
  orphan_block.SetName(ProjectBlockName("/srv/orphan/"));
  orphan_block.SetSize(VControlCenter::kProjectBlockSize);
  ASSERT_TRUE(orphan_block.Open());
  Holder live([&] {
    static VControlCenter child_centre(ns_);
    static VProjectLink link("/srv/live/", &child_centre);
    return link.Register();
  });
  ASSERT_TRUE(live.ok());

  WriteBlock(
      "[{\"project\":\"/srv/dead1/\",\"type\":\"server\"},{\"project\":\"/srv/dead2/\",\"type\":\"server\"},"
      "{\"project\":\"/app/editor/\",\"type\":\"tpl\"},{\"project\":\"/srv/orphan/\",\"type\":\"server\"},"
      "{\"project\":\"/srv/live/\",\"type\":\"server\"}]\r\n");
  VControlCenter centre(ns_);
  // The extra parentheses are needed: the comma inside the braces would otherwise split the
  // macro's arguments.
  EXPECT_EQ(centre.ListProjects(""), (Projects{"/app/editor/", "/srv/live/"}));
  // The live server record gains "stat":0 from the check, while the template record is written
  // back unchanged.
  EXPECT_EQ(BlockText(),
            "[{\"project\":\"/app/editor/\",\"type\":\"tpl\"},"
            "{\"project\":\"/srv/live/\",\"stat\":0,\"type\":\"server\"}]\r\n");
  EXPECT_EQ(centre.GetTemplateProject(), "/app/editor/");
}

TEST_F(ControlCenterTest, TemplateProject) {
  VControlCenter centre(ns_);
  EXPECT_EQ(centre.GetTemplateProject(), "");
  ASSERT_TRUE(centre.RegisterTemplateProject("/app/editor/"));
  ASSERT_TRUE(centre.Register("/srv/b/", "app"));
  // There is at most one template record. The new path takes over the old one's place, ahead of
  // the app record that was added in between.
  ASSERT_TRUE(centre.RegisterTemplateProject("/app2/editor/"));
  EXPECT_EQ(
      BlockText(),
      "[{\"project\":\"/app2/editor/\",\"type\":\"tpl\"},{\"project\":\"/srv/b/\",\"type\":\"app\"}]\r\n")
      << "the second template path replaces the first";

  // The template record survives refreshes, also of another process, and
  // counts as running without a probe.
  Holder other([&] {
    VControlCenter c(ns_);
    // The "./" in the path is folded before the lookup, so it matches the recorded
    // "/app2/editor/".
    return c.Refresh() && c.GetTemplateProject() == "/app2/editor/" && c.IsRunning("/app2/./editor/", false);
  });
  EXPECT_TRUE(other.ok());
  EXPECT_TRUE(centre.Refresh());
  EXPECT_EQ(centre.ListProjects("tpl"), Projects{"/app2/editor/"});
  EXPECT_TRUE(centre.Unregister("/app2/editor/"));
  EXPECT_EQ(centre.GetTemplateProject(), "");
}

TEST_F(ControlCenterTest, TextThatIsNoListReadsAsEmpty) {
  // The first text is no JSON and the second is an object instead of a list. The third is a list,
  // but none of its items is a record with a project: a number, a string and an object with only a
  // type.
  const char* texts[] = {"garbage", "{\"project\":\"/x/\"}", "[1, \"x\", {\"type\":\"server\"}]"};
  for (const char* text : texts) {
    WriteBlock(text);
    VControlCenter centre(ns_);
    ASSERT_TRUE(centre.Refresh()) << text;
    ASSERT_TRUE(centre.Register("/srv/z/", "app")) << text;
    EXPECT_EQ(centre.ListProjects("app"), Projects{"/srv/z/"}) << text;
    ASSERT_TRUE(centre.Clear());
    EXPECT_EQ(BlockText(), "[]\r\n");
  }
}

// The refused registration has to leave two things alone: the list in the block, which must not be
// cut short or emptied, and the centre's own memory of which projects it registered.
TEST_F(ControlCenterTest, ListThatDoesNotFitIsRefused) {
  VControlCenter centre(ns_);
  ASSERT_TRUE(centre.Register("/srv/small/", "app"));
  const std::string huge = "/" + std::string(70000, 'p') + "/";
  EXPECT_FALSE(centre.Register(huge, "app"));
  EXPECT_EQ(BlockText(), "[{\"project\":\"/srv/small/\",\"type\":\"app\"}]\r\n");
  EXPECT_FALSE(centre.IsRunning(huge, false)) << "a project that was not recorded is not ours";
}

// Four processes add 20 projects each. Register reads the list, changes it and writes it back, so
// all three steps need one lock; otherwise two processes could start from the same list and one
// record would be overwritten, giving fewer than 80.
TEST_F(ControlCenterTest, ConcurrentChangesAreNeverLost) {
  constexpr int kProcesses = 4, kEach = 20;
  VControlCenter centre(ns_);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      VControlCenter mine(ns_);
      bool ok = true;
      for (int j = 0; j < kEach; ++j) {
        // The call stands before "&& ok" so that it still runs after an earlier failure.
        ok = mine.Register("/p" + std::to_string(i) + "/" + std::to_string(j) + "/", "app") && ok;
      }
      // _exit ends the child at once, without running the test framework's remaining code or exit
      // handlers a second time.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All children have ended by now, yet their records count: app records do not need a living
  // process.
  EXPECT_EQ(centre.ListProjects("app").size(), static_cast<size_t>(kProcesses * kEach));
}

// The child dies while it holds the exclusive lock on the centre block. Register needs that lock,
// so it could not succeed here if the lock outlived its owner.
TEST_F(ControlCenterTest, LockOfAKilledProcessIsReleased) {
  Holder locker([&] {
    static VSharedMemory c(ns_);
    c.SetName(VControlCenter::kCenterName);
    c.SetSize(VControlCenter::kCenterSize);
    return c.Open() && c.LockExclusive();
  });
  ASSERT_TRUE(locker.ok());
  locker.Kill();
  VControlCenter centre(ns_);
  EXPECT_TRUE(centre.Register("/srv/after/", "app"));
}

TEST_F(ControlCenterTest, ProjectLinkLifecycle) {
  VControlCenter centre(ns_);
  VProjectLink empty(std::string(), &centre);
  EXPECT_FALSE(empty.Register()) << "no project";
  EXPECT_TRUE(empty.Unregister()) << "nothing to undo";

  VProjectLink link("\\srv\\m\\", &centre);
  EXPECT_EQ(link.Project(), "/srv/m/");
  EXPECT_TRUE(link.IsMaster());
  EXPECT_FALSE(link.IsRegistered());
  ASSERT_TRUE(link.Register());
  // Registering again succeeds and adds no second record, as the list below shows.
  EXPECT_TRUE(link.Register());
  EXPECT_EQ(centre.ListProjects("server"), Projects{"/srv/m/"});
  EXPECT_EQ(ProbeSharedObject(ProjectMutexName("/srv/m/"), ns_), SharedObjectState::kHeld);
  const std::string status = link.StatusJSON();
  EXPECT_NE(status.find("\"project\" : \"/srv/m/\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"stat\" : true"), std::string::npos) << status;
  EXPECT_NE(status.find("\"size\" : 131072"), std::string::npos) << status;

  // Moving to another project keeps the link registered.
  link.SetProject("/srv/n/", true);
  EXPECT_TRUE(link.IsRegistered());
  EXPECT_EQ(centre.ListProjects("server"), Projects{"/srv/n/"});
  EXPECT_EQ(ProbeSharedObject(ProjectMutexName("/srv/m/"), ns_), SharedObjectState::kAbsent);

  EXPECT_TRUE(link.Unregister());
  EXPECT_FALSE(link.IsRegistered());
  EXPECT_TRUE(centre.ListProjects("server").empty());
  EXPECT_NE(link.StatusJSON().find("\"mutex_handler\" : 0"), std::string::npos);

  // A follower link holds the block but registers nothing.
  VProjectLink follower(std::string(), &centre);
  follower.SetProject("/srv/f/", false);
  ASSERT_TRUE(follower.Register());
  EXPECT_TRUE(centre.ListProjects("").empty());
  // The follower's block exists, but with no record and no held mutex the project does not count
  // as running.
  EXPECT_FALSE(centre.IsRunning("/srv/f/", true));
}

// Both paths look the same once "-" and "_" are turned into one character for an object name. If
// the names were equal, the mutex held for "/a-b/" would keep the dead "/a_b/" alive in the list.
TEST_F(ControlCenterTest, ProjectsThatSanitiseAlikeStayApart) {
  VControlCenter centre(ns_);
  Holder master([&] {
    static VControlCenter child_centre(ns_);
    static VProjectLink link("/a-b/", &child_centre);
    return link.Register();
  });
  ASSERT_TRUE(master.ok());
  WriteBlock("[{\"project\":\"/a-b/\",\"type\":\"server\"},{\"project\":\"/a_b/\",\"type\":\"server\"}]\r\n");
  EXPECT_EQ(centre.ListProjects("server"), Projects{"/a-b/"});
}

TEST_F(ControlCenterTest, ProjectOfAnotherUserCountsAsRunning) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Holder master([&] {
    static VControlCenter child_centre(ns_);
    static VProjectLink link("/srv/u/", &child_centre);
    if (!link.Register()) return false;
    // Hand both objects to another user while they are held.
    for (const std::string& name : {ProjectBlockName("/srv/u/"), ProjectMutexName("/srv/u/")}) {
      if (chown(("/dev/shm" + SharedObjectPath(name, ns_)).c_str(), 65534, 65534) != 0) return false;
    }
    return true;
  });
  ASSERT_TRUE(master.ok());
  VControlCenter centre(ns_);
  EXPECT_TRUE(centre.IsRunning("/srv/u/", true));
  EXPECT_EQ(centre.ListProjects("server"), Projects{"/srv/u/"});
  const std::string json = centre.ToJSON();
  // A project owned by another user is reported with -1 instead of being dropped as dead.
  EXPECT_NE(json.find("\"stat\" : -1"), std::string::npos) << json;
}

}  // namespace
}  // namespace oryx
