// The runtime's library start-up, module loading and exit callbacks, and
// the published core entries.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core_entries.h"
#include "runtime/core_library.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

// Covers process-wide state of the runtime: the exit callbacks, the queue of libraries waiting to
// start, and the two environment variables that tell where the loaded core's entries are.
// Callbacks and start routines are registered first and take effect at a later run call, which the
// tests repeat to show that nothing runs twice. The published addresses are written once by the
// real core, then replaced with wrong ones that the reader has to refuse.
TEST(ExitCallbacksTest, RunLastFirstEachOnceWithLateOnes) {
  std::vector<std::string> ran;
  rt::AtExit([&] { ran.push_back("first"); });
  // The callback added while this one runs goes ahead of those still waiting, so it comes before
  // "first".
  rt::AtExit([&] {
    ran.push_back("second");
    rt::AtExit([&] { ran.push_back("registered while running"); });
  });
  rt::AtExit([&] { ran.push_back("third"); });
  rt::RunExitCallbacks();
  rt::RunExitCallbacks();
  EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "registered while running", "first"}));
}

// The members are static because the runtime takes plain function pointers. Start passes the
// record to StartLibrary and reports success only if the 5 returned by Entry comes back through
// it.
struct Notified {
  static inline std::vector<std::vector<intptr_t>> calls;
  static intptr_t Entry(int32_t message, intptr_t p1, intptr_t p2) {
    calls.push_back({message, p1, p2});
    return 5;
  }
  static inline int starts = 0;
  static inline LibraryRecord record{};
  static int Start() {
    ++starts;
    return rt::StartLibrary(record) == 5 ? 1 : 0;
  }
  static int FailingStart() { return 0; }
};

TEST(LibraryStartTest, QueuedLibrariesStartOnceWithTheFirstNotification) {
  Notified::record.notify = &Notified::Entry;
  rt::RegisterLibrary(&Notified::record, &Notified::Start);
  std::string error;
  EXPECT_TRUE(rt::StartQueuedLibraries(&error)) << error;
  EXPECT_TRUE(rt::StartQueuedLibraries(&error));
  EXPECT_EQ(Notified::starts, 1);
  ASSERT_EQ(Notified::calls.size(), 1u);
  EXPECT_EQ(Notified::calls[0], (std::vector<intptr_t>{1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0}));

  // A start routine that returns 0 makes the whole call fail.
  rt::RegisterLibrary(&Notified::record, &Notified::FailingStart);
  EXPECT_FALSE(rt::StartQueuedLibraries(&error));
  EXPECT_NE(error.find("start routine"), std::string::npos) << error;
  EXPECT_EQ(rt::StartLibrary(LibraryRecord{}), 0);  // no notification entry
}

TEST(LoadModuleTest, AMissingLibraryIsReported) {
  rt::Module m;
  std::string error;
  EXPECT_FALSE(rt::LoadModule("/nonexistent/libmodule.so", &m, &error));
  EXPECT_FALSE(m.loaded());
  EXPECT_NE(error.find("/nonexistent/libmodule.so"), std::string::npos) << error;
  EXPECT_EQ(m.Symbol("anything"), nullptr);
}

TEST_F(EdgeTest, PublishedEntriesNameTheLoadedCore) {
  Core().PublishEntries();
  ProcessNotifyFn notify = nullptr;
  CoreInfoFn info = nullptr;
  ASSERT_TRUE(rt::ReadPublishedCore(&notify, &info));
  EXPECT_EQ(notify, Core().notify());
  EXPECT_EQ(reinterpret_cast<void*>(info), Core().Symbol("GetNewInf"));

  // Addresses that are no export of that name, or of two objects, or no
  // number at all are refused.
  const std::string good_notify = std::getenv(rt::kNotifyVariable);
  // Kept as strings, since the setenv calls below may invalidate what getenv returned.
  const std::string good_info = std::getenv(rt::kInfoVariable);
  const std::string inside = std::to_string(reinterpret_cast<intptr_t>(Core().notify()) + 1);
  const std::string other = std::to_string(reinterpret_cast<intptr_t>(&rt::RuntimeNotify));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {good_info, good_notify}, {inside, good_info}, {other, good_info},
      {good_notify, "0"},       {"", good_info},     {good_notify + " ", good_info},
  };
  for (const auto& [n, i] : cases) {
    setenv(rt::kNotifyVariable, n.c_str(), 1);
    setenv(rt::kInfoVariable, i.c_str(), 1);
    EXPECT_FALSE(rt::ReadPublishedCore(&notify, &info)) << n << " " << i;
    // Both pointers were filled by the good read above, so null here shows that a refusal clears
    // the entry.
    EXPECT_EQ(notify, nullptr);
  }
  unsetenv(rt::kNotifyVariable);
  unsetenv(rt::kInfoVariable);
}

}  // namespace
}  // namespace oryx::test
