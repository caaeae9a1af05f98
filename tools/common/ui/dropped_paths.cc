/*
 * Turns pasted text into file paths. The paste is cut into lines, and a trimmed line that `exists`
 * accepts is taken whole; other lines are split by shell quoting rules, and words that are file
 * URIs are decoded. Bytes are never converted between charsets, so `exists` gets names in the
 * paste's own encoding.
 */
#include "tools/common/ui/dropped_paths.h"

namespace oryx::ui {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file://host/a%20b" -> "/a b".
std::string FromFileUri(std::string_view uri) {
  std::string_view rest = uri.substr(7);
  // Drops a host: "localhost/a" becomes "/a". A host with no slash after it leaves nothing.
  if (!rest.empty() && rest.front() != '/') {
    const std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // An escape needs two hex digits: "%20" gives 2 * 16 + 0 = 32, a blank. Broken ones such as
    // "%zz" or a trailing "%2" are kept literally.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += rest[i];
  }
  return out;
}

// Shell words of one line: blanks separate; quotes and backslashes group.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that a quoted empty string still counts as a word.
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      // Single quotes take everything literally; without a closing quote the rest of the line
      // belongs to the word.
      word.append(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Within double quotes a backslash escapes only a double quote, backslash, dollar or
        // backtick; before other characters it stays in the word.
        if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
          ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace

std::vector<std::string> ParseDroppedPaths(std::string_view paste,
                                           const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at <= paste.size()) {
    const std::size_t end = paste.find_first_of("\r\n", at);
    std::string_view line = paste.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Moving past size() ends the loop after the last line.
    at = end == std::string_view::npos ? paste.size() + 1 : end + 1;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    // Tested before splitting, because an unquoted name such as "my file.txt" would otherwise
    // become two paths.
    if (exists && exists(std::string(line))) {
      paths.emplace_back(line);
      continue;
    }
    for (std::string& w : ShellWords(line)) {
      if (w.empty()) continue;
      paths.push_back(w.compare(0, 7, "file://") == 0 ? FromFileUri(w) : std::move(w));
    }
  }
  return paths;
}

std::string JoinDroppedPaths(const std::vector<std::string>& paths) {
  std::string out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += "\r\n";
    out += paths[i];
  }
  return out;
}

}  // namespace oryx::ui
