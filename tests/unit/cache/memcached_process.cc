/*
 * Runs one memcached child process on a loopback port for the tests. Start picks a free port,
 * forks and executes the server, then polls it with connections until it answers; when the child
 * exits early it tries another port, in at most five attempts. The methods share pid_: above 0 it
 * is a child that Stop still has to kill and reap, and -1 means there is none.
 */
#include "tests/unit/cache/memcached_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace oryx::test {
namespace {

constexpr char kServer[] = "/usr/bin/memcached";

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool Accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = Loopback(port);
  // A completed connect is proof enough that the server listens; no request is sent.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

uint16_t MemcachedProcess::FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // Binding to port 0 lets the kernel choose a free port, and getsockname then tells which one.
  // The socket is closed before the return, so the port is not reserved. A result of 0 means
  // failure.
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool MemcachedProcess::Start() {
  // A server from an earlier Start is ended first, since pid_ can hold only one child.
  Stop();
  // Checked before the fork, because a failed exec in the child would show only as an early exit.
  if (::access(kServer, X_OK) != 0) {
    error_ = std::string(kServer) + " is not installed";
    return false;
  }
  // A port can be taken between the probe and the server's bind: retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) continue;
    std::string port = std::to_string(port_);
    // The server listens on loopback only, with UDP off, 2 threads and 16 megabytes of item
    // memory.
    std::vector<std::string> argv = {kServer, "-l", "127.0.0.1", "-p", port, "-U", "0", "-t", "2", "-m", "16"};
    // memcached refuses to run as root unless a user is named with -u.
    if (::geteuid() == 0) {
      argv.push_back("-u");
      argv.push_back("root");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
      error_ = std::string("fork: ") + std::strerror(errno);
      return false;
    }
    if (pid == 0) {
      // The server dies with the test, and holds none of its pipes.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::closefrom(3);
      // The pointers refer to the strings in argv, which live until the exec replaces the process.
      // execv needs the closing null pointer.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(kServer, args.data());
      ::_exit(127);
    }
    pid_ = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port_)) return true;
      int status = 0;
      // WNOHANG keeps the poll going while the child lives. Once reaped, the process number may be
      // reused, so pid_ is cleared to keep Stop from signalling a stranger.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it exited (port taken?): try another port
        break;
      }
      // Readiness poll of a child process, not a wait for cache timing.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Still set here means the child lives but never answered within 10 seconds. That is final,
    // while an early exit leads to the next attempt.
    if (pid_ > 0) {
      Stop();
      error_ = "memcached did not accept connections";
      return false;
    }
  }
  error_ = "memcached could not start on a free port";
  return false;
}

void MemcachedProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A signal can interrupt the wait; repeating it makes sure the child is reaped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace oryx::test
