// The registry of live objects against a plain set: random registrations,
// types and removals (the registry's tables grow and shift entries back as
// they go), then the same answers for every address.
#include "oryxlib/core/live_objects.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>
#include <vector>

namespace oryx {
namespace {

TEST(LiveObjectsTest, AgreesWithASetThroughGrowthAndRemovals) {
  // Addresses of a block of our own, 16 bytes apart (as objects are).
  static char block[16 * 5000];
  std::map<const void*, uint32_t> expected;
  std::mt19937 random(7);
  for (int step = 0; step < 40000; ++step) {
    const void* obj = block + 16 * (random() % 5000);
    const uint32_t type = 1 + random() % 3;
    if (random() % 3 == 0) {
      UnregisterLiveObject(obj);
      expected.erase(obj);
    } else {
      RegisterLiveObject(obj, type);
      expected[obj] = type;
    }
  }
  for (int i = 0; i < 5000; ++i) {
    const void* obj = block + 16 * i;
    auto it = expected.find(obj);
    for (uint32_t type = 1; type <= 3; ++type) {
      ASSERT_EQ(IsLiveObject(obj, type), it != expected.end() && it->second == type) << i << " " << type;
    }
  }
  for (const auto& e : expected) UnregisterLiveObject(e.first);
  for (int i = 0; i < 5000; ++i) EXPECT_FALSE(IsLiveObject(block + 16 * i, 1));
}

TEST(LiveObjectsTest, ConcurrentRegistrations) {
  static char block[8][16 * 1000];
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 1000; ++i) RegisterLiveObject(block[t] + 16 * i, 5);
        for (int i = 0; i < 1000; ++i) {
          if (!IsLiveObject(block[t] + 16 * i, 5)) ADD_FAILURE() << t << " " << i;
        }
        for (int i = 0; i < 1000; ++i) UnregisterLiveObject(block[t] + 16 * i);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_FALSE(IsLiveObject(block[t], 5));
}

}  // namespace
}  // namespace oryx
