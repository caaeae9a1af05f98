#include "oryxlib/http/transport/coroutine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include <boost/context/detail/fcontext.hpp>

#include "oryxlib/core/request_stack.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define ORYX_ASAN_FIBERS 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define ORYX_TSAN_FIBERS 1
#endif

namespace oryx {
namespace http_server {

namespace fc = boost::context::detail;

// What code on a request's stack may count on (kRequestStackBytes); the
// sanitizers' frames are larger, so their builds give twice as much.
#if defined(ORYX_ASAN_FIBERS) || defined(ORYX_TSAN_FIBERS)
const size_t Coroutine::kStackBytes = 2 * kRequestStackBytes;
#else
const size_t Coroutine::kStackBytes = kRequestStackBytes;
#endif

namespace {

const size_t kPage = 4096;
// Free stacks a thread keeps; more go back to the system.
const size_t kPoolCap = 32;

size_t MappingBytes() { return kPage + Coroutine::kStackBytes; }

// The calling thread's free stacks (mappings: a guard page, then the stack).
struct StackPool {
  std::vector<void*> free;
  ~StackPool() {
    for (void* m : free) ::munmap(m, MappingBytes());
  }
};

StackPool& Pool() {
  thread_local StackPool pool;
  return pool;
}

void* TakeStack() {
  StackPool& pool = Pool();
  if (!pool.free.empty()) {
    void* m = pool.free.back();
    pool.free.pop_back();
    return m;
  }
  void* m = ::mmap(nullptr, MappingBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (m == MAP_FAILED) return nullptr;
  // An overflow faults on the guard page instead of writing past the stack.
  if (::mprotect(m, kPage, PROT_NONE) != 0) {
    ::munmap(m, MappingBytes());
    return nullptr;
  }
  return m;
}

void GiveStack(void* m) {
#if defined(ORYX_ASAN_FIBERS)
  // The body's first frame never returns: its poisoned redzones must not
  // stay for the next body on this stack.
  __asan_unpoison_memory_region(static_cast<char*>(m) + kPage, Coroutine::kStackBytes);
#endif
  StackPool& pool = Pool();
  if (pool.free.size() < kPoolCap) {
    pool.free.push_back(m);
  } else {
    ::munmap(m, MappingBytes());
  }
}

thread_local Coroutine* t_current = nullptr;

}  // namespace

struct CoroutineAccess {
  static void Trampoline(fc::transfer_t t) { static_cast<Coroutine*>(t.data)->Run(t.fctx); }
};

Coroutine* Coroutine::Create(Body body, void* arg) {
  void* m = TakeStack();
  if (m == nullptr) return nullptr;
  // The object lives at the top of its own stack; the stack grows down
  // from below it.
  char* top = static_cast<char*>(m) + MappingBytes();
  char* at = top - ((sizeof(Coroutine) + 63) & ~size_t{63});
  auto* co = new (at) Coroutine();
  co->stack_ = m;
  co->body_ = body;
  co->arg_ = arg;
  const size_t usable = static_cast<size_t>(at - (static_cast<char*>(m) + kPage));
  co->context_ = fc::make_fcontext(at, usable, &CoroutineAccess::Trampoline);
#if defined(ORYX_TSAN_FIBERS)
  co->tsan_fiber_ = __tsan_create_fiber(0);
#endif
  return co;
}

void Coroutine::Destroy(Coroutine* co) {
  if (co == nullptr) return;
#if defined(ORYX_TSAN_FIBERS)
  if (co->tsan_fiber_ != nullptr) __tsan_destroy_fiber(co->tsan_fiber_);
#endif
  void* m = co->stack_;
  co->~Coroutine();
  GiveStack(m);
}

Coroutine* Coroutine::Current() { return t_current; }

size_t Coroutine::PooledStacks() { return Pool().free.size(); }

bool Coroutine::Resume() {
  if (ended_) return false;
  outer_ = t_current;
  t_current = this;
  SwitchIn();
  t_current = outer_;
  outer_ = nullptr;
  return !ended_;
}

void Coroutine::Suspend() { SwitchOut(false); }

void Coroutine::SwitchIn() {
  // On the resuming thread's stack.
#if defined(ORYX_TSAN_FIBERS)
  tsan_caller_ = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(tsan_fiber_, 0);
#endif
#if defined(ORYX_ASAN_FIBERS)
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(stack_) + kPage,
                                 static_cast<size_t>(static_cast<char*>(static_cast<void*>(this)) -
                                                     (static_cast<char*>(stack_) + kPage)));
#endif
  fc::transfer_t t = fc::jump_fcontext(context_, this);
  // Back from the coroutine: it suspended or ended.
#if defined(ORYX_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  context_ = t.fctx;
}

void Coroutine::SwitchOut(bool leaving_for_good) {
  // On the coroutine's stack.
  (void)leaving_for_good;
#if defined(ORYX_ASAN_FIBERS)
  // A coroutine that leaves for good hands no fake stack back: ASan frees it.
  __sanitizer_start_switch_fiber(leaving_for_good ? nullptr : &fake_stack_, caller_stack_bottom_,
                                 caller_stack_size_);
#endif
#if defined(ORYX_TSAN_FIBERS)
  __tsan_switch_to_fiber(tsan_caller_, 0);
#endif
  fc::transfer_t t = fc::jump_fcontext(caller_, nullptr);
  // Resumed, possibly by another thread: remember its stack for the way back.
#if defined(ORYX_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(fake_stack_, &caller_stack_bottom_, &caller_stack_size_);
#endif
  caller_ = t.fctx;
}

void Coroutine::Run(void* caller) {
  caller_ = caller;
#if defined(ORYX_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(nullptr, &caller_stack_bottom_, &caller_stack_size_);
#endif
  started_ = true;
  body_(arg_);
  ended_ = true;
  SwitchOut(true);
  std::abort();  // an ended coroutine is never resumed
}

}  // namespace http_server
}  // namespace oryx
