/*
 * Gives modules a VSharedLock through an object cell and integer keys. Constract registers a new
 * lock as a live object, the other commands reach it through that registration, and Release
 * withdraws it. The Begin commands return a key that the module hands back to the End command of
 * the same kind.
 */
#include "oryxlib/core/exports/shared_lock_commands.h"

#include "oryxlib/core/command.h"
#include "oryxlib/core/exports/shared_lock.h"
#include "oryxlib/core/live_objects.h"

using oryx::HostArg;
using oryx::VSharedLock;

namespace {

VSharedLock* LockArg(int32_t argc, const HostArg* args) {
  if (!oryx::HasArg(argc, args, 0)) return nullptr;
  return static_cast<VSharedLock*>(oryx::LiveObjectInCell(args[0], oryx::kHostObjSharedLock));
}

// The cell of argument 0; null unless it is a library-object record.
oryx::HostCell* CellArg(int32_t argc, HostArg* args) {
  // Unlike LockArg, this accepts a cell without a live lock, as Constract has to fill one and
  // Release has to clear one.
  if (argc < 1 || args == nullptr || oryx::GetDataTypeClass(args[0].type) != 3) return nullptr;
  return oryx::ArgCell(args[0]);
}

// Ends the key in argument 1 with `end`; on success the record's key is 0.
void EndKey(HostArg* result, int32_t argc, HostArg* args, bool (VSharedLock::*end)(int32_t)) {
  VSharedLock* lock = LockArg(argc, args);
  bool ended = false;
  if (lock != nullptr && oryx::HasArg(argc, args, 1)) {
    // The member pointer fixes the kind, so a key from BeginRead passed to EndWrite gives false
    // and the read hold stays.
    ended = (lock->*end)(args[1].value.i32);
    // Zeroing the record makes a repeated end harmless: if key 7 was ended, the next call passes
    // 0, which the lock refuses.
    if (ended) args[1].value.i32 = 0;
  }
  if (result != nullptr) oryx::SetBoolResult(result, ended);
}

}  // namespace

ORYX_EXPORT void oryx_sharedlockConstract(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = CellArg(argc, args);
  if (cell == nullptr) return;
  auto* lock = new VSharedLock;
  oryx::RegisterLiveObject(lock, oryx::kHostObjSharedLock);
  *cell = lock;
}

ORYX_EXPORT void oryx_sharedlockBeginRead(HostArg* result, int32_t argc, HostArg* args) {
  VSharedLock* lock = LockArg(argc, args);
  int32_t key = lock != nullptr ? lock->BeginRead() : 0;
  if (result != nullptr) oryx::SetIntResult(result, key);
}

ORYX_EXPORT void oryx_sharedlockBeginWrite(HostArg* result, int32_t argc, HostArg* args) {
  VSharedLock* lock = LockArg(argc, args);
  // Waits for every live hold, the calling thread's own included. A thread with an open read key
  // blocks here until some other thread ends that key.
  int32_t key = lock != nullptr ? lock->BeginWrite() : 0;
  if (result != nullptr) oryx::SetIntResult(result, key);
}

ORYX_EXPORT void oryx_sharedlockEndRead(HostArg* result, int32_t argc, HostArg* args) {
  EndKey(result, argc, args, &VSharedLock::EndRead);
}

ORYX_EXPORT void oryx_sharedlockEndWrite(HostArg* result, int32_t argc, HostArg* args) {
  EndKey(result, argc, args, &VSharedLock::EndWrite);
}

ORYX_EXPORT void oryx_sharedlockRelease(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = CellArg(argc, args);
  if (cell == nullptr) return;
  if (VSharedLock* lock = LockArg(argc, args)) {
    // Unregistered before the delete, so that LockArg cannot find a lock whose memory is already
    // gone.
    oryx::UnregisterLiveObject(lock);
    delete lock;
  }
  *cell = nullptr;
}

ORYX_EXPORT void oryx_sharedlockClone(HostArg*, int32_t, HostArg*) {}
