#include "oryxlib/core/util/key_value_file.h"

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace {

constexpr char kWideColon[] = "\xA3\xBA";  // ：

// Trimmed of spaces and tabs; a text of blanks only counts as empty.
std::string TrimmedField(const std::string& text) {
  std::string t = TrimBlanks(text);
  return t.find_first_not_of(" \t") == std::string::npos ? std::string() : t;
}

}  // namespace

StringPairs ParseKeyValueLines(const std::string& text) {
  StringPairs entries;
  for (const std::string& line : SplitLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    size_t sep = line.find(':');
    size_t sep_len = 1;
    if (sep == std::string::npos) {
      sep = FindGbkChar(line, kWideColon);
      sep_len = 2;
      if (sep == std::string::npos) continue;
    }
    std::string key = TrimmedField(line.substr(0, sep));
    std::string value = TrimmedField(line.substr(sep + sep_len));
    if (key.empty() || value.empty() || key[0] == '#') continue;
    entries.emplace_back(std::move(key), std::move(value));
  }
  return entries;
}

bool ReadKeyValueFile(const std::string& path, StringPairs* entries) {
  return ReadKeyValueFile(DiskFiles(), path, entries);
}

bool ReadKeyValueFile(const FileSource& files, const std::string& path, StringPairs* entries) {
  if (!files.Exists(path)) return false;
  // ReadTextFileAs, but a file that exists and cannot be read (a
  // directory, no permission) fails instead of reading as empty.
  std::string raw;
  if (!files.Read(path, &raw)) return false;
  *entries = ParseKeyValueLines(ConvertToCharset(raw, "GBK"));
  return true;
}

}  // namespace oryx
