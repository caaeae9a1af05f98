// Fuzz target for the URL codec, the pair parser, URL parts and the path
// text functions. The first control byte picks the two pair separators and
// the root the paths are joined to.
//
// Invariants: UrlDecode(UrlEncode(x)) == x and the encoding uses only
// unreserved characters and "%XX"; pairs have non-empty, trimmed keys
// without separators; URL spans lie inside the kept text; PathFormat is its
// own normal form, and PathJoin(root, PathFormat("/" + x)) lies inside root.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/core/util/url_parts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using oryx::fuzz::Check;

bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr(".-~!_*()'", c) != nullptr;
}

void CheckCodec(const std::string& x) {
  // The codec reads a text up to its first zero byte.
  const std::string text = x.substr(0, x.find('\0'));
  const std::string encoded = oryx::UrlEncode(text);
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      Check(i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(encoded[i + 2])),
            "an escape is % and two hex digits");
      i += 2;
    } else {
      Check(Unreserved(encoded[i]), "only unreserved characters stay unescaped");
    }
  }
  Check(oryx::UrlDecode(encoded) == text, "UrlDecode(UrlEncode(x)) == x");
  oryx::UrlDecode(x);  // any text decodes
}

void CheckPairs(const std::string& x, char key_sep, char pair_sep) {
  for (const auto& [key, value] : oryx::ParsePairs(x, key_sep, pair_sep)) {
    Check(!key.empty(), "pair keys are not empty");
    Check(key.front() != ' ' && key.front() != '\t' && key.back() != ' ' && key.back() != '\t',
          "pair keys are trimmed");
    Check(value.empty() || (value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
                            value.back() != '\t'),
          "pair values are trimmed");
    Check(key.find(key_sep) == std::string::npos, "a key holds no key separator");
    Check(key.find(pair_sep) == std::string::npos && value.find(pair_sep) == std::string::npos,
          "no pair separator inside a pair");
  }
}

void CheckUrlParts(const std::string& x) {
  oryx::VUrlParts parts(x);
  const int64_t n = static_cast<int64_t>(parts.GetUrl().size());
  for (const auto& s : {parts.SchemeSpan(), parts.HostSpan(), parts.QuerySpan()}) {
    Check(s.offset >= 0 && s.length >= 0 && s.offset + s.length <= n, "URL spans lie inside the text");
  }
  Check(parts.HostStart() >= 0 && parts.HostStart() <= n && parts.QueryStart() <= n, "URL marks lie inside");
  parts.GetPath();
  parts.GetExtension();
  parts.StripPrefix(x.substr(0, x.size() / 2));
}

void CheckPaths(const std::string& x, const std::string& root) {
  const std::string once = oryx::PathFormat(x);
  Check(oryx::PathFormat(once) == once, "PathFormat(PathFormat(x)) == PathFormat(x)");
  const std::string joined = oryx::PathJoin(root, oryx::PathFormat("/" + x));
  Check(oryx::PathContains(root, joined), "PathJoin(root, PathFormat(\"/\" + x)) lies inside root");
  oryx::PathGetFileName(x, false);
  oryx::PathGetFileExt(x, true);
  oryx::PathGetParentName(x);
  oryx::PathMakeRelative(root, joined, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kSeparators[] = "=;&:,\n| ";
  static const char* const kRoots[] = {"/srv/web", "/", "/srv/a b", "web", "/\xCD\xF8\xD2\xB3"};  // 网页
  oryx::fuzz::Input in(data, size);
  const uint8_t control = in.Byte();
  const char key_sep = kSeparators[control % 8];
  const char pair_sep = kSeparators[(control / 8) % 8];
  const std::string root = kRoots[(control / 64) % 4 + (control & 1)];
  const std::string x = in.Rest();
  CheckCodec(x);
  if (key_sep != pair_sep) CheckPairs(x, key_sep, pair_sep);
  CheckUrlParts(x);
  CheckPaths(x, root);
  return 0;
}
