// logsift shows times in the machine's time zone; its tests run in
// Asia/Shanghai (set before any test runs) and read times back here.
#ifndef ORYX_TESTS_UNIT_LOGSIFT_LOCAL_ZONE_H_
#define ORYX_TESTS_UNIT_LOGSIFT_LOCAL_ZONE_H_

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace oryx::logsift::test {

inline const bool kShanghaiZone = [] {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  return true;
}();

// An instant as local "%Y-%m-%d %H:%M:%S".
inline std::string LocalTime(int64_t t) {
  const time_t s = static_cast<time_t>(t);
  tm fields{};
  localtime_r(&s, &fields);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &fields);
  return buf;
}

}  // namespace oryx::logsift::test

#endif  // ORYX_TESTS_UNIT_LOGSIFT_LOCAL_ZONE_H_
