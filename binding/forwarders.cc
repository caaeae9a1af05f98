/*
 * Keeps the table of core functions that FillTable loads at binding, the constant array of
 * forwarders, and the report for numbers that cannot be called.
 */
#include "binding/forwarders.h"

#include <array>
#include <cstdio>
#include <utility>

namespace oryx::binding::detail {

std::atomic<CommandFn> g_command_table[kCommandCount];

namespace {

// One flag per number, and one for every number outside the table.
std::atomic<bool> g_reported[kCommandCount + 1];

template <int32_t... K>
constexpr std::array<CommandFn, sizeof...(K)> MakeForwarders(std::integer_sequence<int32_t, K...>) {
  // K runs from 0 to kCommandCount - 1, so element k is Forward<k>.
  return {&Forward<K>...};
}
constexpr std::array<CommandFn, kCommandCount> kForwarders =
    MakeForwarders(std::make_integer_sequence<int32_t, kCommandCount>{});

}  // namespace

void FillTable(const CommandFn* functions) {
  for (int32_t k = 0; k < kCommandCount; ++k) g_command_table[k].store(functions[k], std::memory_order_release);
}

void ReportNotCallable(int32_t k) {
  const bool in_table = k >= 0 && k < kCommandCount && k != kUnusedCommand;
  // exchange returns the old flag, so one thread prints per slot. Numbers outside the table share
  // the last slot: after -1 is reported, 9999 stays silent.
  if (g_reported[k >= 0 && k < kCommandCount ? k : kCommandCount].exchange(true)) return;
  if (in_table) {
    std::fprintf(stderr, "oryx: library command %d was called before the core library was bound\n",
                 static_cast<int>(k));
  } else {
    std::fprintf(stderr, "oryx: %d is not a library command number\n", static_cast<int>(k));
  }
}

const CommandFn* Forwarders() { return kForwarders.data(); }

}  // namespace oryx::binding::detail
