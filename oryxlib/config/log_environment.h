// What a site log takes from its surroundings, so tests can replace it:
// the clock, the debugger output and the system log.
//
// Thread safety: the system versions may be used from any thread; a test
// version must be as well when its log is written from several threads.
#ifndef ORYX_CONFIG_LOG_ENVIRONMENT_H_
#define ORYX_CONFIG_LOG_ENVIRONMENT_H_

#include <functional>
#include <string>

#include "oryxlib/core/util/clock.h"

namespace oryx {

// The debugger output: receives a GBK text (no line end). The system one
// writes it as UTF-8 with a line end to standard error.
using DebugOutput = std::function<void(const std::string& gbk_text)>;
DebugOutput SystemDebugOutput();

// The system log (the event log's part): receives a syslog level (LOG_ERR,
// LOG_INFO, ...), the source name and a UTF-8 text. The system one is
// syslog(3) at facility LOG_USER with the text "source: text".
using SystemLogOutput =
    std::function<void(int level, const std::string& source, const std::string& utf8_text)>;
SystemLogOutput SystemLogSink();

// Everything a log takes from outside; empty members mean the system ones
// (SystemClock for the clock, which a log reads for its line times and its
// day changes).
struct LogEnvironment {
  const Clock* clock = nullptr;
  DebugOutput debug_output;
  SystemLogOutput system_log;
};

}  // namespace oryx

#endif  // ORYX_CONFIG_LOG_ENVIRONMENT_H_
