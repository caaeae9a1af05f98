// Tests that reach the engine: the core library bound the way logsift
// binds it, and a check that every runtime block came back.
#ifndef ORYX_TESTS_UNIT_LOGSIFT_ENGINE_FIXTURE_H_
#define ORYX_TESTS_UNIT_LOGSIFT_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "runtime/host_heap.h"
#include "tools/logsift/engine.h"

namespace oryx::logsift::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(BindEngine(&error)) << error;
    live_before_ = rt::LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(rt::LiveBlocks(), live_before_) << "runtime blocks leaked"; }

 private:
  size_t live_before_ = 0;
};

}  // namespace oryx::logsift::test

#endif  // ORYX_TESTS_UNIT_LOGSIFT_ENGINE_FIXTURE_H_
