/*
 * Holds the process-wide debug echo switch and builds the system output functions, which turn GBK
 * debug text into UTF-8 on standard error and pass log text to syslog.
 */
#include "oryxlib/config/log_environment.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oryxlib/config/server_log.h"
#include "oryxlib/core/util/charset.h"

namespace oryx {

namespace {

bool& EchoFlag() {
  static bool flag = false;
  return flag;
}

}  // namespace

bool DebugEchoEnabled() { return EchoFlag(); }

void SetDebugEchoEnabled(bool enabled) { EchoFlag() = enabled; }

void InitDebugEchoFromEnvironment() {
  const char* v = getenv("ORYX_DEBUG_ECHO");
  // Only exactly "1" or "true" turns the echo on; "TRUE", "yes" or an unset variable turns it off,
  // even if it was on.
  SetDebugEchoEnabled(v != nullptr && (strcmp(v, "1") == 0 || strcmp(v, "true") == 0));
}

DebugOutput SystemDebugOutput() {
  return [](const std::string& gbk_text) {
    const std::string line = ConvertCharset(gbk_text, "GBK", "UTF-8") + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
  };
}

SystemLogOutput SystemLogSink() {
  return [](int level, const std::string& source, const std::string& utf8_text) {
    if (source.empty()) {
      // The fixed "%s" keeps percent signs in the text from being read as format directives.
      syslog(LOG_USER | level, "%s", utf8_text.c_str());
    } else {
      syslog(LOG_USER | level, "%s: %s", source.c_str(), utf8_text.c_str());
    }
  };
}

}  // namespace oryx
