/*
 * Both entry points launch through Spawn and differ in who collects the child. StartProgram keeps
 * the pid in a process-wide list that ReapEnded sweeps before the next start; RunProgram waits for
 * its own child, which never enters that list.
 */
#include "tools/common/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace oryx::tools {
namespace {

std::vector<pid_t>& Started() {
  static std::vector<pid_t> pids;
  return pids;
}

void ReapEnded() {
  auto& pids = Started();
  // With WNOHANG a child still running gives 0, so its pid stays listed.
  pids.erase(std::remove_if(pids.begin(), pids.end(), [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) == p; }),
             pids.end());
}

bool Spawn(const std::vector<std::string>& argv, pid_t* pid, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program";
    return false;
  }
  std::vector<char*> words;
  // The pointers borrow from argv, which outlives the call.
  for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  const int rc = ::posix_spawnp(pid, words[0], nullptr, nullptr, words.data(), environ);
  if (rc != 0) {
    if (error) *error = argv[0] + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

}  // namespace

bool StartProgram(const std::vector<std::string>& argv, std::string* error) {
  ReapEnded();
  pid_t pid = 0;
  if (!Spawn(argv, &pid, error)) return false;
  Started().push_back(pid);
  return true;
}

int RunProgram(const std::vector<std::string>& argv, std::string* error) {
  pid_t pid = 0;
  if (!Spawn(argv, &pid, error)) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace oryx::tools
