// oryx-tail: prints the last lines of a log and, with -f, every line
// appended to it, following the current log across the daily archiving
// rename (the old file's rest first, then the new file from its start).
//
//   oryx-tail [-n LINES] [-f] PATH
//
// Lines are written as UTF-8 (a line in GBK is converted). On a terminal,
// q (or Ctrl-C, Ctrl-D) ends following. A missing file is reported and
// waited for. Exit status 0, or 2 for a usage error.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/logmonitor/tail_follow.h"

namespace {

int Usage() {
  std::fputs("usage: oryx-tail [-n LINES] [-f] PATH\n", stderr);
  return 2;
}

void WriteLine(const std::string& line) {
  const std::string text = oryx::logmonitor::TerminalText(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Keys one by one, without echo, while following on a terminal.
class RawInput {
 public:
  RawInput() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawInput() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  bool follow = false;
  long lines = 10;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-f") {
      follow = true;
    } else if (a == "-n" && i + 1 < argc) {
      lines = std::strtol(argv[++i], nullptr, 10);
      if (lines < 0) return Usage();
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  oryx::logmonitor::FileFollower follower(path, WriteLine);
  bool reported = false;
  if (!follower.Start(static_cast<std::size_t>(lines))) {
    std::fprintf(stderr, "oryx-tail: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    reported = true;
    if (!follow) return 1;
  }
  std::fflush(stdout);
  if (!follow) return 0;

  RawInput input;
  while (true) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, input.active() ? 1 : 0, 200);
    if (ready > 0 && input.active()) {
      char c = 0;
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n <= 0 || c == 'q' || c == 'Q' || c == 3 || c == 4) break;
    }
    const bool was_open = follower.open();
    if (!follower.Poll() && !reported) {
      std::fprintf(stderr, "oryx-tail: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      reported = true;
    }
    if (!was_open && follower.open()) reported = false;
    std::fflush(stdout);
  }
  return 0;
}
