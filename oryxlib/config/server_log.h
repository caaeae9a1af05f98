// The interface through which every part of a site writes its log lines,
// and the process-wide debugger echo flag.
//
// Texts are GBK and are written verbatim: they are never used as formats.
#ifndef ORYX_CONFIG_SERVER_LOG_H_
#define ORYX_CONFIG_SERVER_LOG_H_

#include <string>

namespace oryx {

// When set, a site's settings object also sends every information and
// error text to the debugger output, prefixed by "* ", before it logs it.
// Set once at process start-up, before any site exists (the host program
// takes it from the environment variable ORYX_DEBUG_ECHO, "1" or "true");
// only read afterwards. Default false. Any thread may read it.
bool DebugEchoEnabled();
void SetDebugEchoEnabled(bool enabled);
// Sets the flag from ORYX_DEBUG_ECHO; call once at start-up.
void InitDebugEchoFromEnvironment();

namespace http_server {

// A site's log. The site settings implement it by forwarding to the log in
// use (their own site's, or for a mounted module the top-level site's).
// Implementations are called from any thread.
class VServerLog {
 public:
  // One access line: client address, session id and the request part
  // formed by the caller.
  virtual void WriteAccess(const std::string& client, const std::string& session_id,
                           const std::string& request) = 0;
  // One information line; false when the log is closed (nothing written).
  virtual bool WriteInfo(const std::string& text) = 0;
  // One error line; false when the log is closed (nothing written).
  virtual bool WriteError(const std::string& text) = 0;

 protected:
  // Not deleted through this interface.
  ~VServerLog() = default;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_SERVER_LOG_H_
