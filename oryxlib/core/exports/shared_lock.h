// VSharedLock: the reader/writer lock that modules share between the
// worker threads of a site. Any number of readers or one writer hold it;
// a take that cannot enter blocks the calling thread until it can.
//
// Every take hands out a key: a non-zero int32 token from the lock's own
// table that names the hold (a read or a write guard). The hold ends when
// its key is ended with the end of the same kind, from any thread; a hold
// is not tied to the thread that took it. A key that the table does not
// hold as a live guard of that kind (0, never handed out, already ended,
// or of the other kind) is refused and leaves the lock as it was.
//
// Thread safety: every member may be called from any thread at once,
// except that the lock must outlive every call on it.
#ifndef ORYX_CORE_EXPORTS_SHARED_LOCK_H_
#define ORYX_CORE_EXPORTS_SHARED_LOCK_H_

#include <boost/thread/shared_mutex.hpp>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace oryx {

// Library object type number under which live locks are registered.
constexpr uint32_t kHostObjSharedLock = 0x7001;

class VSharedLock {
 public:
  enum class GuardKind { kRead, kWrite };

  VSharedLock() = default;
  // Ends every hold still open (a module error), then frees the lock.
  ~VSharedLock();
  VSharedLock(const VSharedLock&) = delete;
  VSharedLock& operator=(const VSharedLock&) = delete;

  // Wait until the lock can be held shared (exclusively), then record the
  // guard and return its key (never 0).
  int32_t BeginRead();
  int32_t BeginWrite();

  // Ends the hold of a live guard of that kind: true, the key is then
  // dead. False, changing nothing, for any other key.
  bool EndRead(int32_t key) { return End(key, GuardKind::kRead); }
  bool EndWrite(int32_t key) { return End(key, GuardKind::kWrite); }

  // Number of live guards (for diagnostics and tests).
  size_t LiveGuards() const;

 private:
  int32_t Record(GuardKind kind);
  bool End(int32_t key, GuardKind kind);

  boost::shared_mutex mutex_;
  mutable std::mutex table_mu_;  // guards the two fields below
  std::unordered_map<int32_t, GuardKind> guards_;
  int32_t last_key_ = 0;
};

}  // namespace oryx

#endif  // ORYX_CORE_EXPORTS_SHARED_LOCK_H_
