// EngineMutex: the template engine's reader/writer lock, and its scoped
// guards.
//
// Shared (reader) holds may be held by many threads at once; an exclusive
// (writer) hold excludes every other holder. `Lock` is the exclusive hold.
//
// Re-entry on one thread:
//  - an exclusive holder may take the lock again in any mode (each take is
//    released by its own unlock);
//  - a shared holder may take it shared again, at once, even while a writer
//    waits: a thread that already reads never queues behind a writer, so a
//    nested render cannot deadlock;
//  - a shared holder never asks for it exclusively: that is a programming
//    error and ends the process with the engine's fatal check (callers that
//    may run inside a shared hold ask `HeldSharedByThisThread` first).
// Fairness: once a writer waits, threads that do not hold the lock yet wait
// behind it, so a stream of readers never starves a writer; when the writer
// releases, the readers that queued meanwhile enter before the next writer.
//
// Two kinds:
//  - ordinary (`EngineMutex()`), for locks inside engine objects such as the
//    template cache; destroyed with its owner.
//  - process-lifetime (`EngineMutex(EngineMutex::kProcessLifetime)`), for the
//    engine's static locks; its destructor leaves the underlying lock in
//    place, so code that runs during process exit can still use it.
// A mutex in zero-initialised static storage whose constructor has not run
// yet locks and unlocks as a no-op (start-up is single-threaded).
//
// A thread may hold at most 16 distinct engine mutexes shared at one time
// (the engine nests at most a handful); more is a fatal check.
//
// Thread-safe once constructed.
#ifndef ORYX_TEMPLATE_ENGINE_ENGINE_MUTEX_H_
#define ORYX_TEMPLATE_ENGINE_ENGINE_MUTEX_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace oryx {
namespace tpl {

class EngineMutex {
 public:
  enum ProcessLifetime { kProcessLifetime };

  // Ordinary kind.
  EngineMutex();
  // Process-lifetime kind.
  explicit EngineMutex(ProcessLifetime);
  ~EngineMutex();

  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void Lock() { WriterLock(); }
  void Unlock() { WriterUnlock(); }
  void ReaderLock();
  void ReaderUnlock();
  void WriterLock();
  void WriterUnlock();

  // Whether the calling thread holds the lock shared (and not exclusively).
  bool HeldSharedByThisThread() const;
  // Whether the calling thread holds the lock exclusively.
  bool HeldExclusiveByThisThread() const;
  // Whether a writer holds the lock or waits for it (a snapshot, for tests
  // and diagnostics).
  bool WriterHeldOrWaiting() const;

 private:
  // The state word: the number of reader threads inside, and this bit while
  // a writer waits for the readers to leave or holds the lock.
  static constexpr uint32_t kWriterBit = 0x80000000u;
  static constexpr uint32_t kReaderMask = 0x7fffffffu;

  void Init();
  void AcquireShared();
  void ReleaseShared();

  std::atomic<uint32_t> state_;
  // The exclusive holder (a per-thread tag; 0 when none) and its depth
  // (touched by the holder only).
  std::atomic<uintptr_t> owner_;
  int depth_;
  // Queues writers one behind the other.
  pthread_mutex_t writers_;
  // Guards the waiting below; readers that meet a writer sleep on
  // `readers_cv_` until the writer's release admits them (it counts them in
  // `state_` and moves `generation_` on), the writer sleeps on `writer_cv_`
  // until the last reader leaves.
  pthread_mutex_t wait_mu_;
  pthread_cond_t readers_cv_;
  pthread_cond_t writer_cv_;
  uint32_t waiting_readers_;
  uint64_t generation_;
  bool is_safe_;
  bool destroy_;
};

// The process-wide template expansion lock: every page expansion holds it
// shared; `TemplateDictionary::SetGlobalValue` holds it exclusively, so the
// global values stay put while a page is expanded. Lock order: expansion
// lock, global-dictionary lock, id-registry lock.
EngineMutex& TemplateExpansionLock();

// Scoped guards: take the mutex on construction, release it on destruction.
// `EngineMutexLock` and `EngineWriterMutexLock` hold it exclusively,
// `EngineReaderMutexLock` shared.
class EngineMutexLock {
 public:
  explicit EngineMutexLock(EngineMutex* mu) : mu_(mu) { mu_->Lock(); }
  ~EngineMutexLock() { mu_->Unlock(); }
  EngineMutexLock(const EngineMutexLock&) = delete;
  EngineMutexLock& operator=(const EngineMutexLock&) = delete;

 private:
  EngineMutex* mu_;
};

class EngineReaderMutexLock {
 public:
  explicit EngineReaderMutexLock(EngineMutex* mu) : mu_(mu) { mu_->ReaderLock(); }
  ~EngineReaderMutexLock() { mu_->ReaderUnlock(); }
  EngineReaderMutexLock(const EngineReaderMutexLock&) = delete;
  EngineReaderMutexLock& operator=(const EngineReaderMutexLock&) = delete;

 private:
  EngineMutex* mu_;
};

class EngineWriterMutexLock {
 public:
  explicit EngineWriterMutexLock(EngineMutex* mu) : mu_(mu) { mu_->WriterLock(); }
  ~EngineWriterMutexLock() { mu_->WriterUnlock(); }
  EngineWriterMutexLock(const EngineWriterMutexLock&) = delete;
  EngineWriterMutexLock& operator=(const EngineWriterMutexLock&) = delete;

 private:
  EngineMutex* mu_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_ENGINE_MUTEX_H_
