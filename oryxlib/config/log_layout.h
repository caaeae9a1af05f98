// The site logs' level names and line layout.
//
// The logs name their levels with the system's own table of ten Chinese
// names (GBK) in place of the logging back-end's English ones; the layout
// writes the log files' two line forms with CR LF line ends:
//   access lines   "<time>: <message>\r\n"
//   other lines    "<time> [<level name>] <message>\r\n"
// where <time> is the local time of the line as "YYYY-MM-DD HH:MM:SS,mmm".
// The message is written as it stands; a layout for the log files then
// converts the whole line from GBK to UTF-8 (the files are UTF-8 on disk).
#ifndef ORYX_CONFIG_LOG_LAYOUT_H_
#define ORYX_CONFIG_LOG_LAYOUT_H_

#include <array>
#include <cstdint>
#include <log4cpp/Layout.hh>
#include <string>

#include "oryxlib/core/util/clock.h"

namespace oryx {

// The ten level names (GBK), index n for the back-end priority n * 100:
// 重大错误 提示 重要 错误 警告 通知 信息 调试 无极 未知. Built on first use,
// never destroyed; any thread.
const std::array<std::string, 10>& PriorityNames();

// The name for a priority: n = (priority + 1) / 100 (truncating toward
// zero); the name at n for 0 <= n <= 8, else 无极 (so 900 gives 无极 too).
const std::string& getPriorityName(int priority);

// The priority for a name: index * 100 of the first equal table name;
// else 0 for "EMERG"; else the name read as an unsigned decimal number when
// all of it is digits. Throws std::invalid_argument with the message
// "unknown priority name: '" + name + "'" otherwise.
int getPriorityValue(const std::string& name);

// "YYYY-MM-DD HH:MM:SS,mmm" of the local time of `micros` (microseconds
// since 1970 UTC).
std::string LogLineTime(int64_t micros);

// The log4cpp layout of the log files. Stateless apart from the borrowed
// clock (which must outlive it); safe to call from several threads.
class SiteLogLayout : public log4cpp::Layout {
 public:
  enum class Form { kAccess, kLevelled };
  // With `utf8` each line comes out converted from GBK to UTF-8.
  SiteLogLayout(Form form, const Clock& clock, bool utf8 = false) : form_(form), clock_(clock), utf8_(utf8) {}
  std::string format(const log4cpp::LoggingEvent& event) override;

 private:
  Form form_;
  const Clock& clock_;
  bool utf8_;
};

}  // namespace oryx

#endif  // ORYX_CONFIG_LOG_LAYOUT_H_
