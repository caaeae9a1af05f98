// What the recording core (a stand-in for the core library) records, and
// how a test reads it. The test loads the library and looks the two
// functions up by name.
#ifndef ORYX_TESTS_UNIT_BINDING_RECORDING_CORE_H_
#define ORYX_TESTS_UNIT_BINDING_RECORDING_CORE_H_

#include <cstdint>

#include "oryxlib/core/host_record.h"

namespace recording {

// One call of command function `number`.
struct Call {
  int32_t number;
  oryx::HostArg* result;
  int32_t argc;
  oryx::HostArg* args;
};

// One call of the notify entry.
struct Note {
  int32_t message;
  intptr_t p1;
  intptr_t p2;
};

// Every command function k writes this into its result record (int64).
constexpr int64_t kResultBase = 1000;
// The notify entry's answer.
constexpr intptr_t kNotifyAnswer = 77;

// "recording_Calls" and "recording_Notes": the records so far and their count.
using CallsFn = const Call* (*)(int* count);
using NotesFn = const Note* (*)(int* count);

}  // namespace recording

#endif  // ORYX_TESTS_UNIT_BINDING_RECORDING_CORE_H_
