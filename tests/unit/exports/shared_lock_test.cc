// The exported shared-lock family, called through the built core library
// the way a module calls it.
#include <atomic>
#include <set>
#include <thread>

#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

// Any library type word: the commands find the lock through its cell.
constexpr uint32_t kLockWord = 0x00007001u;

class SharedLockTest : public EdgeTest {
 protected:
  void SetUp() override {
    EdgeTest::SetUp();
    construct_ = Cmd("oryx_sharedlockConstract");
    begin_read_ = Cmd("oryx_sharedlockBeginRead");
    begin_write_ = Cmd("oryx_sharedlockBeginWrite");
    end_read_ = Cmd("oryx_sharedlockEndRead");
    end_write_ = Cmd("oryx_sharedlockEndWrite");
    release_ = Cmd("oryx_sharedlockRelease");
    clone_ = Cmd("oryx_sharedlockClone");
  }

  void Construct(rt::Cell& cell) {
    rt::Args a;
    a.Object(cell, kLockWord);
    rt::Call(construct_, a);
  }
  void Release(rt::Cell& cell) {
    rt::Args a;
    a.Object(cell, kLockWord);
    rt::Call(release_, a);
  }
  int32_t Begin(CommandFn fn, rt::Cell& cell) {
    rt::Args a;
    a.Object(cell, kLockWord);
    return rt::Call(fn, a).value.i32;
  }
  int32_t BeginRead(rt::Cell& cell) { return Begin(begin_read_, cell); }
  int32_t BeginWrite(rt::Cell& cell) { return Begin(begin_write_, cell); }
  // Ends *key; the command writes the key's record, copied back into *key.
  bool End(CommandFn fn, rt::Cell& cell, int32_t* key) {
    rt::Args a;
    a.Object(cell, kLockWord).Int(*key);
    bool ok = rt::Call(fn, a).value.i32 != 0;
    *key = a.data()[1].value.i32;
    return ok;
  }
  bool EndRead(rt::Cell& cell, int32_t key) { return End(end_read_, cell, &key); }
  bool EndWrite(rt::Cell& cell, int32_t key) { return End(end_write_, cell, &key); }

  CommandFn construct_ = nullptr, begin_read_ = nullptr, begin_write_ = nullptr;
  CommandFn end_read_ = nullptr, end_write_ = nullptr, release_ = nullptr, clone_ = nullptr;
};

TEST_F(SharedLockTest, ConstructReleaseAndClone) {
  rt::Cell cell;
  Construct(cell);
  void* lock = cell.object();
  ASSERT_NE(lock, nullptr);

  rt::Cell other;
  rt::Args c;
  c.Object(other, kLockWord).Object(cell, kLockWord);
  rt::Call(clone_, c);
  EXPECT_EQ(other.object(), nullptr);
  EXPECT_EQ(cell.object(), lock);

  Release(cell);
  EXPECT_EQ(cell.object(), nullptr);
  Release(cell);  // an empty cell only stays 0
  EXPECT_EQ(cell.object(), nullptr);

  // A stale cell (its lock released) acts as no lock and is only zeroed.
  cell.set(lock);
  EXPECT_EQ(BeginRead(cell), 0);
  EXPECT_FALSE(EndRead(cell, 1));
  Release(cell);
  EXPECT_EQ(cell.object(), nullptr);
}

// A record that is no library-object record (an int whose value is the
// address of a lock's cell) is never taken for a cell.
TEST_F(SharedLockTest, RecordsOfOtherTypesAreNoLock) {
  rt::Cell cell;
  Construct(cell);
  void* const lock = cell.object();
  HostArg as_long{};
  as_long.value.ptr = cell.address();
  as_long.type = kHostLong;
  for (CommandFn fn : {construct_, release_, begin_read_}) {
    rt::Args a;
    a.Raw(as_long);
    EXPECT_EQ(rt::Call(fn, a).value.i32, 0);
  }
  EXPECT_EQ(cell.object(), lock);
  int32_t key = BeginWrite(cell);  // still the same, unheld lock
  EXPECT_NE(key, 0);
  EXPECT_TRUE(EndWrite(cell, key));
  Release(cell);
}

