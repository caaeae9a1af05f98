/*
 * Opens a log by its path and hands its complete lines to a callback. Start emits the tail and
 * leaves pos_ at the end of what it read; Poll reads on from there, and ReadAppended keeps an
 * unfinished line in partial_ until its newline arrives. Reopen resets descriptor, offset and
 * partial line together and notes the file's inode and device, by which Poll can tell that the
 * path now leads to another file.
 */
#include "tools/logmonitor/tail_follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "oryxlib/core/util/charset.h"

namespace oryx::logmonitor {

std::string TerminalText(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (IsValidUtf8(line.data(), line.size())) return line;
  return ConvertCharset(line, "GBK", "UTF-8");
}

FileFollower::FileFollower(std::string path, std::function<void(const std::string&)> emit)
    : path_(std::move(path)), emit_(std::move(emit)) {}

FileFollower::~FileFollower() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileFollower::Reopen() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  pos_ = 0;
  partial_.clear();
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  inode_ = st.st_ino;
  device_ = st.st_dev;
  return true;
}

bool FileFollower::Start(std::size_t lines) {
  if (!Reopen()) return false;
  struct stat st;
  ::fstat(fd_, &st);
  // The last lines come from at most the last 64 KiB.
  const int64_t size = st.st_size;
  const int64_t from = std::max<int64_t>(size - 65536, 0);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  const ssize_t n = ::pread(fd_, tail.data(), tail.size(), from);
  tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  pos_ = from + static_cast<int64_t>(tail.size());
  // A partial last line waits for its end.
  const std::size_t last_nl = tail.rfind('\n');
  if (last_nl == std::string::npos) {
    partial_ = from == 0 ? tail : std::string();
    return true;
  }
  partial_ = tail.substr(last_nl + 1);
  tail.resize(last_nl + 1);
  std::vector<std::string> found;
  std::size_t end = tail.size() - 1;  // at the last "\n"
  while (found.size() < lines) {
    // Searches backwards from just before `end`; the test for 0 keeps end - 1 from wrapping round.
    // In "a\nb\n" end is 3, the newline at 1 gives "b", and then no earlier newline gives "a".
    const std::size_t nl = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
    const std::size_t start = nl == std::string::npos ? 0 : nl + 1;
    if (nl == std::string::npos && from > 0) break;  // a line cut by the 64 KiB window
    found.push_back(tail.substr(start, end - start));
    if (nl == std::string::npos) break;
    end = nl;
  }
  // The lines were collected newest first, so they are emitted in reverse.
  for (auto it = found.rbegin(); it != found.rend(); ++it) emit_(*it);
  return true;
}

void FileFollower::ReadAppended() {
  char buf[65536];
  while (true) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, pos_);
    if (n <= 0) break;
    pos_ += n;
    partial_.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // With "ab" kept and "c\nde" read, this emits "abc" and the erase below leaves "de".
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
      emit_(partial_.substr(start, nl - start));
    }
    partial_.erase(0, start);
  }
}

bool FileFollower::Poll() {
  if (fd_ < 0) {
    if (!Reopen()) return false;
  }
  ReadAppended();
  struct stat now, mine;
  // If the path is gone, stat fails and the open descriptor stays in use, so a renamed file is
  // still followed until a new one appears.
  const bool replaced = ::stat(path_.c_str(), &now) == 0 && (now.st_ino != inode_ || now.st_dev != device_);
  const bool shrank = ::fstat(fd_, &mine) == 0 && mine.st_size < pos_;
  if (replaced || shrank) {
    // The old file's last line, even without its end.
    if (!partial_.empty()) emit_(partial_);
    Reopen();
    if (fd_ >= 0) ReadAppended();
  }
  return fd_ >= 0;
}

}  // namespace oryx::logmonitor
