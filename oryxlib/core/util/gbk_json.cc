#include "oryxlib/core/util/gbk_json.h"

#include <cstddef>

#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace {

// Walks the JSON text string by string; inside a string a GBK lead byte
// and the byte after it are one character, handed to `pair`, which
// appends what stands for it and returns how many bytes after the lead
// byte it consumed.
template <class Pair>
std::string MapGbkPairs(const std::string& json, Pair pair) {
  std::string out;
  out.reserve(json.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const unsigned char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      out += json[i];
    } else if (c == '\\' && i + 1 < json.size()) {
      out.append(json, i, 2);  // an escape of the JSON text
      ++i;
    } else if (IsGbkLeadByte(c) && i + 1 < json.size() && json[i + 1] != '"') {
      i += pair(json, i, &out);
    } else {
      in_string = c != '"';
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::string RawGbkBackslashes(const std::string& json) {
  return MapGbkPairs(json, [](const std::string& s, std::size_t i, std::string* out) -> std::size_t {
    if (s[i + 1] == '\\' && i + 2 < s.size() && s[i + 2] == '\\') {
      out->append(s, i, 2);
      return 2;
    }
    if (s[i + 1] == '\\') {  // the lead byte stands before an escape
      *out += s[i];
      return 0;
    }
    out->append(s, i, 2);
    return 1;
  });
}

std::string EscapeGbkBackslashes(const std::string& json) {
  return MapGbkPairs(json, [](const std::string& s, std::size_t i, std::string* out) -> std::size_t {
    out->append(s, i, 2);
    if (s[i + 1] == '\\') *out += '\\';
    return 1;
  });
}

}  // namespace oryx
