// The exported shared-lock family: seven commands through which modules
// create, take, end and release a VSharedLock. Argument 0 is the lock's
// object cell; an empty, stale or forged cell acts as no lock (no key,
// false, no effect).
//
//   oryx_sharedlockConstract   stores a new, free lock in the cell (what
//                              the cell held is not released)
//   oryx_sharedlockBeginRead   blocks until the lock can be held shared;
//                              int32 key (0 without a lock)
//   oryx_sharedlockBeginWrite  blocks until it can be held exclusively;
//                              int32 key (0 without a lock)
//   oryx_sharedlockEndRead     argument 1 the key of a read hold: ends it,
//                              sets the key in the argument record to 0 and
//                              returns true; false, record and lock
//                              unchanged, for 0 and for any key that is not
//                              a live read key of this lock
//   oryx_sharedlockEndWrite    the same for a write key
//   oryx_sharedlockRelease     deletes the lock when the cell holds a live
//                              one; sets the cell to 0 in every case
//   oryx_sharedlockClone       does nothing
//
// Keys may be ended on another thread than the one that took them. The
// module ends every key before it releases the lock.
#ifndef ORYX_CORE_EXPORTS_SHARED_LOCK_COMMANDS_H_
#define ORYX_CORE_EXPORTS_SHARED_LOCK_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_SHAREDLOCK_COMMAND(name) \
  ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockConstract);
ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockBeginRead);
ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockBeginWrite);
ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockEndRead);
ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockEndWrite);
ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockRelease);
ORYX_SHAREDLOCK_COMMAND(oryx_sharedlockClone);

#endif  // ORYX_CORE_EXPORTS_SHARED_LOCK_COMMANDS_H_
