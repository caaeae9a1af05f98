/*
 * Turns counts, ratios and time spans into short display texts. Sizes are computed in integers and
 * cut rather than rounded, while percentages and elapsed seconds go through PlainDecimal, which
 * rewrites printf's exponent form as plain digits. The functions share no state, so they can be
 * called in any order.
 */
#include "tools/logsift/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace oryx::logsift {

std::string FormatByteSize(int64_t bytes) {
  if (bytes < 0) {
    // Adding 1 before negating keeps INT64_MIN from overflowing; its magnitude, 2^63, is then
    // capped at INT64_MAX for the recursive call.
    const uint64_t magnitude = static_cast<uint64_t>(-(bytes + 1)) + 1;
    return "-" + FormatByteSize(static_cast<int64_t>(std::min<uint64_t>(magnitude, INT64_MAX)));
  }
  if (bytes < 1024) return std::to_string(bytes) + " \xD7\xD6\xBD\xDA";  // " 字节"
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  using Wide = unsigned __int128;
  // 128 bits leave room for n * 100 and 1000 * scale at the largest int64 size.
  const Wide n = static_cast<Wide>(bytes);
  Wide scale = 1024;
  int unit = 0;
  // The limit is 1000 units, not 1024, so at most three whole digits show below TB: 1,024,000
  // bytes leave KB and read "0.97 MB".
  while (unit < 3 && n >= 1000 * scale) {
    scale *= 1024;
    ++unit;
  }
  char buf[64];
  const Wide hundredths = n * 100 / scale;
  if (hundredths < 1000) {
    std::snprintf(buf, sizeof buf, "%u.%02u %s", static_cast<unsigned>(hundredths / 100),
                  static_cast<unsigned>(hundredths % 100), kUnits[unit]);
  } else if (hundredths < 10000) {
    const Wide tenths = n * 10 / scale;
    std::snprintf(buf, sizeof buf, "%u.%u %s", static_cast<unsigned>(tenths / 10),
                  static_cast<unsigned>(tenths % 10), kUnits[unit]);
  } else {
    std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(n / scale), kUnits[unit]);
  }
  return buf;
}

std::string PlainDecimal(double x, int digits) {
  if (!std::isfinite(x)) return "0";
  if (x == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, x);
  // buf: [-]d.ddd...e[+-]xx
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string mantissa = s.substr(0, 1) + (e > 2 ? s.substr(2, e - 2) : std::string());
  // Only significant digits stay; the exponent alone now places the point. 50 gives mantissa "5"
  // and exponent 1, so one zero is appended below.
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  if (mantissa.empty()) return "0";
  std::string out;
  if (exponent >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (mantissa.size() <= whole) {
      out = mantissa + std::string(whole - mantissa.size(), '0');
    } else {
      out = mantissa.substr(0, whole) + "." + mantissa.substr(whole);
    }
  } else {
    // 2.468e-05 gets four zeros after the point: 0.00002468.
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  }
  return negative ? "-" + out : out;
}

double PercentOf(double a, double b) { return b == 0 ? 0.0 : a / b * 100; }

std::string FormatPercent(double x) {
  std::string s = PlainDecimal(x);
  const std::size_t dot = s.find('.');
  // Cuts without rounding: 66.666 becomes 66.66.
  if (dot != std::string::npos && s.size() > dot + 3) s.erase(dot + 3);
  return s + "%";
}

std::string FormatElapsed(int64_t milliseconds) {
  // "执行总耗时:" seconds "秒"
  return "\xD6\xB4\xD0\xD0\xD7\xDC\xBA\xC4\xCA\xB1:" + PlainDecimal(static_cast<double>(milliseconds) / 1000) +
         "\xC3\xEB";
}

int32_t SecondsBetween(int64_t earlier, int64_t later) {
  if (later <= earlier) return 0;
  const int64_t d = later - earlier;
  return d > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(d);
}

std::string FormatDuration(int32_t seconds) {
  if (seconds == 0) return "0";
  char buf[32];
  // 90061 seconds read 01:01:01, and exactly one day reads 00:00:00, unlike the "0" of no gap.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (seconds % 86400) / 3600, (seconds % 3600) / 60, seconds % 60);
  return buf;
}

}  // namespace oryx::logsift
