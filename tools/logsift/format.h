// The texts logsift shows for numbers: byte sizes, percentages, elapsed
// seconds and the gaps between visits.
#ifndef ORYX_TOOLS_LOGSIFT_FORMAT_H_
#define ORYX_TOOLS_LOGSIFT_FORMAT_H_

#include <cstdint>
#include <string>

namespace oryx::logsift {

// A byte count in three significant digits (truncated), base 1024:
// "532 字节", "1.29 KB", "22.9 KB", "1.00 MB"; a size of 1000 or more of a
// unit goes to the next unit (up to TB). GBK.
std::string FormatByteSize(int64_t bytes);

// x in plain decimal notation with up to `digits` significant digits,
// without trailing zeros and never in exponent form ("1.234", "50",
// "0.00002468").
std::string PlainDecimal(double x, int digits = 13);

// a / b * 100; 0 when b is 0.
double PercentOf(double a, double b);
// PlainDecimal(x) cut two digits behind the point, then "%": 33.33%, 50%,
// 12.5%, 0.00%.
std::string FormatPercent(double x);

// The elapsed-time label: "执行总耗时:" + seconds + "秒" (1234 ms reads
// 1.234). GBK.
std::string FormatElapsed(int64_t milliseconds);

// later - earlier in whole seconds when positive, else 0.
int32_t SecondsBetween(int64_t earlier, int64_t later);
// "0" for 0; else hours (whole days dropped), minutes and seconds as
// "%02d:%02d:%02d".
std::string FormatDuration(int32_t seconds);

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_FORMAT_H_
