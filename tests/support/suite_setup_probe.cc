// A test program whose suite set-up fails, run by check_suite_setup.cmake.
#include <gtest/gtest.h>

namespace {

struct BrokenSuite : ::testing::Test {
  static void SetUpTestSuite() { ADD_FAILURE() << "the server did not start"; }
};

TEST_F(BrokenSuite, NeverRuns) { FAIL() << "ran after a failed set-up"; }

}  // namespace
