// The module binding: what a module library or program links so that its
// code reaches every engine command by number. It finds the core library
// once per process (the one a host or an earlier binding published, else
// the copy it carries packed, else "oryx.fne" beside the program), and
// forwards command k to the core's command function k unchanged.
//
// Life: static start-up (nothing bound) -> StartRuntime, from the library's
// start routine: the runtime's first notification reaches
// BindingProcessNotifyLib, which binds the core and fills the command table
// -> Command(k) / Call(k, ...) from any thread -> process exit (the core is
// never unloaded). When the core cannot be bound the process ends with
// exit status 1 after one standard-error line.
//
// The revision (binding/revision.h) is chosen when the binding is compiled.
// Thread safety: binding runs on the thread that delivers the first
// notification; forwarders may then be entered from any thread at once.
#ifndef ORYX_BINDING_BINDING_H_
#define ORYX_BINDING_BINDING_H_

#include <cstdint>

#include "oryxlib/core/host_record.h"
#include "oryxlib/core/library_record.h"

namespace oryx::binding {

// Number of commands of this revision (686, or 638 in the earlier one).
int32_t CommandCount();

// This library's record: the command and type descriptions, the forwarders
// and BindingProcessNotifyLib as its notification entry.
const LibraryRecord& Library();

// The library's notification entry: binds the core on the first call,
// then hands every notification to the core's notify entry unchanged and
// returns its answer.
intptr_t BindingProcessNotifyLib(int32_t message, intptr_t p1, intptr_t p2);

// The runtime's start-up for this library (the first notification, which
// binds the core). Returns the core's answer.
intptr_t StartRuntime();

// True once the core is bound and the table filled.
bool CoreBound();

// The forwarder of command k: it calls the core's function k with the same
// three values. Null outside 0 .. CommandCount() - 1. Before the core is
// bound, and for the unused number 642, a forwarder leaves the result
// record as it is and writes one standard-error line naming the number
// (once per number).
CommandFn Command(int32_t k);

// Calls command k through its forwarder; a number outside the table is
// treated as 642 is.
void Call(int32_t k, HostArg* result, int32_t argc, HostArg* args);

}  // namespace oryx::binding

#endif  // ORYX_BINDING_BINDING_H_
