/*
 * Runs the Python test server as a child process and talks to it over HTTP. Start launches the
 * child, reads one line of its standard output through a pipe and keeps the address found there in
 * base_, from which the request URLs are built, so a successful Start has to come before Post or
 * TakeRequests. Stop ends the child recorded in pid_, and Start calls it first so that one object
 * has at most one server.
 */
#include "tests/unit/fulltext/solr_server.h"

#include <json/json.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "oryxlib/core/util/base64.h"
#include "oryxlib/helper/httpclient/http_client.h"

namespace oryx::test {
namespace {

std::string ScriptPath() { return ORYX_SOLR_TEST_SERVER; }

// One line from the pipe, waiting at most until the deadline.
bool ReadLine(int fd, std::chrono::steady_clock::time_point deadline, std::string* line) {
  line->clear();
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The count is cut to whole milliseconds; the added 1 lets a rest of 0.4 ms wait for 1 ms
    // instead of polling with 0 and giving up early.
    int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c = 0;
    if (::read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

}  // namespace

bool SolrServer::Start(const std::vector<std::string>& cores) {
  Stop();
  int out[2];
  // Both ends close on exec, but the copy that dup2 puts on descriptor 1 does not inherit the
  // flag, so the server keeps just its standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::vector<std::string> argv = {"/usr/bin/python3", ScriptPath(), "--port", "0"};
  argv.insert(argv.end(), cores.begin(), cores.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    error_ = "fork failed";
    return false;
  }
  pid_ = pid;
  std::string line;
  const bool ready = ReadLine(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(10), &line);
  ::close(out[0]);
  const std::string prefix = "listening on ";
  if (!ready || line.compare(0, prefix.size(), prefix) != 0) {
    Stop();
    error_ = "the test server did not start: " + line;
    return false;
  }
  base_ = line.substr(prefix.size());
  return true;
}

void SolrServer::Stop() {
  // After a stop pid_ is -1, and kill with -1 would signal every process the user may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waits up to 200 x 10 ms, about 2 s. Once the child is reaped here, the next waitpid fails with
  // -1 instead of 0, which skips the SIGKILL.
  for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

std::vector<SolrRequest> SolrServer::TakeRequests() {
  std::vector<SolrRequest> out;
  HttpClient client;
  std::string url = base_.substr(0, base_.size() - std::string("solr/").size()) + "__requests?clear=1";
  bool ok = false;
  const std::string text = client.Get(url, &ok);
  Json::Value log;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!ok || !reader->parse(text.data(), text.data() + text.size(), &log, nullptr) || !log.isArray()) return out;
  for (const Json::Value& r : log) {
    SolrRequest request;
    request.method = r["method"].asString();
    request.target = r["target"].asString();
    for (const Json::Value& h : r["headers"]) {
      if (h[0].asString() == "Content-Type") request.content_type = h[1].asString();
    }
    Base64DecodeString(r["body"].asString(), &request.body);
    out.push_back(request);
  }
  return out;
}

bool SolrServer::Post(const std::string& core, const std::string& path, const std::string& json) {
  HttpClient client;
  client.SetContentType("application/json");
  std::string url = CoreUrl(core) + "/" + path;
  bool ok = false;
  const std::string answer = client.Post(url, json, "", "", &ok);
  return ok && answer.find("\"status\": 0") != std::string::npos;
}

}  // namespace oryx::test
