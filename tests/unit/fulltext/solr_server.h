// The Solr-compatible test server (tests/fulltext/solr_test_server.py)
// under /usr/bin/python3 on a free loopback port, started and stopped by
// the test, and its log of the requests it received.
#ifndef ORYX_TESTS_UNIT_FULLTEXT_SOLR_SERVER_H_
#define ORYX_TESTS_UNIT_FULLTEXT_SOLR_SERVER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace oryx::test {

struct SolrRequest {
  std::string method;
  std::string target;        // path and query as sent
  std::string content_type;  // "" when none
  std::string body;          // the bytes as sent
};

class SolrServer {
 public:
  SolrServer() = default;
  ~SolrServer() { Stop(); }
  SolrServer(const SolrServer&) = delete;
  SolrServer& operator=(const SolrServer&) = delete;

  // Starts the server with the named cores and waits (10 s at most) for
  // its "listening on" line. False with error() set when it does not come.
  bool Start(const std::vector<std::string>& cores);
  // Ends the server (SIGTERM, then SIGKILL) and reaps it.
  void Stop();

  // "http://127.0.0.1:PORT/solr/<core>"
  std::string CoreUrl(const std::string& core) const { return base_ + core; }
  const std::string& error() const { return error_; }

  // The requests received since the last call, in arrival order.
  std::vector<SolrRequest> TakeRequests();
  // POSTs a JSON body to a core's path as a test's own set-up step.
  bool Post(const std::string& core, const std::string& path, const std::string& json);

 private:
  pid_t pid_ = -1;
  std::string base_;  // "http://127.0.0.1:PORT/solr/"
  std::string error_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_UNIT_FULLTEXT_SOLR_SERVER_H_
