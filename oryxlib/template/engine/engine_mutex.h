// EngineMutex: the template engine's lock, and its scoped guards.
//
// A recursive lock (the thread that holds it may take it again). Reader and
// writer holds are both exclusive: a reader excludes every other holder.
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
// Thread-safe once constructed.
#ifndef ORYX_TEMPLATE_ENGINE_ENGINE_MUTEX_H_
#define ORYX_TEMPLATE_ENGINE_ENGINE_MUTEX_H_

#include <pthread.h>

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

  void Lock();
  void Unlock();
  void ReaderLock() { Lock(); }
  void ReaderUnlock() { Unlock(); }
  void WriterLock() { Lock(); }
  void WriterUnlock() { Unlock(); }

 private:
  void Init();

  pthread_mutex_t mu_;
  bool is_safe_;
  bool destroy_;
};

// Scoped guards: take the mutex on construction, release it on destruction.
// The three flavours behave alike.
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
