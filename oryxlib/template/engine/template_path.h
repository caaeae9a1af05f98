// Path and word utilities of the template engine, on byte strings.
//
// Paths use "/" as their only separator (a "\" byte can be the second byte
// of a GBK character and is never taken for one); a path is absolute when it
// begins with "/". No "." or ".." segment is resolved here. All functions
// are pure; thread-safe.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_PATH_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_PATH_H_

#include <string>

namespace oryx {
namespace tpl {

// True for the separator "/".
bool IsSlash(char c);

// The part after the last separator; the whole path when it has none; empty
// when the path ends with a separator.
std::string PathBaseName(const std::string& path);

// True when `word` occurs in `text` bounded on each side by the text's start
// or end or one of ".,_-#*?:" (byte-exact, case-sensitive). False when either
// is empty or the word is longer than the text.
bool ContainsWholeWord(const std::string& text, const std::string& word);

// True when the path is not empty and begins with a separator.
bool IsAbsolutePath(const std::string& path);

// True when the path is not empty and ends with a separator.
bool EndsWithSlash(const std::string& path);

// Appends "/" to a non-empty path that does not end with one; an empty path
// stays empty.
void EnsureTrailingSlash(std::string* path);

// `first` and `second` joined: `first` when `second` is empty; `second` when
// `first` is empty or `second` is absolute; else with one "/" between them
// (none added when `first` already ends with one).
std::string JoinTemplatePath(const std::string& first, const std::string& second);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_PATH_H_
