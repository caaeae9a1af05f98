// A stackful coroutine of our own over Boost.Context's context switch, with
// its stack taken from a pool of the calling thread. The transport runs the
// handling of a connection's requests on one: it is created when bytes
// arrive, suspends while it waits for the socket, and ends (its stack goes
// back to the pool) when the connection falls idle or closes.
//
// Every switch into and out of a coroutine is announced to AddressSanitizer
// and ThreadSanitizer in builds that use them, so that both follow the
// stacks: exceptions thrown and caught on a coroutine stack, fake stacks,
// and the happens-before order of a coroutine that resumes on another
// thread.
//
// Life: Create (a pooled stack) -> Resume ... Suspend ... Resume -> the body
// returns -> Resume answers false -> Destroy (the stack back to the pool of
// the destroying thread).
//
// Thread safety: a coroutine is resumed by one thread at a time (the
// transport serialises the steps of one connection); it may be resumed on a
// different thread each time. Pools are per thread.
#ifndef ORYX_HTTP_TRANSPORT_COROUTINE_H_
#define ORYX_HTTP_TRANSPORT_COROUTINE_H_

#include <cstddef>

namespace oryx {
namespace http_server {

class Coroutine {
 public:
  using Body = void (*)(void* arg);

  // Bytes of each coroutine stack: kRequestStackBytes (twice that in
  // sanitizer builds, whose frames are larger).
  static const size_t kStackBytes;

  // A coroutine that will run body(arg) on its first Resume; its stack
  // comes from the calling thread's pool (mapped anew when the pool is
  // empty). Null when no stack can be mapped. The body must not let an
  // exception escape (one that does ends the process).
  static Coroutine* Create(Body body, void* arg);
  // Frees a coroutine that has ended or never started; its stack goes to
  // the calling thread's pool.
  static void Destroy(Coroutine* coroutine);

  // Runs the coroutine until it suspends (true) or its body returns
  // (false). Must not be called from inside this coroutine.
  bool Resume();
  // Inside the coroutine: back to the Resume that ran it.
  void Suspend();
  bool ended() const { return ended_; }

  // The coroutine running on this thread; null outside any.
  static Coroutine* Current();

  // Free stacks kept by the calling thread's pool.
  static size_t PooledStacks();

  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;

 private:
  friend struct CoroutineAccess;
  Coroutine() = default;
  ~Coroutine() = default;
  // The first frame on the coroutine stack; `caller` is the context of
  // the first Resume.
  void Run(void* caller);
  // The switch itself, announced to the sanitizers: to the coroutine
  // (entering) or back to the caller.
  void SwitchIn();
  void SwitchOut(bool leaving_for_good);

  void* stack_ = nullptr;  // the mapping: guard page, then the stack
  void* context_ = nullptr;  // where the coroutine goes on
  void* caller_ = nullptr;   // where Suspend returns to
  Body body_ = nullptr;
  void* arg_ = nullptr;
  Coroutine* outer_ = nullptr;  // the coroutine current before Resume
  bool started_ = false;
  bool ended_ = false;
  // Sanitizer state (unused in other builds).
  void* fake_stack_ = nullptr;
  const void* caller_stack_bottom_ = nullptr;
  size_t caller_stack_size_ = 0;
  void* tsan_fiber_ = nullptr;
  void* tsan_caller_ = nullptr;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_TRANSPORT_COROUTINE_H_
