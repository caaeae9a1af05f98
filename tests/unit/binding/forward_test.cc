// Forwarding through the binding to a recording core: every number but
// 642 reaches the core's function k with the same three values, and no call
// goes through an empty slot. The binding is process-wide, so each scenario
// runs in a child process of its own.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "binding/binding.h"
#include "binding/cache_exports.h"
#include "runtime/core_entries.h"
#include "runtime/host_heap.h"
#include "tests/unit/binding/recording_core/recording_core.h"

namespace oryx::binding {
namespace {

// Inside a child: a failed check ends it with status 1 and the reason.
#define REQUIRE(cond)                                                           \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "failed at line %d: %s\n", __LINE__, #cond);         \
      std::fflush(stderr);                                                      \
      _exit(1);                                                                 \
    }                                                                           \
  } while (0)

struct Recording {
  recording::CallsFn calls;
  recording::NotesFn notes;
};

// Loads the recording core and publishes its entries, as a host would.
Recording PublishRecordingCore() {
  void* core = dlopen(ORYX_RECORDING_CORE, RTLD_NOW | RTLD_LOCAL);
  REQUIRE(core != nullptr);
  rt::PublishCoreEntries(reinterpret_cast<ProcessNotifyFn>(dlsym(core, "oryx_ProcessNotifyLib")),
                         reinterpret_cast<CoreInfoFn>(dlsym(core, "GetNewInf")));
  Recording r{reinterpret_cast<recording::CallsFn>(dlsym(core, "recording_Calls")),
              reinterpret_cast<recording::NotesFn>(dlsym(core, "recording_Notes"))};
  REQUIRE(r.calls != nullptr && r.notes != nullptr);
  return r;
}

bool Untouched(const HostArg& r) {
  HostArg pattern;
  std::memset(&pattern, 0x5A, sizeof pattern);
  return std::memcmp(&r, &pattern, sizeof r) == 0;
}

void EveryNumberReachesItsFunction() {
  const Recording rec = PublishRecordingCore();
  REQUIRE(StartRuntime() == recording::kNotifyAnswer);
  REQUIRE(CoreBound());
  int notes = 0;
  const recording::Note* n = rec.notes(&notes);
  REQUIRE(notes == 1 && n[0].message == 1 && n[0].p1 == reinterpret_cast<intptr_t>(&rt::RuntimeNotify) &&
          n[0].p2 == 0);

  HostArg args[3] = {};
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    HostArg result;
    std::memset(&result, 0x5A, sizeof result);
    int before = 0;
    rec.calls(&before);
    const int32_t argc = k % 2 == 0 ? 1 : 3;  // a member with only its object passes unchanged
    Command(k)(&result, argc, args);
    int after = 0;
    const recording::Call* calls = rec.calls(&after);
    if (k == kUnusedCommand) {
      REQUIRE(after == before);
      REQUIRE(Untouched(result));
      continue;
    }
    REQUIRE(after == before + 1);
    const recording::Call& c = calls[after - 1];
    REQUIRE(c.number == k);
    REQUIRE(c.result == &result);
    REQUIRE(c.argc == argc);
    REQUIRE(c.args == args);
    REQUIRE(result.value.i64 == recording::kResultBase + k);  // what the core wrote is what the caller sees
  }
  // A later notification is only forwarded: nothing is read or loaded again.
  unsetenv(rt::kNotifyVariable);
  REQUIRE(BindingProcessNotifyLib(6, 11, 12) == recording::kNotifyAnswer);
  n = rec.notes(&notes);
  REQUIRE(notes == 2 && n[1].message == 6 && n[1].p1 == 11 && n[1].p2 == 12);
  // The library record lists the forwarders.
  REQUIRE(Library().command_count == kLibraryCommandCount);
  REQUIRE(Library().functions[273] == Command(273));
  REQUIRE(Library().notify == &BindingProcessNotifyLib);
  _exit(0);
}

TEST(ForwardTest, EveryNumberButTheUnusedOneReachesCoreFunctionK) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EveryNumberReachesItsFunction(), testing::ExitedWithCode(0), "642 is not a library command number");
}

void NoCallThroughAnEmptySlot() {
  HostArg result;
  std::memset(&result, 0x5A, sizeof result);
  HostArg args[1] = {};
  REQUIRE(!CoreBound());
  Command(95)(&result, 1, args);
  Command(95)(&result, 1, args);  // the line is written once
  Call(700, &result, 1, args);
  Call(-1, &result, 1, args);
  REQUIRE(Command(686) == nullptr);
  REQUIRE(Untouched(result));
  _exit(0);
}

TEST(ForwardTest, BeforeTheCoreIsBoundACallLeavesTheResultAndNamesTheNumberOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(NoCallThroughAnEmptySlot(), testing::ExitedWithCode(0),
              "^oryx: library command 95 was called before the core library was bound\n"
              "oryx: 700 is not a library command number\n$");
}

void ExportsForwardTheirNumbers() {
  const Recording rec = PublishRecordingCore();
  StartRuntime();
  const struct {
    CommandFn fn;
    int32_t number;
  } exports[] = {{&oryx_CacheClear, 281},   {&oryx_CacheDecr, 283},         {&oryx_CacheDelete, 280},
                 {&oryx_CacheExists, 279},  {&oryx_CacheGet, 273},          {&oryx_CacheGetMulti, 277},
                 {&oryx_CacheGetMultiText, 278}, {&oryx_CacheGetText, 274}, {&oryx_CacheIncr, 282},
                 {&oryx_CacheSet, 275},     {&oryx_CacheSetExpire, 284},    {&oryx_CacheSetText, 276}};
  for (const auto& e : exports) {
    HostArg result{};
    HostArg args[2] = {};
    e.fn(&result, 2, args);
    int count = 0;
    const recording::Call* calls = rec.calls(&count);
    REQUIRE(count > 0 && calls[count - 1].number == e.number && calls[count - 1].args == args &&
            calls[count - 1].result == &result && calls[count - 1].argc == 2);
  }
  _exit(0);
}

TEST(ForwardTest, TheCacheExportsForwardTheirNumbers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExportsForwardTheirNumbers(), testing::ExitedWithCode(0), "");
}

// Threads call forwarders while the start-up thread binds the core: before
// the table is filled their calls go nowhere, afterwards they reach the core.
void CallsRacingTheBinding() {
  PublishRecordingCore();
  constexpr int kThreads = 8;
  std::atomic<int> reached{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &reached] {
      const int32_t k = 100 + t;
      for (;;) {
        HostArg result{};
        HostArg args[1] = {};
        Command(k)(&result, 1, args);
        if (result.value.i64 == recording::kResultBase + k) break;
        REQUIRE(result.value.i64 == 0);
      }
      reached.fetch_add(1);
    });
  }
  REQUIRE(StartRuntime() == recording::kNotifyAnswer);
  for (std::thread& th : threads) th.join();
  REQUIRE(reached.load() == kThreads);
  _exit(0);
}

TEST(ForwardTest, ConcurrentCallsWhileTheCoreIsBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CallsRacingTheBinding(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oryx::binding
