// A real memcached server for the tests: Debian's /usr/bin/memcached on a
// free loopback port, started and stopped by the test.
#ifndef ORYX_TESTS_CACHE_MEMCACHED_PROCESS_H_
#define ORYX_TESTS_CACHE_MEMCACHED_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace oryx::test {

class MemcachedProcess {
 public:
  MemcachedProcess() = default;
  ~MemcachedProcess() { Stop(); }
  MemcachedProcess(const MemcachedProcess&) = delete;
  MemcachedProcess& operator=(const MemcachedProcess&) = delete;

  // Starts a server on a free port and waits until it accepts connections
  // (at most 10 seconds). False with error() set when it cannot.
  bool Start();
  // Kills the server and reaps it; no effect when none runs.
  void Stop();

  bool running() const { return pid_ > 0; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& error() const { return error_; }

  // A loopback port that nothing listens on at the moment of the call.
  static uint16_t FreePort();

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string error_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_CACHE_MEMCACHED_PROCESS_H_
