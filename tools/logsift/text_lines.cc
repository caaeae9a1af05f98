/*
 * Keeps one buffer and an index of offset and length pairs over it, from which the accessors cut
 * views on demand, so a view holds only until the next load replaces the buffer.
 */
#include "tools/logsift/text_lines.h"

namespace oryx::logsift {

int32_t TextLines::LoadBytes(std::string bytes) {
  text_ = std::move(bytes);
  lines_.clear();
  if (text_.empty()) return 0;
  lines_.reserve(text_.size() / 20 + 1);  // about one line per 20 bytes
  std::size_t from = 0;
  while (from < text_.size()) {
    // For "a\r\nb" the index gets (0, 1) and (3, 1). For "a\n" the next start equals the size, so
    // the loop ends without an empty last line.
    const std::size_t lf = text_.find('\n', from);
    const std::size_t end = lf == std::string::npos ? text_.size() : lf;
    std::size_t length = end - from;
    if (length > 0 && text_[end - 1] == '\r') --length;
    lines_.push_back(Line{static_cast<int64_t>(from), static_cast<int64_t>(length)});
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  return LineCount();
}

std::string_view TextLines::GetLine(int32_t n) const {
  if (n < 1 || n > LineCount()) return std::string_view();
  const Line& l = lines_[static_cast<std::size_t>(n - 1)];
  return std::string_view(text_).substr(static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.length));
}

int64_t TextLines::LineStart(int32_t n) const {
  return n < 1 || n > LineCount() ? 0 : lines_[static_cast<std::size_t>(n - 1)].start + 1;
}

int64_t TextLines::LineLength(int32_t n) const {
  return n < 1 || n > LineCount() ? 0 : lines_[static_cast<std::size_t>(n - 1)].length;
}

}  // namespace oryx::logsift
