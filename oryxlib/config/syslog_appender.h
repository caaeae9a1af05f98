// A log4cpp appender that hands each line to the system log (syslog), in
// the place of the Windows event log: the line as the layout writes it,
// without its line end, converted from GBK to UTF-8, at the syslog level of
// the line's priority (300 error -> LOG_ERR, 600 information -> LOG_INFO,
// ...), tagged with the site's event-log source name.
//
// Thread safety: as every log4cpp appender (calls are serialised by the
// category); the output must accept calls from any thread.
#ifndef ORYX_CONFIG_SYSLOG_APPENDER_H_
#define ORYX_CONFIG_SYSLOG_APPENDER_H_

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Layout.hh>
#include <memory>
#include <string>

#include "oryxlib/config/log_environment.h"

namespace oryx {

// The syslog level (0 to 7) of a back-end priority: priority / 100, at
// most LOG_DEBUG; negative priorities give LOG_EMERG.
int SyslogLevelOf(int priority);

class SyslogAppender : public log4cpp::AppenderSkeleton {
 public:
  // `output` receives the lines (SystemLogSink when empty).
  SyslogAppender(const std::string& name, const std::string& source, SystemLogOutput output);
  ~SyslogAppender() override;

  bool reopen() override { return true; }
  void close() override {}
  bool requiresLayout() const override { return true; }
  // Takes ownership of the layout.
  void setLayout(log4cpp::Layout* layout) override;

 protected:
  void _append(const log4cpp::LoggingEvent& event) override;

 private:
  std::string source_;
  SystemLogOutput output_;
  std::unique_ptr<log4cpp::Layout> layout_;
};

}  // namespace oryx

#endif  // ORYX_CONFIG_SYSLOG_APPENDER_H_
