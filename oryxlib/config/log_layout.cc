/*
 * Translates between numeric priorities and the GBK level names, and builds finished log lines
 * from them. SiteLogLayout::format joins the time, the level name where the form asks for it, and
 * the message, all still in GBK, and converts the line once at the end.
 */
#include "oryxlib/config/log_layout.h"

#include <ctime>
#include <log4cpp/LoggingEvent.hh>
#include <stdexcept>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/time_util.h"

namespace oryx {

const std::array<std::string, 10>& PriorityNames() {
  // GBK: 重大错误, 提示, 重要, 错误, 警告, 通知, 信息, 调试, 无极, 未知.
  static const std::array<std::string, 10>* names =
      new std::array<std::string, 10>{"\xD6\xD8\xB4\xF3\xB4\xED\xCE\xF3",
                                      "\xCC\xE1\xCA\xBE",
                                      "\xD6\xD8\xD2\xAA",
                                      "\xB4\xED\xCE\xF3",
                                      "\xBE\xAF\xB8\xE6",
                                      "\xCD\xA8\xD6\xAA",
                                      "\xD0\xC5\xCF\xA2",
                                      "\xB5\xF7\xCA\xD4",
                                      "\xCE\xDE\xBC\xAB",
                                      "\xCE\xB4\xD6\xAA"};
  return *names;
}

const std::string& getPriorityName(int priority) {
  // In 64 bits: priority + 1 must not overflow for the largest int.
  const int64_t n = (static_cast<int64_t>(priority) + 1) / 100;
  // Adding 1 first puts 299 with 300 at index 3, while 298 gives 2. Values outside the range, such
  // as -101 (index -1), fall back to index 8.
  return PriorityNames()[n >= 0 && n <= 8 ? n : 8];
}

int getPriorityValue(const std::string& name) {
  const auto& names = PriorityNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i) * 100;
  }
  if (name == "EMERG") return 0;
  // Nine digits at most keep std::stoi within int: 999999999 fits, so no out_of_range can arise.
  if (!name.empty() && name.size() <= 9 && name.find_first_not_of("0123456789") == std::string::npos) {
    return std::stoi(name);
  }
  throw std::invalid_argument("unknown priority name: '" + name + "'");
}

std::string LogLineTime(int64_t micros) {
  int64_t seconds = micros / 1000000;
  int64_t rest = micros % 1000000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 microsecond becomes
  // second -1 with 999999 left, shown as ",999".
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  const int millis = static_cast<int>(rest / 1000);
  char tail[8];
  snprintf(tail, sizeof tail, ",%03d", millis);
  return FormatLocalTime("%Y-%m-%d %H:%M:%S", static_cast<time_t>(seconds)) + tail;
}

std::string SiteLogLayout::format(const log4cpp::LoggingEvent& event) {
  // The time is the clock's at formatting, not the event's own timestamp, so a replaced clock
  // governs the line.
  std::string line = LogLineTime(clock_.NowMicros());
  if (form_ == Form::kAccess) {
    line += ": ";
  } else {
    line += " [";
    line += getPriorityName(event.priority);
    line += "] ";
  }
  line += event.message;
  line += "\r\n";
  return utf8_ ? ConvertCharset(line, "GBK", "UTF-8") : line;
}

}  // namespace oryx
