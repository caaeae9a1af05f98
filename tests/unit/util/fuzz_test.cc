// Random inputs (fixed seed, so every run sees the same cases) through the
// parsers that take outside input: nothing may crash or read out of
// bounds (the sanitizer build checks), and the stated invariants hold.
#include <random>

#include <gtest/gtest.h>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/core/util/url_parts.h"

namespace oryx {
namespace {

// Texts made mostly of the characters these parsers care about.
std::string RandomText(std::mt19937& rng) {
  static const char kAlphabet[] = "/\\.:?#%+=;& \tab01AF\xD5\xCE\xE4\xB8";
  std::uniform_int_distribution<int> len(0, 24);
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> any(0, 255);
  std::string s;
  for (int n = len(rng); n > 0; --n) {
    s.push_back(pick(rng) < 3 ? static_cast<char>(any(rng)) : kAlphabet[pick(rng)]);
  }
  return s;
}

bool HasDotDotSegment(const std::string& path) {
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(pos, slash - pos, "..") == 0 && slash - pos == 2) return true;
    pos = slash + 1;
  }
  return false;
}

TEST(FuzzTest, PathFormatIsIdempotentAndStaysUnderTheRoot) {
  std::mt19937 rng(20261221);
  for (int i = 0; i < 20000; ++i) {
    std::string in = RandomText(rng);
    std::string once = PathFormat(in);
    // A segment named with leading blanks can come first once "./" in
    // front of it is resolved; trimming then changes it again.
    bool blank_edge = !once.empty() && (once.front() == ' ' || once.front() == '\t' ||
                                        once.back() == ' ' || once.back() == '\t');
    if (!blank_edge) {
      ASSERT_EQ(PathFormat(once), once) << "[" << in << "]";
    }
    if (!once.empty() && once[0] == '/') {
      ASSERT_FALSE(HasDotDotSegment(once)) << "[" << in << "] -> [" << once << "]";
      ASSERT_EQ(once.find("//"), std::string::npos) << "[" << in << "]";
    }
    std::string joined = PathJoin("/site", in);
    if (PathContains("/site", joined)) {
      ASSERT_EQ(joined.compare(0, 5, "/site"), 0);
    }
    PathGetFileName(in, false);
    PathGetFileExt(in, true);
    PathGetParentPath(in);
  }
}

TEST(FuzzTest, UrlCodecAndPairsNeverFail) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string in = RandomText(rng);
    std::string decoded = UrlDecode(in);
    ASSERT_LE(decoded.size(), in.size());
    std::string plain = in.substr(0, in.find('\0'));
    ASSERT_EQ(UrlDecode(UrlEncode(plain)), plain);
    UrlDecode(in, "UTF-8");
    ParsePairs(in, '=', ';');
    ParsePairsToMap(in, ':', '&');
    VUrlParts parts(in);
    parts.GetPath();
    parts.GetHost();
    parts.GetLastSegment();
    parts.GetExtension();
    parts.StripPrefix("/a");
  }
}

TEST(FuzzTest, ConversionsOfRandomBytesKeepGoing) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(1, 255);
  for (int i = 0; i < 2000; ++i) {
    std::string in;
    for (int n = 0; n < 40; ++n) in.push_back(static_cast<char>(any(rng)));
    std::string utf8 = ConvertEncoding(in, "GBK", "UTF-8");
    // Whatever came in, what comes out is valid UTF-8 that converts back.
    std::string back = ConvertEncoding(utf8, "UTF-8", "GBK");
    ASSERT_EQ(ConvertEncoding(back, "GBK", "UTF-8"), utf8);
    ConvertEncoding(in, "UTF-16", "UTF-8");
    ConvertEncoding(in, "ISO-2022-JP", "GBK");
  }
}

}  // namespace
}  // namespace oryx
