// A namespace of named objects that belongs to one test alone, so parallel
// test runs never meet in /dev/shm; whatever a killed holder left behind
// is removed when the fixture ends.
#ifndef ORYX_TESTS_UNIT_CONFIG_SHM_NAMESPACE_H_
#define ORYX_TESTS_UNIT_CONFIG_SHM_NAMESPACE_H_

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace oryx {
namespace test {

inline std::string UniqueShmNamespace() {
  unsigned int r = 0;
  if (getrandom(&r, sizeof r, 0) != sizeof r) r = 0;
  char ns[64];
  snprintf(ns, sizeof ns, "oryxtest.%d.%08x.", static_cast<int>(getpid()), r);
  return ns;
}

class ShmTest : public ::testing::Test {
 protected:
  ShmTest() : ns_(UniqueShmNamespace()) {}
  ~ShmTest() override { RemoveLeftovers(); }

  // Removes every /dev/shm file of this test's namespace.
  void RemoveLeftovers() {
    DIR* d = opendir("/dev/shm");
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
      if (strncmp(e->d_name, ns_.c_str(), ns_.size()) == 0)
        shm_unlink((std::string("/") + e->d_name).c_str());
    }
    closedir(d);
  }

  // Counts the /dev/shm files of this test's namespace.
  int CountFiles() {
    int n = 0;
    DIR* d = opendir("/dev/shm");
    if (d == nullptr) return -1;
    while (struct dirent* e = readdir(d)) {
      if (strncmp(e->d_name, ns_.c_str(), ns_.size()) == 0) ++n;
    }
    closedir(d);
    return n;
  }

  const std::string ns_;
};

// A child process that runs a body, reports one byte on a pipe when it is
// ready and then waits until it is killed or the parent closes its end.
class Holder {
 public:
  // body runs in the child; after runs there when the parent releases it.
  explicit Holder(std::function<bool()> body, std::function<void()> after = {}) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      char ok = body() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(3);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      if (after) after();
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char c = 0;
    ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { Kill(); }

  bool ok() const { return ok_; }
  // SIGKILL and reap.
  void Kill();
  // Lets the child run `after` and end (_exit: no destructors run).
  void Release();

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

}  // namespace test
}  // namespace oryx

#include <signal.h>
#include <sys/wait.h>

inline void oryx::test::Holder::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (hold_ >= 0) close(hold_);
  hold_ = -1;
}

inline void oryx::test::Holder::Release() {
  if (hold_ >= 0) close(hold_);
  hold_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

#endif  // ORYX_TESTS_UNIT_CONFIG_SHM_NAMESPACE_H_
