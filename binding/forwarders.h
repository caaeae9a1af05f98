// The binding's command table (slot k: the core's command function k) and
// its forwarders, one per command number. Inside the binding only.
#ifndef ORYX_BINDING_FORWARDERS_H_
#define ORYX_BINDING_FORWARDERS_H_

#include <atomic>
#include <cstdint>

#include "binding/revision.h"
#include "oryxlib/core/host_record.h"
#include "oryxlib/core/library_record.h"

namespace oryx::binding::detail {

// CommandFunctionTable: all null until FillTable; never changed afterwards.
extern std::atomic<CommandFn> g_command_table[kCommandCount];

// Copies functions[0 .. kCommandCount - 1] into the table.
void FillTable(const CommandFn* functions);

// One standard-error line for a number that cannot be called now (table
// empty, 642, or outside the table), once per number.
void ReportNotCallable(int32_t k);

// Forwarder k: calls slot k with the same three values and returns when it
// returns; it validates, converts and copies nothing.
template <int32_t K>
void Forward(HostArg* result, int32_t argc, HostArg* args) {
  static_assert(K >= 0 && K < kCommandCount, "a command of this revision");
  if constexpr (K == kUnusedCommand) {
    ReportNotCallable(K);
  } else {
    const CommandFn fn = g_command_table[K].load(std::memory_order_acquire);
    if (fn == nullptr) {
      ReportNotCallable(K);
      return;
    }
    fn(result, argc, args);
  }
}

// The kCommandCount forwarders, forwarder k in slot k.
const CommandFn* Forwarders();

}  // namespace oryx::binding::detail

#endif  // ORYX_BINDING_FORWARDERS_H_
