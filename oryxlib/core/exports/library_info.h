// The core library's own library record and its two entries for module
// bindings: "GetNewInf" hands out the record, whose command-function array
// serves command k in slot k (from command_table.def); "ProcessNotifyLib"
// is the notification entry under the name the earlier binding looks up.
//
// A number that no engine command serves (or whose command is not linked
// into this core) is served by a stub that leaves the result record as it
// is and writes one standard-error line naming the number, once per number.
// Thread safety: the record is built once, on the first call, and read-only
// afterwards; every function may be called from any thread.
#ifndef ORYX_CORE_EXPORTS_LIBRARY_INFO_H_
#define ORYX_CORE_EXPORTS_LIBRARY_INFO_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"
#include "oryxlib/core/library_record.h"

// The core's library record (never null).
ORYX_EXPORT const oryx::LibraryRecord* GetNewInf();

// The notification entry under its earlier name; answers as
// oryx_ProcessNotifyLib does.
ORYX_EXPORT intptr_t ProcessNotifyLib(int32_t message, intptr_t p1, intptr_t p2);

// The command serving the numbers no engine command serves, when it is
// reached by its name: leaves the result as it is and writes one
// standard-error line, once.
ORYX_EXPORT void oryx_commandUnavailable(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);

namespace oryx {

// True when slot k of the core's array is the command its row names (false
// for the stubs described above).
bool CoreServesCommand(int32_t k);

}  // namespace oryx

#endif  // ORYX_CORE_EXPORTS_LIBRARY_INFO_H_
