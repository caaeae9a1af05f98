/*
 * Checks that named blocks and mutexes act like system objects although they are files in
 * /dev/shm: they exist while some process holds them and are gone with the last holder. The name
 * tests call the naming functions directly; the SharedMemoryTest cases then open, write, refresh
 * and close blocks under ns_, the fixture's own namespace. Where a second process matters, a
 * Holder forks a child that takes the object and waits while the parent probes. The parent must
 * see holder.ok() first, because that is its sign that the child has finished its setup.
 */
#include "oryxlib/config/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/unit/config/shm_namespace.h"

namespace oryx {
namespace {

using test::Holder;

class SharedMemoryTest : public test::ShmTest {
 protected:
  // SharedObjectPath already starts its result with a slash, so none is added after /dev/shm.
  std::string FilePath(const std::string& name) { return "/dev/shm" + SharedObjectPath(name, ns_); }
};

TEST(SharedObjectNames, SanitiseAndFormat) {
  EXPECT_EQ(SanitizeObjectName("C:/site-a/web.2 b"), "C__site_a_web_2_b");
  EXPECT_EQ(SanitizeObjectName("a\\b"), "a_b");
  const std::string block = ProjectBlockName("/srv/a/");
  // rfind with position 0 can match at the start alone, which makes this a prefix test; the
  // characters after the prefix vary with the path.
  EXPECT_EQ(block.rfind("Global\\#ORYX-PROJECT-_srv_a_-", 0), 0u) << block;
  EXPECT_EQ(block.back(), '#');
  // The digits only stand for a length: eight characters between the last dash and the closing
  // '#'. They keep "/a-b/" and "/a_b/" apart below, since both sanitise to "_a_b_".
  EXPECT_EQ(block.size(), std::string("Global\\#ORYX-PROJECT-_srv_a_-12345678#").size());
  EXPECT_EQ(ProjectMutexName("/srv/a/").rfind("Global\\#ORYX-MUTEX-_srv_a_-", 0), 0u);
  // Projects that sanitise alike still get their own objects.
  EXPECT_NE(ProjectBlockName("/a-b/"), ProjectBlockName("/a_b/"));
  EXPECT_NE(ProjectMutexName("/a-b/"), ProjectMutexName("/a_b/"));
  EXPECT_EQ(ProjectBlockName("/a-b/"), ProjectBlockName("/a-b/"));
  // A name over 1023 bytes is refused.
  EXPECT_EQ(ProjectBlockName("/" + std::string(1000, 'x')), "");
}

TEST(SharedObjectNames, FileNames) {
  // The "Global\" or "Local\" prefix is dropped and the namespace takes its place.
  EXPECT_EQ(SharedObjectPath("Global\\#ORYX-CENTER#", "oryx."), "/oryx.#ORYX-CENTER#");
  EXPECT_EQ(SharedObjectPath("Local\\x", "n."), "/n.x");
  // A slash may not occur inside a file name, and '%' is escaped as well, so an escaped name
  // cannot be confused with one that held "%2F" from the start.
  EXPECT_EQ(SharedObjectPath("a/b\\c %", "n."), "/n.a%2Fb%5Cc%20%25");
  EXPECT_EQ(SharedObjectPath("\xD6\xD0", "n."), "/n.%D6%D0");
  EXPECT_EQ(SharedObjectPath("", "n."), "");
  // Long names stay within the file-name limit and apart from each other.
  const std::string a = SharedObjectPath(std::string(600, 'a') + "1", "n.");
  // The two names differ only in their 601st character, so simply cutting them to length would
  // make them one object.
  const std::string b = SharedObjectPath(std::string(600, 'a') + "2", "n.");
  EXPECT_LE(a.size(), 201u);
  EXPECT_NE(a, b);
}

TEST_F(SharedMemoryTest, OpenWriteRefreshClose) {
  VSharedMemory m(ns_);
  EXPECT_EQ(m.Buffer(), nullptr);
  EXPECT_FALSE(m.Open()) << "empty name";
  m.SetName("Global\\#T-BLOCK#");
  EXPECT_FALSE(m.Exists());
  ASSERT_TRUE(m.Open());
  EXPECT_FALSE(m.OpenedExisting());
  EXPECT_TRUE(m.Exists());
  EXPECT_FALSE(m.Open()) << "second open";
  EXPECT_TRUE(m.IsOpen());

  struct stat st;
  ASSERT_EQ(stat(FilePath(m.Name()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 1024 bytes is the size when SetSize was not called.
  EXPECT_EQ(st.st_size, 1024);

  EXPECT_FALSE(m.Write("x", 0));
  ASSERT_TRUE(m.Write("abc", 3));
  // The block holds "abc" and 1021 zero bytes.
  VSharedMemory other(ns_);
  other.SetName(m.Name());
  ASSERT_TRUE(other.Open());
  EXPECT_TRUE(other.OpenedExisting());
  // The explicit length matters: building the string from the pointer alone would stop at the
  // first zero and miss leftovers behind it.
  EXPECT_EQ(std::string(other.Buffer(), 1024), std::string("abc") + std::string(1021, '\0'));

  ASSERT_TRUE(other.Write("de", 2));
  EXPECT_STREQ(m.Buffer(), "abc") << "private copy until refreshed";
  ASSERT_TRUE(m.Refresh());
  // A shorter write clears the rest of the block: after "abc" and then "de" the 'c' is gone,
  // leaving 2 bytes and 1022 zeros.
  EXPECT_EQ(std::string(m.Buffer(), 1024), std::string("de") + std::string(1022, '\0'));

  // m still holds the block here, so this close ends one holder's share; a second close of the
  // same object reports false.
  EXPECT_TRUE(other.Close());
  EXPECT_FALSE(other.Close());
  EXPECT_FALSE(other.Refresh());
  EXPECT_EQ(other.Buffer(), nullptr);
  EXPECT_TRUE(m.Close());
  EXPECT_FALSE(m.Exists());
  EXPECT_EQ(CountFiles(), 0) << "the last holder removes the file";
}

TEST_F(SharedMemoryTest, WriteThatDoesNotFitIsRefused) {
  VSharedMemory m(ns_);
  m.SetName("big");
  m.SetSize(65536);
  ASSERT_TRUE(m.Open());
  ASSERT_TRUE(m.Write("keep", 4));
  const std::string too_long(70000, 'z');
  EXPECT_FALSE(m.Write(too_long.data(), static_cast<uint32_t>(too_long.size())));
  // 65536 bytes plus the zero need 65537, one more than the block has; 65535 plus the zero fill it
  // exactly.
  EXPECT_FALSE(m.Write(too_long.data(), 65536)) << "no room for the terminating zero";
  // Refresh reads the shared block again, so this shows that the block itself was left alone and
  // not just the private copy.
  ASSERT_TRUE(m.Refresh());
  EXPECT_STREQ(m.Buffer(), "keep");
  EXPECT_TRUE(m.Write(too_long.data(), 65535));
  ASSERT_TRUE(m.Refresh());
  EXPECT_EQ(strlen(m.Buffer()), 65535u);
}

TEST_F(SharedMemoryTest, HeldBlockSmallerThanAskedIsRefused) {
  VSharedMemory small(ns_);
  small.SetName("s");
  small.SetSize(100);
  ASSERT_TRUE(small.Open());
  VSharedMemory large(ns_);
  large.SetName("s");
  large.SetSize(200);
  EXPECT_FALSE(large.Open());
  EXPECT_FALSE(large.IsOpen());
  // The refused open must not take the block away from the holder it already has.
  EXPECT_TRUE(small.Exists());
}

TEST_F(SharedMemoryTest, NamespacesNeverMeet) {
  VSharedMemory a(ns_);
  a.SetName("same");
  ASSERT_TRUE(a.Open());
  // This namespace begins with ns_, so the fixture's cleanup by prefix would cover its files too.
  VSharedMemory b(ns_ + "other.");
  b.SetName("same");
  EXPECT_FALSE(b.Exists());
}

TEST_F(SharedMemoryTest, ExistsFollowsHoldersInOtherProcesses) {
  const std::string name = "Global\\#T-HELD#";
  VSharedMemory probe(ns_);
  probe.SetName(name);
  {
    Holder holder(
        [&] {
          // Static, so that the block outlives the body; a local object would be destroyed on
          // return, before the parent could probe.
          static VSharedMemory m(ns_);
          m.SetName(name);
          return m.Open() && m.Write("from child", 10);
        },
        [] {});
    ASSERT_TRUE(holder.ok());
    EXPECT_TRUE(probe.Exists());
    EXPECT_TRUE(probe.Exists()) << "the probe took nothing";
    VSharedMemory reader(ns_);
    reader.SetName(name);
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(reader.OpenedExisting());
    EXPECT_STREQ(reader.Buffer(), "from child");
    // Closed before the kill, so that the child is the last holder and nobody is left to remove
    // the file.
    reader.Close();
    holder.Kill();
  }
  // The killed holder stops counting at once, although its file is left.
  EXPECT_EQ(CountFiles(), 1);
  EXPECT_FALSE(probe.Exists());
  // The next opener finds nobody holding it and starts it afresh.
  ASSERT_TRUE(probe.Open());
  EXPECT_FALSE(probe.OpenedExisting());
  // "from child" was still in the leftover file; a fresh start has to zero it.
  EXPECT_EQ(std::string(probe.Buffer(), 1024), std::string(1024, '\0'));
}

TEST_F(SharedMemoryTest, HolderThatClosesNormally) {
  const std::string name = "closing";
  VSharedMemory probe(ns_);
  probe.SetName(name);
  // Static, so both lambdas reach it without a capture. It is set in the child alone; the parent's
  // copy stays null.
  static VSharedMemory* child_block = nullptr;
  Holder holder(
      [&] {
        child_block = new VSharedMemory(ns_);
        child_block->SetName(name);
        return child_block->Open();
      },
      [] { child_block->Close(); });
  ASSERT_TRUE(holder.ok());
  EXPECT_TRUE(probe.Exists());
  // Release waits for the child to end, so the checks below cannot run ahead of its Close. The
  // child leaves through _exit, which runs no destructors, hence the explicit Close.
  holder.Release();
  EXPECT_FALSE(probe.Exists());
  EXPECT_EQ(CountFiles(), 0);
}

TEST_F(SharedMemoryTest, ObjectOfAnotherUserIsAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string name = "foreign";
  const std::string path = SharedObjectPath(name, ns_);
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1024), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  // With the descriptor closed nobody holds the file. It still counts as existing, unlike the file
  // of a killed holder, because its state is kAccessDenied rather than kAbsent.
  close(fd);
  EXPECT_EQ(ProbeSharedObject(name, ns_), SharedObjectState::kAccessDenied);
  VSharedMemory m(ns_);
  m.SetName(name);
  EXPECT_TRUE(m.Exists());
  EXPECT_FALSE(m.Open());
  VNamedMutex mutex;
  EXPECT_FALSE(mutex.Create(name, ns_));
}

TEST_F(SharedMemoryTest, NamedMutexIsSeenWithoutBeingTaken) {
  const std::string name = ProjectMutexName("/srv/a/");
  EXPECT_EQ(ProbeSharedObject(name, ns_), SharedObjectState::kAbsent);
  {
    Holder holder([&] {
      static VNamedMutex m;
      return m.Create(name, ns_);
    });
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(ProbeSharedObject(name, ns_), SharedObjectState::kHeld);
    VNamedMutex mine;
    ASSERT_TRUE(mine.Create(name, ns_));
    // One object takes one mutex at a time: a second Create fails until Close, which also sets the
    // handle back to 0.
    EXPECT_FALSE(mine.Create(name, ns_));
    EXPECT_GT(mine.Handle(), 0);
    mine.Close();
    EXPECT_EQ(mine.Handle(), 0);
    EXPECT_EQ(ProbeSharedObject(name, ns_), SharedObjectState::kHeld) << "the child still holds it";
    holder.Kill();
  }
  EXPECT_EQ(ProbeSharedObject(name, ns_), SharedObjectState::kAbsent);
}

TEST_F(SharedMemoryTest, ExclusiveLockKeepsProcessesApart) {
  VSharedMemory m(ns_);
  m.SetName("locked");
  ASSERT_TRUE(m.Open());
  ASSERT_TRUE(m.LockExclusive());
  // A second holder in another process cannot take the lock while we have
  // it, yet still opens the block.
  Holder holder([&] {
    static VSharedMemory c(ns_);
    c.SetName("locked");
    if (!c.Open()) return false;
    const std::string path = SharedObjectPath("locked", ns_);
    // The path is opened anew because this kind of lock belongs to the open file description. A
    // descriptor inherited through fork shares the parent's description and would not conflict
    // with its lock.
    int fd = shm_open(path.c_str(), O_RDWR, 0);
    struct flock fl;
    // Zeroing also sets l_pid to 0, which F_OFD_SETLK requires.
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The exclusive lock covers the single byte at offset 1. F_OFD_SETLK fails at once instead of
    // waiting, so the child cannot hang here.
    fl.l_start = 1;
    fl.l_len = 1;
    const bool refused = fcntl(fd, F_OFD_SETLK, &fl) != 0;
    close(fd);
    return refused;
  });
  EXPECT_TRUE(holder.ok());
  m.UnlockExclusive();
  // Giving up the exclusive lock does not give up the hold on the block.
  EXPECT_TRUE(m.Exists());
}

}  // namespace
}  // namespace oryx
