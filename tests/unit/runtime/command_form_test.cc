// The registration entry and the allocation protocol, through the built
// core library.
#include <cstring>

#include "oryxlib/core/command.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

// Checks how the core library answers notifications, how a data type word is sorted into classes,
// and how the helpers pack texts, bytes and arrays into runtime blocks. The first test goes
// through the library that Core() loads, the later ones call the functions directly. HostHelpers
// registers rt::RuntimeNotify before each of its tests, then compares the runtime's count of live
// blocks before and after, so a helper result that is not given back fails the test.
TEST_F(EdgeTest, ProcessNotifyLibAnswers) {
  ProcessNotifyFn notify = Core().notify();
  ASSERT_NE(notify, nullptr);
  EXPECT_EQ(notify(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0), 0);
  EXPECT_EQ(notify(6, 0, 0), 0);
  for (int32_t m : {0, 2, 3, 5, 7, 1000, -1}) EXPECT_EQ(notify(m, 0, 0), -1) << m;
}

// The top two bits decide: 10 gives 1, 01 gives 2, 00 and 11 give 3. The word 0 is a class of its
// own, while 0x00000004 with the same top bits is 3.
TEST(DataTypeClass, ByTopBits) {
  struct Case {
    uint32_t word;
    int cls;
  } cases[] = {
      {0, 0},           {0x80000301u, 1}, {0x80000000u, 1}, {0xBFFFFFFFu, 1}, {0x40000000u, 2},
      {0x60000001u, 2}, {0x7FFFFFFFu, 2}, {0x00000004u, 3}, {0x00020005u, 3}, {0xC0000004u, 3},
      {0xFFFFFFFFu, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDataTypeClass(c.word), c.cls) << std::hex << c.word;
  // The upper 16 bits do not count: 0x12340004 gives 4.
  EXPECT_EQ(HostObjectTypeOf(0x12340004u), 4u);
  EXPECT_EQ(HostObjectTypeOf(0xFFFF0005u), 5u);
}

// The engine-side helpers, linked statically, with the same runtime callback.
class HostHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
    live_ = rt::LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(rt::LiveBlocks(), live_); }
  size_t live_ = 0;
};

TEST_F(HostHelpers, TextsAreLengthPlusOneAndEmptyIsNull) {
  char* t = MakeHostText("abc");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rt::BlockSize(t), 4u);
  EXPECT_STREQ(t, "abc");
  HostFree(t);
  EXPECT_EQ(MakeHostText(""), nullptr);
  EXPECT_EQ(MakeHostTextC(nullptr), nullptr);
  EXPECT_EQ(HostDupTextN("xy", 0), nullptr);
  char* n = HostDupTextN("xyz", 2);
  EXPECT_STREQ(n, "xy");
  HostFree(n);
}

TEST_F(HostHelpers, BytesAndArrays) {
  EXPECT_EQ(MakeHostBytes("abc", 0), nullptr);
  void* b = MakeHostBytes("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(rt::BytesOfBlock(b), "abc");
  HostFree(b);

  void** arr = MakeHostArray(3);
  ASSERT_NE(arr, nullptr);
  int32_t count = 0;
  auto* slots = static_cast<char**>(GetHostArrayElements(arr, &count));
  EXPECT_EQ(count, 3);
  slots[0] = MakeHostText("t1");
  slots[1] = MakeHostText("");
  slots[2] = MakeHostText("t3");
  int32_t header[2];
  std::memcpy(header, arr, sizeof header);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[1], 3);
  EXPECT_EQ(slots[1], nullptr);
  HostArg r;
  r.value.ptr = arr;
  r.type = 0;
  // TakeTextArray has to free the array and its texts, or TearDown would find blocks left over;
  // the null slot reads back as "".
  EXPECT_EQ(rt::TakeTextArray(r), (std::vector<std::string>{"t1", "", "t3"}));
}

TEST_F(HostHelpers, MissingBlockIsAnEmptyResult) {
  // The injection hits one allocation, so it is armed again before each helper; the final 0
  // disarms it.
  rt::FailAllocationAfter(1);
  EXPECT_EQ(MakeHostText("abc"), nullptr);
  rt::FailAllocationAfter(1);
  EXPECT_EQ(MakeHostBytes("abc", 3), nullptr);
  rt::FailAllocationAfter(1);
  EXPECT_EQ(MakeHostArray(2), nullptr);
  rt::FailAllocationAfter(0);
}

}  // namespace
}  // namespace oryx::test
