// A line index over one text buffer: lines end at LF, one CR before the LF
// (or at the very end) is not part of the line, and a line end at the end
// of the text adds no line. Lines are views into the buffer, copied only
// when the caller keeps them.
//
// Copyable (deep). Not thread-safe while loading; reading may happen on
// several threads once loaded.
#ifndef ORYX_TOOLS_LOGSIFT_TEXT_LINES_H_
#define ORYX_TOOLS_LOGSIFT_TEXT_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oryx::logsift {

class TextLines {
 public:
  // Takes the bytes and indexes them; returns the line count.
  int32_t LoadBytes(std::string bytes);
  int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
  // Line n (1-based) without its line end; empty outside 1..count.
  std::string_view GetLine(int32_t n) const;
  // 1-based offset of line n's first byte; 0 outside 1..count.
  int64_t LineStart(int32_t n) const;
  // Bytes of line n without its line end; 0 outside 1..count.
  int64_t LineLength(int32_t n) const;
  int64_t ByteLength() const { return static_cast<int64_t>(text_.size()); }

 private:
  struct Line {
    int64_t start;  // 0-based
    int64_t length;
  };
  std::string text_;
  std::vector<Line> lines_;
};

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_TEXT_LINES_H_
