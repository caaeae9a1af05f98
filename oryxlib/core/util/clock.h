// The clock the engine reads, as an interface, so that code that depends
// on the time of day can be tested with a clock the test sets.
//
// Thread safety: SystemClock() is safe from any thread; a ManualClock may
// be read from any thread while the test sets it.
#ifndef ORYX_CORE_UTIL_CLOCK_H_
#define ORYX_CORE_UTIL_CLOCK_H_

#include <atomic>
#include <cstdint>

namespace oryx {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t NowMicros() const = 0;
  // Whole seconds since 1970-01-01 00:00:00 UTC.
  int64_t NowSeconds() const;
};

// The real-time clock (CLOCK_REALTIME). Lives for the whole process.
const Clock& SystemClock();

// A clock that stands still until it is set or advanced.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t micros = 0) : micros_(micros) {}
  int64_t NowMicros() const override { return micros_.load(); }
  void SetMicros(int64_t micros) { micros_.store(micros); }
  void SetSeconds(int64_t seconds) { micros_.store(seconds * 1000000); }
  void AdvanceMicros(int64_t delta) { micros_.fetch_add(delta); }

 private:
  std::atomic<int64_t> micros_;
};

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_CLOCK_H_
