// Our coroutines: steps in order, exceptions thrown and caught on a
// coroutine stack, a coroutine resumed on other threads, and stacks coming
// back to the pool of the thread that frees them.
#include "oryxlib/http/transport/coroutine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace oryx {
namespace http_server {
namespace {

// The body gets this through its void* argument, so it must outlive the coroutine. self is set
// only once Create has returned, which is in time because the body first runs inside Resume.
struct Steps {
  std::vector<std::string> seen;
  Coroutine* self = nullptr;
};

void ThreeSteps(void* arg) {
  auto* s = static_cast<Steps*>(arg);
  s->seen.push_back(Coroutine::Current() == s->self ? "first" : "first, not current");
  s->self->Suspend();
  s->seen.push_back("second");
  s->self->Suspend();
  s->seen.push_back("third");
}

TEST(CoroutineTest, RunsInStepsAndEnds) {
  Steps s;
  s.self = Coroutine::Create(&ThreeSteps, &s);
  ASSERT_NE(s.self, nullptr);
  EXPECT_EQ(Coroutine::Current(), nullptr);
  EXPECT_TRUE(s.self->Resume());
  EXPECT_EQ(s.seen, std::vector<std::string>({"first"}));
  EXPECT_TRUE(s.self->Resume());
  // Two suspensions give two true results; the third Resume runs the body to its end and returns
  // false.
  EXPECT_FALSE(s.self->Resume());
  EXPECT_TRUE(s.self->ended());
  EXPECT_FALSE(s.self->Resume()) << "an ended coroutine stays ended";
  EXPECT_EQ(s.seen, std::vector<std::string>({"first", "second", "third"}));
  // Compared as a difference, since earlier work on this thread may have left stacks in the pool.
  const size_t pooled = Coroutine::PooledStacks();
  Coroutine::Destroy(s.self);
  EXPECT_EQ(Coroutine::PooledStacks(), pooled + 1);
  // The next coroutine takes that stack.
  Coroutine* again = Coroutine::Create(&ThreeSteps, &s);
  EXPECT_EQ(Coroutine::PooledStacks(), pooled);
  // Never resumed, so ThreeSteps does not run with s.self, which still points to the destroyed
  // coroutine.
  Coroutine::Destroy(again);
}

int Deep(int n) {
  if (n == 0) throw std::runtime_error("deep");
  // volatile, and the addition after the call, keep an array in each level's frame: Deep(200) has
  // 200 of them, 51200 bytes, to unwind before the catch.
  volatile char frame[256] = {};
  return Deep(n - 1) + frame[n % 256];
}

struct Thrown {
  Coroutine* self = nullptr;
  std::string caught;
};

void ThrowsAcrossSuspensions(void* arg) {
  auto* t = static_cast<Thrown*>(arg);
  for (int round = 0; round < 3; ++round) {
    try {
      Deep(200);
    } catch (const std::exception& e) {
      t->caught += e.what();
    }
    // Reached after the handler has ended, so no exception is being handled while the stacks are
    // switched.
    t->self->Suspend();
  }
}

TEST(CoroutineTest, ExceptionsThrownAndCaughtOnItsStack) {
  Thrown t;
  t.self = Coroutine::Create(&ThrowsAcrossSuspensions, &t);
  while (t.self->Resume()) {
  }
  EXPECT_EQ(t.caught, "deepdeepdeep");
  Coroutine::Destroy(t.self);
}

struct Wanderer {
  Coroutine* self = nullptr;
  int counter = 0;
};

void CountsAsItWanders(void* arg) {
  auto* w = static_cast<Wanderer*>(arg);
  // Lives on the coroutine's stack, so finding it unchanged after a resume elsewhere shows the
  // stack kept its content.
  std::string kept = "kept across threads";
  for (int i = 0; i < 8; ++i) {
    ++w->counter;
    w->self->Suspend();
    if (kept != "kept across threads") throw std::logic_error("lost");  // would end the process
  }
}

TEST(CoroutineTest, ResumedOnOtherThreads) {
  Wanderer w;
  w.self = Coroutine::Create(&CountsAsItWanders, &w);
  bool running = true;
  while (running) {
    // The join hands w and running from one thread to the next without a lock. Eight threads end
    // in a suspension, the ninth sees the body return.
    std::thread([&] { running = w.self->Resume(); }).join();
  }
  EXPECT_EQ(w.counter, 8);
  Coroutine::Destroy(w.self);
}

TEST(CoroutineTest, ConcurrentCoroutinesOnManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves; each thread adds only to its own
  // totals[t].
  std::vector<int> totals(6, 0);
  for (size_t t = 0; t < totals.size(); ++t) {
    threads.emplace_back([&totals, t] {
      for (int n = 0; n < 200; ++n) {
        Wanderer w;
        w.self = Coroutine::Create(&CountsAsItWanders, &w);
        while (w.self->Resume()) {
        }
        totals[t] += w.counter;
        Coroutine::Destroy(w.self);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int total : totals) EXPECT_EQ(total, 200 * 8);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
