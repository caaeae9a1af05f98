#include "oryxlib/template/engine/engine_mutex.h"

#include "oryxlib/template/engine/check.h"

namespace oryx {
namespace tpl {

namespace {

// The shared holds of the calling thread: which mutexes and how often each.
// A thread that finds its mutex here re-enters without touching the mutex,
// which is what lets it pass a waiting writer. Zero-initialised and
// trivially destructible, so a thread's first use costs nothing.
constexpr int kMaxSharedHolds = 16;
struct SharedHold {
  const EngineMutex* mu;
  uint32_t count;
};
struct ThreadHolds {
  SharedHold holds[kMaxSharedHolds];
  int size;
};
thread_local ThreadHolds t_holds;

// A tag that tells the threads apart (never 0).
uintptr_t Self() { return reinterpret_cast<uintptr_t>(&t_holds); }

SharedHold* FindHold(const EngineMutex* mu) {
  ThreadHolds& t = t_holds;
  for (int i = 0; i < t.size; ++i) {
    if (t.holds[i].mu == mu) return &t.holds[i];
  }
  return nullptr;
}

void AddHold(const EngineMutex* mu) {
  ThreadHolds& t = t_holds;
  if (t.size == kMaxSharedHolds) CheckFailed("fewer than 16 engine mutexes held shared by one thread");
  t.holds[t.size++] = SharedHold{mu, 1};
}

void RemoveHold(SharedHold* hold) {
  ThreadHolds& t = t_holds;
  *hold = t.holds[--t.size];
}

}  // namespace

void EngineMutex::Init() {
  state_.store(0, std::memory_order_relaxed);
  owner_.store(0, std::memory_order_relaxed);
  depth_ = 0;
  waiting_readers_ = 0;
  generation_ = 0;
  ORYX_TPL_CHECK(pthread_mutex_init(&writers_, nullptr) == 0);
  ORYX_TPL_CHECK(pthread_mutex_init(&wait_mu_, nullptr) == 0);
  ORYX_TPL_CHECK(pthread_cond_init(&readers_cv_, nullptr) == 0);
  ORYX_TPL_CHECK(pthread_cond_init(&writer_cv_, nullptr) == 0);
  is_safe_ = true;
}

EngineMutex::EngineMutex() : destroy_(true) { Init(); }

EngineMutex::EngineMutex(ProcessLifetime) : destroy_(false) { Init(); }

EngineMutex::~EngineMutex() {
  if (destroy_) {
    is_safe_ = false;
    pthread_cond_destroy(&writer_cv_);
    pthread_cond_destroy(&readers_cv_);
    pthread_mutex_destroy(&wait_mu_);
    pthread_mutex_destroy(&writers_);
  }
}

void EngineMutex::AcquireShared() {
  uint32_t s = state_.load(std::memory_order_relaxed);
  while ((s & kWriterBit) == 0) {
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  }
  // A writer waits or holds the lock: queue behind it. The writer clears its
  // bit only under `wait_mu_`, so a reader that sees the bit here is counted
  // in `waiting_readers_` before the release that admits it.
  pthread_mutex_lock(&wait_mu_);
  for (;;) {
    s = state_.load(std::memory_order_relaxed);
    if ((s & kWriterBit) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) break;
      continue;
    }
    ++waiting_readers_;
    const uint64_t generation = generation_;
    while (generation_ == generation) pthread_cond_wait(&readers_cv_, &wait_mu_);
    break;  // admitted: the writer's release counted this thread in `state_`
  }
  pthread_mutex_unlock(&wait_mu_);
}

void EngineMutex::ReleaseShared() {
  const uint32_t prev = state_.fetch_sub(1, std::memory_order_release);
  if (prev == (kWriterBit | 1)) {
    // The last reader out wakes the waiting writer.
    pthread_mutex_lock(&wait_mu_);
    pthread_cond_signal(&writer_cv_);
    pthread_mutex_unlock(&wait_mu_);
  }
}

void EngineMutex::ReaderLock() {
  if (!is_safe_) return;
  if (owner_.load(std::memory_order_relaxed) == Self()) {
    ++depth_;  // the exclusive holder takes it again
    return;
  }
  SharedHold* hold = FindHold(this);
  if (hold != nullptr) {
    ++hold->count;
    return;
  }
  AcquireShared();
  AddHold(this);
}

void EngineMutex::ReaderUnlock() {
  if (!is_safe_) return;
  if (owner_.load(std::memory_order_relaxed) == Self()) {
    WriterUnlock();
    return;
  }
  SharedHold* hold = FindHold(this);
  if (hold == nullptr) CheckFailed("the engine mutex is held shared by this thread");
  if (--hold->count > 0) return;
  RemoveHold(hold);
  ReleaseShared();
}

void EngineMutex::WriterLock() {
  if (!is_safe_) return;
  const uintptr_t self = Self();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  if (FindHold(this) != nullptr) CheckFailed("no exclusive hold asked by a shared holder of the engine mutex");
  pthread_mutex_lock(&writers_);
  const uint32_t prev = state_.fetch_or(kWriterBit, std::memory_order_acquire);
  if ((prev & kReaderMask) != 0) {
    pthread_mutex_lock(&wait_mu_);
    while ((state_.load(std::memory_order_acquire) & kReaderMask) != 0) pthread_cond_wait(&writer_cv_, &wait_mu_);
    pthread_mutex_unlock(&wait_mu_);
  }
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void EngineMutex::WriterUnlock() {
  if (!is_safe_) return;
  if (owner_.load(std::memory_order_relaxed) != Self()) CheckFailed("the engine mutex is held by this thread");
  if (--depth_ > 0) return;
  owner_.store(0, std::memory_order_relaxed);
  pthread_mutex_lock(&wait_mu_);
  // Admit the readers that queued behind this writer, before the next writer
  // may set its bit.
  const uint32_t admitted = waiting_readers_;
  waiting_readers_ = 0;
  ++generation_;
  state_.store(admitted, std::memory_order_release);
  pthread_mutex_unlock(&wait_mu_);
  if (admitted > 0) pthread_cond_broadcast(&readers_cv_);
  pthread_mutex_unlock(&writers_);
}

bool EngineMutex::HeldSharedByThisThread() const { return is_safe_ && FindHold(this) != nullptr; }

bool EngineMutex::HeldExclusiveByThisThread() const {
  return is_safe_ && owner_.load(std::memory_order_relaxed) == Self();
}

bool EngineMutex::WriterHeldOrWaiting() const {
  return is_safe_ && (state_.load(std::memory_order_acquire) & kWriterBit) != 0;
}

namespace {
EngineMutex g_template_expansion_lock(EngineMutex::kProcessLifetime);
}  // namespace

EngineMutex& TemplateExpansionLock() { return g_template_expansion_lock; }

}  // namespace tpl
}  // namespace oryx
