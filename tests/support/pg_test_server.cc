/*
 * Gives tests a PostgreSQL server, either one described by an info file that still answers or one
 * started through a Python helper script. Both sources yield a line of directory, port and
 * password, which Start parses into the fields that Psql and ConnectionString later use. Every
 * outside command goes through RunProgram, which forks and waits. Start must succeed before
 * databases are created or dropped, and only a server started here is stopped by the destructor.
 */
#include "tests/support/pg_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace oryx::test {
namespace {

#ifndef ORYX_TEST_SOURCE_DIR
#define ORYX_TEST_SOURCE_DIR "."
#endif
#ifndef ORYX_TEST_PG_INFO
#define ORYX_TEST_PG_INFO ""
#endif

// An empty environment value counts as unset, so the built-in directory applies.
std::string SourceDir() {
  const char* dir = std::getenv("ORYX_SOURCE_DIR");
  return dir && *dir ? dir : ORYX_TEST_SOURCE_DIR;
}

// The fixture's info file: ORYX_PG_INFO, else the build's own.
const char* InfoFile() {
  const char* info = std::getenv("ORYX_PG_INFO");
  return info && *info ? info : ORYX_TEST_PG_INFO;
}

}  // namespace

// Returns the child's stdout without trailing line ends; stderr is not captured. ok becomes true
// only on a normal exit with status 0, so a signal or a failed exec gives false.
std::string RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool* ok) {
  int out[2];
  if (pipe(out) != 0) {
    if (ok) *ok = false;
    return std::string();
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // putenv runs after the fork, so the caller's own environment stays unchanged.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the atexit handlers inherited from the parent; exit would run the one that
    // deletes the shared server.
    _exit(127);
  }
  // Until the parent's write end is closed too, the read loop would never see end of file.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // Waiting comes after reading to the end, since a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

PgTestServer& PgTestServer::Shared() {
  // Built once and kept even when Start fails, so later calls do not try again.
  static PgTestServer* server = [] {
    auto* s = new PgTestServer;
    if (!s->Start()) std::fprintf(stderr, "PostgreSQL test server: %s\n", s->error_.c_str());
    std::atexit([] { delete server; });
    return s;
  }();
  return *server;
}

PgTestServer::PgTestServer() = default;

PgTestServer::~PgTestServer() {
  if (owned_ && !dir_.empty()) {
    RunProgram({"/usr/bin/python3", SourceDir() + "/tests/support/pg_server.py", "stop", dir_}, {}, nullptr);
  }
}

std::unique_ptr<PgTestServer> PgTestServer::StartOnPort(int port, const std::string& password) {
  std::unique_ptr<PgTestServer> server(new PgTestServer);
  server->Start(port, password);
  return server;
}

// Binding to port 0 lets the kernel choose. The socket is closed before returning, so the port is
// not reserved; 0 means failure.
int PgTestServer::FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

bool PgTestServer::Start(int port, const std::string& password) {
  std::string line;
  // A requested port rules out the info file, whose server may listen elsewhere.
  const char* info = port > 0 ? nullptr : InfoFile();
  if (info && *info) {
    std::ifstream in(info);
    std::getline(in, line);
    std::istringstream fields(line);
    fields >> dir_ >> port_ >> password_;
    bool ok = false;
    if (port_ > 0) Psql("postgres", "SELECT 1", &ok);
    if (!ok) line.clear();  // a stale line: start a server of our own
  }
  if (line.empty()) {
    bool ok = false;
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tests/support/pg_server.py", "start"};
    if (port > 0) {
      argv.push_back("--port");
      argv.push_back(std::to_string(port));
    }
    if (!password.empty()) {
      argv.push_back("--password");
      argv.push_back(password);
    }
    line = RunProgram(argv, {}, &ok);
    if (!ok) {
      error_ = "cannot start: " + line;
      return false;
    }
    // Set before the line is parsed, so a server with a bad port field is still stopped through
    // dir_.
    owned_ = true;
  }
  std::istringstream fields(line);
  fields >> dir_ >> port_ >> password_;
  if (port_ <= 0) {
    error_ = "bad server line: " + line;
    port_ = 0;
    return false;
  }
  return true;
}

std::string PgTestServer::ConnectionString(const std::string& database) const {
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) + ";Database=" + database +
         ";BoolsAsChar=0;";
}

std::string PgTestServer::Psql(const std::string& database, const std::string& sql, bool* ok) const {
  return RunProgram({"psql", "-X", "-q", "-At", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", user_,
                          "-d", database, "-v", "ON_ERROR_STOP=1", "-c", sql},
                         {"PGPASSWORD=" + password_, "PGCLIENTENCODING=UTF8", "PGCONNECT_TIMEOUT=10"}, ok);
}

// Process id and counter keep names apart: prefix "t" in process 4321 gives t_4321_0, then
// t_4321_1. The name is unquoted in SQL, so uppercase letters in the prefix would be folded.
// Failure returns an empty string, which DropDatabase ignores.
std::string PgTestServer::CreateDatabase(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  bool ok = false;
  Psql("postgres", "CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0", &ok);
  return ok ? name : std::string();
}

void PgTestServer::DropDatabase(const std::string& name) {
  // Connects to postgres because a session cannot drop its own database; FORCE ends sessions still
  // open on it.
  if (!name.empty()) Psql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace oryx::test
