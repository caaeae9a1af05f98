// The log follower's parts (oryx-tail): the last lines of a file, the
// terminal text of a log line, and following a file by its path across the
// daily archiving rename.
//
// Log files are UTF-8 on disk; a line that is no valid UTF-8 (written by an
// older engine in GBK) is converted from GBK. Not thread-safe; one
// follower per file.
#ifndef ORYX_TOOLS_LOGMONITOR_TAIL_FOLLOW_H_
#define ORYX_TOOLS_LOGMONITOR_TAIL_FOLLOW_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oryx::logmonitor {

// The line as the terminal shows it (UTF-8), its CR dropped.
std::string TerminalText(std::string line);

// Follows the file at a path: Poll reads what was appended since the last
// call and hands each complete line to `emit`; when the path names a new
// file (renamed away and begun again) or the file shrank, the rest of the
// old one is read first and the new one from its start.
class FileFollower {
 public:
  FileFollower(std::string path, std::function<void(const std::string&)> emit);
  ~FileFollower();
  FileFollower(const FileFollower&) = delete;
  FileFollower& operator=(const FileFollower&) = delete;

  // Opens the file and emits its last `lines` lines; false when it cannot
  // be opened (Poll keeps trying).
  bool Start(std::size_t lines);
  // False while the file cannot be opened.
  bool Poll();
  bool open() const { return fd_ >= 0; }

 private:
  void ReadAppended();
  bool Reopen();

  std::string path_;
  std::function<void(const std::string&)> emit_;
  int fd_ = -1;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  int64_t pos_ = 0;
  std::string partial_;
};

}  // namespace oryx::logmonitor

#endif  // ORYX_TOOLS_LOGMONITOR_TAIL_FOLLOW_H_
