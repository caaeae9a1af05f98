// An event loop's time-outs: items whose time has come run in the order of
// their times, a cancelled one never runs, and an earlier schedule of an
// item already waiting moves it forward (a later one leaves it).
#include "oryxlib/http/transport/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oryx {
namespace http_server {
namespace {

struct Fired {
  std::mutex mu;
  std::vector<std::string> order;
};

class NamedItem : public LoopItem {
 public:
  NamedItem(std::string name, Fired* fired, EventLoop* stop_after = nullptr)
      : name_(std::move(name)), fired_(fired), stop_after_(stop_after) {}
  void OnEvents(uint32_t) override {}
  void OnTimer() override {
    {
      std::lock_guard<std::mutex> hold(fired_->mu);
      fired_->order.push_back(name_);
    }
    if (stop_after_ != nullptr) stop_after_->Stop();
  }

 private:
  std::string name_;
  Fired* fired_;
  EventLoop* stop_after_;
};

TEST(EventLoopTest, DueTimesRunInOrderAndCancelledOnesNever) {
  LoopGroup group(1, 0);
  EventLoop& loop = group.loop(0);
  Fired fired;
  // Every time lies in the past: all are due at the loop's first round.
  const int64_t base = MonotonicNanos() - 1000000000;
  NamedItem a("a", &fired), b("b", &fired), c("c", &fired), d("d", &fired), e("e", &fired);
  NamedItem last("last", &fired, &loop);
  loop.Schedule(&c, base + 30);
  loop.Schedule(&a, base + 10);
  loop.Schedule(&e, base + 50);
  loop.Schedule(&b, base + 20);
  loop.Schedule(&d, base + 40);
  loop.Schedule(&e, base + 5);   // earlier: moves forward
  loop.Schedule(&a, base + 45);  // later: the earlier time stays
  loop.Cancel(&d);
  loop.Schedule(&last, base + 100);
  std::thread runner([&] { loop.Run(); });
  runner.join();
  EXPECT_EQ(fired.order, std::vector<std::string>({"e", "a", "b", "c", "last"}));
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
