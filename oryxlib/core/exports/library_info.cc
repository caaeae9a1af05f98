/*
 * Fills one array of command functions for the process and hands it out inside a library record.
 * The first call that needs the tables builds them: a slot gets the linked command when that lies
 * in this image, otherwise a stub that reports its own number. GetNewInf and CoreServesCommand
 * read the same build, so they agree on which slots hold real commands.
 */
#include "oryxlib/core/exports/library_info.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "oryxlib/core/command.h"
#include "oryxlib/core/exports/library_tables.h"
#include "oryxlib/core/exports/linked_commands.h"

namespace oryx {
namespace {

std::atomic<bool> g_reported[kLibraryCommandCount];

void ReportUnavailable(int32_t k) {
  // exchange returns the old value, so when several threads arrive at once just one of them sees
  // false and prints.
  if (g_reported[k].exchange(true)) return;
  const CommandRow& row = CommandRows()[k];
  std::fprintf(stderr, "oryx: library command %d (%s) is not available in this core\n", static_cast<int>(k),
               row.command);
}

// A command function is not told its number when called, so each slot needs its own instantiation
// with K fixed at compile time.
template <int32_t K>
void UnavailableStub(HostArg*, int32_t, HostArg*) {
  ReportUnavailable(K);
}

template <int32_t... K>
constexpr std::array<CommandFn, sizeof...(K)> MakeStubs(std::integer_sequence<int32_t, K...>) {
  return {&UnavailableStub<K>...};
}
constexpr std::array<CommandFn, kLibraryCommandCount> kStubs =
    MakeStubs(std::make_integer_sequence<int32_t, kLibraryCommandCount>{});

// Base address of the image that holds `address`, or null.
const void* ImageOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

struct CoreTables {
  CommandFn functions[kLibraryCommandCount];
  // Kept beside the array because a stub fills its slot too, so a null test could not tell the two
  // apart.
  bool served[kLibraryCommandCount];
  LibraryRecord record;
};

CoreTables* BuildCoreTables() {
  auto* t = new CoreTables{};  // lives for the process: bindings copy from it
  // A weak reference that the dynamic linker bound to another image's
  // function of the same name is not this core's command.
  const void* self = ImageOf(reinterpret_cast<const void*>(&GetNewInf));
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    CommandFn fn = detail::kLinkedCommands[k];
    // The name test is needed because the fallback command is itself linked into this image and
    // would pass the other two tests.
    const bool served = fn != nullptr && std::strcmp(CommandRows()[k].command, kUnavailableCommand) != 0 &&
                        ImageOf(reinterpret_cast<const void*>(fn)) == self;
    t->served[k] = served;
    t->functions[k] = served ? fn : kStubs[static_cast<size_t>(k)];
  }
  t->record = MakeLibraryRecord(TableRevision::kCurrent, "1.7.42.2", t->functions, &oryx_ProcessNotifyLib);
  return t;
}

const CoreTables& Tables() {
  static const CoreTables* tables = BuildCoreTables();
  return *tables;
}

}  // namespace

// The range test comes first, so an out-of-range k answers false without indexing the tables.
bool CoreServesCommand(int32_t k) { return k >= 0 && k < kLibraryCommandCount && Tables().served[k]; }

}  // namespace oryx

ORYX_EXPORT const oryx::LibraryRecord* GetNewInf() { return &oryx::Tables().record; }

ORYX_EXPORT intptr_t ProcessNotifyLib(int32_t message, intptr_t p1, intptr_t p2) {
  return oryx_ProcessNotifyLib(message, p1, p2);
}

ORYX_EXPORT void oryx_commandUnavailable(oryx::HostArg*, int32_t, oryx::HostArg*) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    std::fprintf(stderr, "oryx: a library command that this core does not provide was called\n");
  }
}
