/*
 * Passes each log4cpp event to an output callback as UTF-8 text with a syslog level, formatted by
 * the owned layout, or as the bare message while no layout is set.
 */
#include "oryxlib/config/syslog_appender.h"

#include <syslog.h>

#include <log4cpp/LoggingEvent.hh>

#include "oryxlib/core/util/charset.h"

namespace oryx {

int SyslogLevelOf(int priority) {
  if (priority < 0) return LOG_EMERG;
  // Integer division drops the remainder: 399 gives 3 (LOG_ERR), while 800 gives 8 and is capped
  // at 7.
  const int level = priority / 100;
  return level > LOG_DEBUG ? LOG_DEBUG : level;
}

SyslogAppender::SyslogAppender(const std::string& name, const std::string& source, SystemLogOutput output)
    : log4cpp::AppenderSkeleton(name),
      source_(ConvertCharset(source, "GBK", "UTF-8")),
      output_(output ? std::move(output) : SystemLogSink()) {}

SyslogAppender::~SyslogAppender() = default;

void SyslogAppender::setLayout(log4cpp::Layout* layout) { layout_.reset(layout); }

void SyslogAppender::_append(const log4cpp::LoggingEvent& event) {
  std::string line = layout_ ? layout_->format(event) : event.message;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  output_(SyslogLevelOf(event.priority), source_, ConvertCharset(line, "GBK", "UTF-8"));
}

}  // namespace oryx
