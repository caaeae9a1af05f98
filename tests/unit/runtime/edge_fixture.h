// A fixture that loads the built core library through the runtime layer
// and checks, after every test, that every runtime block came back.
#ifndef ORYX_TESTS_EDGE_FIXTURE_H_
#define ORYX_TESTS_EDGE_FIXTURE_H_

#include <gtest/gtest.h>

#include "runtime/core_library.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"

namespace oryx::test {

inline rt::CoreLibrary& Core() {
  static rt::CoreLibrary* lib = [] {
    auto* l = new rt::CoreLibrary;
    if (!l->Open()) ADD_FAILURE() << "cannot open the core library: " << l->error();
    return l;
  }();
  return *lib;
}

class EdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core();
    live_before_ = rt::LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(rt::LiveBlocks(), live_before_) << "runtime blocks leaked"; }

  CommandFn Cmd(const char* name) {
    CommandFn fn = Core().Command(name);
    EXPECT_NE(fn, nullptr) << name << " is not exported";
    return fn;
  }

 private:
  size_t live_before_ = 0;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_EDGE_FIXTURE_H_
