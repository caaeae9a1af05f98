/*
 * Reads the system's real-time clock in microseconds and derives whole seconds from a clock's
 * NowMicros.
 */
#include "oryxlib/core/util/clock.h"

#include <time.h>

namespace oryx {
namespace {

class RealClock final : public Clock {
 public:
  int64_t NowMicros() const override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
};

}  // namespace

int64_t Clock::NowSeconds() const {
  int64_t us = NowMicros();
  // Rounds down before 1970 too: -1 microsecond gives -(1000000 / 1000000) = -1, not 0.
  return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

const Clock& SystemClock() {
  static const RealClock* clock = new RealClock();
  return *clock;
}

}  // namespace oryx
