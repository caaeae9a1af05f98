// A core library that only records: command function k records the three
// values it was called with and writes kResultBase + k (int64) into the
// result record; the notify entry records its three values and answers
// kNotifyAnswer.
#include <atomic>
#include <array>
#include <cstdint>
#include <utility>

#include "oryxlib/core/export.h"
#include "oryxlib/core/library_record.h"
#include "tests/unit/binding/recording_core/recording_core.h"

namespace {

using recording::Call;
using recording::Note;

// Acts as a core library whose entries log their arguments and give predictable answers. GetNewInf
// hands out a record whose function table holds one Record instantiation per command number. Each
// call claims a slot in g_calls, and the notify entry does the same in g_notes. A test triggers
// calls through the table, then reads both logs through the two recording_ functions.
constexpr int kMaxCalls = 4096;
Call g_calls[kMaxCalls];
std::atomic<int> g_call_count{0};
Note g_notes[64];
std::atomic<int> g_note_count{0};

template <int32_t K>
void Record(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  const int i = g_call_count.fetch_add(1);
  // The counter keeps rising once the array is full, so a late call goes unlogged but is still
  // answered: command 5 yields 1005 either way. Only the pointers are stored, not what they point
  // to.
  if (i < kMaxCalls) g_calls[i] = Call{K, result, argc, args};
  result->value.i64 = recording::kResultBase + K;
  result->type = oryx::kHostLong;
}

template <int32_t... K>
constexpr std::array<oryx::CommandFn, sizeof...(K)> MakeRecorders(std::integer_sequence<int32_t, K...>) {
  return {&Record<K>...};
}
constexpr std::array<oryx::CommandFn, oryx::kLibraryCommandCount> kRecorders =
    MakeRecorders(std::make_integer_sequence<int32_t, oryx::kLibraryCommandCount>{});

}  // namespace

ORYX_EXPORT intptr_t oryx_ProcessNotifyLib(int32_t message, intptr_t p1, intptr_t p2) {
  const int i = g_note_count.fetch_add(1);
  if (i < 64) g_notes[i] = Note{message, p1, p2};
  return recording::kNotifyAnswer;
}

ORYX_EXPORT const oryx::LibraryRecord* GetNewInf() {
  // Built on the first call and kept, so each caller gets the same pointer.
  static oryx::LibraryRecord record = [] {
    oryx::LibraryRecord r{};
    r.format = oryx::kLibraryRecordFormat;
    r.command_count = oryx::kLibraryCommandCount;
    r.functions = kRecorders.data();
    r.notify = &oryx_ProcessNotifyLib;
    return r;
  }();
  return &record;
}

ORYX_EXPORT const Call* recording_Calls(int* count) {
  *count = g_call_count.load() < kMaxCalls ? g_call_count.load() : kMaxCalls;
  return g_calls;
}

ORYX_EXPORT const Note* recording_Notes(int* count) {
  *count = g_note_count.load() < 64 ? g_note_count.load() : 64;
  return g_notes;
}
