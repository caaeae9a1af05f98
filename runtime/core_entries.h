// The two process environment variables through which every binding in a
// process shares the one core library that is loaded: "oryx_ProcessNotifyLib"
// and "oryx_GetNewInf", each the decimal address (intptr_t) of the core's
// export of that name.
//
// Values inherited from a parent process, left by an image that is gone,
// or forged mean nothing here; reading accepts a pair only when each
// address is a loaded object's export of that very name, both in the same
// object.
#ifndef ORYX_RUNTIME_CORE_ENTRIES_H_
#define ORYX_RUNTIME_CORE_ENTRIES_H_

#include "oryxlib/core/host_record.h"
#include "oryxlib/core/library_record.h"

namespace oryx::rt {

extern const char kNotifyVariable[];  // "oryx_ProcessNotifyLib"
extern const char kInfoVariable[];    // "oryx_GetNewInf"

// Sets both variables (replacing what they held). setenv is not
// thread-safe: call it before the process starts threads.
void PublishCoreEntries(ProcessNotifyFn notify, CoreInfoFn info);

// The published entries, when both variables hold valid addresses as
// described above: true with *notify and *info set. Otherwise false and
// both left null.
bool ReadPublishedCore(ProcessNotifyFn* notify, CoreInfoFn* info);

// Whether `address` is the start of an export named `name` of a loaded
// object; *base receives that object's base address.
bool IsExportOf(const void* address, const char* name, const void** base);

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_CORE_ENTRIES_H_
