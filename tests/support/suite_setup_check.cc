// Linked into every unit-test program: a test suite whose SetUpTestSuite
// failed (a server that did not start, say) ends the program with status 1
// before its first test. gtest would report each of its tests as skipped,
// and ctest, which reads "[  SKIPPED ]" as a skip whatever the exit
// status, would not count the failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class SuiteSetupCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
    std::fprintf(stdout, "[  FAILED  ] %s.%s: the set-up of test suite %s failed (see above)\n",
                 info.test_suite_name(), info.name(), info.test_suite_name());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetupCheck);
  return true;
}();

}  // namespace