TEST_F(SharedLockTest, EndAcceptsOnlyLiveKeysOfItsKind) {
  rt::Cell cell;
  Construct(cell);
  const int32_t w = BeginWrite(cell);
  ASSERT_NE(w, 0);

  struct Case {
    const char* name;
    bool read;
    int32_t key;
  } refused[] = {
      {"read end, key 0", true, 0},
      {"write end, key 0", false, 0},
      {"read end of a write key", true, w},
      {"never handed out", false, w + 1000},
      {"negative", false, -w},
  };
  for (const auto& c : refused) {
    int32_t key = c.key;
    EXPECT_FALSE(End(c.read ? end_read_ : end_write_, cell, &key)) << c.name;
    EXPECT_EQ(key, c.key) << c.name << ": the record must stay as it was";
  }

  // The write hold survived the refused ends; ending it sets the record to 0.
  int32_t key = w;
  EXPECT_TRUE(End(end_write_, cell, &key));
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(EndWrite(cell, w)) << "an ended key is dead";

  // The lock is free again: two read keys, distinct and non-zero.
  const int32_t r1 = BeginRead(cell), r2 = BeginRead(cell);
  EXPECT_NE(r1, 0);
  EXPECT_NE(r2, 0);
  EXPECT_NE(r1, r2);
  EXPECT_FALSE(EndWrite(cell, r1)) << "write end of a read key";
  EXPECT_TRUE(EndRead(cell, r1));
  EXPECT_TRUE(EndRead(cell, r2));
  EXPECT_FALSE(EndRead(cell, r2));
  Release(cell);
}

TEST_F(SharedLockTest, KeysStayDistinctWhileLive) {
  rt::Cell cell;
  Construct(cell);
  std::set<int32_t> keys;
  for (int i = 0; i < 200; ++i) {
    int32_t k = BeginRead(cell);
    EXPECT_NE(k, 0);
    EXPECT_TRUE(keys.insert(k).second) << "key " << k << " handed out twice";
  }
  for (int32_t k : keys) EXPECT_TRUE(EndRead(cell, k));
  Release(cell);
}

TEST_F(SharedLockTest, ReadersShareWhileAWriterWaits) {
  rt::Cell cell;
  Construct(cell);

  // Each reader takes its key on a thread of its own; the second take
  // returns while the first key is held (else this test never ends).
  int32_t r1 = 0, r2 = 0;
  std::thread([&] { r1 = BeginRead(cell); }).join();
  std::thread([&] { r2 = BeginRead(cell); }).join();
  ASSERT_NE(r1, 0);
  ASSERT_NE(r2, 0);

  std::atomic<bool> writer_started{false};
  std::atomic<bool> last_reader_ending{false};
  bool writer_saw_readers_done = false;
  int32_t w = 0;
  std::thread writer([&] {
    writer_started = true;
    w = BeginWrite(cell);
    writer_saw_readers_done = last_reader_ending.load();
  });
  while (!writer_started) std::this_thread::yield();

  EXPECT_TRUE(EndRead(cell, r1));
  last_reader_ending = true;
  EXPECT_TRUE(EndRead(cell, r2));
  writer.join();
  EXPECT_NE(w, 0);
  EXPECT_TRUE(writer_saw_readers_done) << "the writer entered while readers held the lock";
  EXPECT_TRUE(EndWrite(cell, w));
  Release(cell);
}

TEST_F(SharedLockTest, KeyEndedOnAnotherThread) {
  rt::Cell cell;
  Construct(cell);

  // A write key taken on a thread that has finished, ended here.
  int32_t w = 0;
  std::thread([&] { w = BeginWrite(cell); }).join();
  ASSERT_NE(w, 0);

  std::atomic<bool> reader_started{false};
  std::atomic<bool> write_ending{false};
  bool reader_saw_write_ended = false;
  int32_t r = 0;
  std::thread reader([&] {
    reader_started = true;
    r = BeginRead(cell);
    reader_saw_write_ended = write_ending.load();
  });
  while (!reader_started) std::this_thread::yield();
  write_ending = true;
  EXPECT_TRUE(EndWrite(cell, w));
  reader.join();
  EXPECT_TRUE(reader_saw_write_ended);

  // The read key from the finished reader thread is ended here too; then a
  // writer on yet another thread gets in.
  EXPECT_TRUE(EndRead(cell, r));
  int32_t w2 = 0;
  std::thread([&] { w2 = BeginWrite(cell); }).join();
  EXPECT_NE(w2, 0);
  EXPECT_TRUE(EndWrite(cell, w2));
  Release(cell);
}

}  // namespace
}  // namespace oryx::test
