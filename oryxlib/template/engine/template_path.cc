/*
 * Works on path strings and bounded words by comparing bytes, without consulting the file system;
 * the join and trailing-slash helpers build on the two slash tests, which accept empty paths.
 */
#include "oryxlib/template/engine/template_path.h"

#include <cstring>

namespace oryx {
namespace tpl {

bool IsSlash(char c) { return c == '/'; }

std::string PathBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {
// strchr also matches the terminating NUL, so without the first test a zero byte would count as a
// boundary.
bool IsWordBoundary(char c) { return c != '\0' && std::strchr(".,_-#*?:", c) != nullptr; }
}  // namespace

bool ContainsWholeWord(const std::string& text, const std::string& word) {
  if (text.empty() || word.empty() || word.size() > text.size()) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t c = text.find(word, pos);
    if (c == std::string::npos) return false;
    const size_t after = c + word.size();
    const bool left_good = c == 0 || IsWordBoundary(text[c - 1]);
    // The size test must precede the index. For "row" in "main_row", c is 5 and after is 8, the
    // text's end.
    const bool right_good = after == text.size() || IsWordBoundary(text[after]);
    if (left_good && right_good) return true;
    pos = after + 1;
  }
  return false;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && IsSlash(path[0]); }

bool EndsWithSlash(const std::string& path) { return !path.empty() && IsSlash(path.back()); }

void EnsureTrailingSlash(std::string* path) {
  // Without the empty test, "" would become "/", an absolute path.
  if (!path->empty() && !EndsWithSlash(*path)) path->push_back('/');
}

std::string JoinTemplatePath(const std::string& first, const std::string& second) {
  if (second.empty()) return first;
  if (first.empty() || IsAbsolutePath(second)) return second;
  if (EndsWithSlash(first)) return first + second;
  return first + "/" + second;
}

}  // namespace tpl
}  // namespace oryx
