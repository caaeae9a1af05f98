/*
 * Converts between GBK bytes, Unicode characters and terminal cells. Text to be drawn goes from
 * GBK through UTF-8 to code points and then to glyphs with a width; typed or pasted text goes the
 * other way, into GBK. The two stepping functions at the end work on the GBK bytes directly, so
 * that editing does not split a two-byte character.
 */
#include "tools/common/ui/text_cells.h"

#include <cwchar>

#include "oryxlib/core/util/charset.h"

namespace oryx::ui {
namespace {

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Wide and full-width ranges (East Asian Width W and F), for when the
// process locale cannot tell.
bool IsWide(char32_t c) {
  // The ranges must stay sorted: the loop gives up at the first range that starts above c. U+00E9
  // lies below 0x1100 and ends the search at once.
  static constexpr char32_t kRanges[][2] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
      {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const auto& r : kRanges) {
    if (c < r[0]) return false;
    if (c <= r[1]) return true;
  }
  return false;
}

}  // namespace

int CharWidth(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return 1;  // shown as "?"
  // wcwidth follows the process locale and gives -1 for a character it does not know, which leads
  // to the table below.
  const int w = ::wcwidth(static_cast<wchar_t>(ch));
  if (w >= 0) return w;
  return IsWide(ch) ? 2 : 1;  // the locale does not know the character
}

std::vector<Glyph> GbkGlyphs(std::string_view gbk) {
  std::vector<Glyph> out;
  for (char32_t c : DecodeUtf8(GbkToUtf8(gbk))) {
    // Control characters are replaced so that no escape sequence inside a text reaches the
    // terminal.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U'?';
    const int w = CharWidth(c);
    if (w == 0) continue;  // combining marks are not drawn on their own
    out.push_back(Glyph{c, w});
  }
  return out;
}

int GbkWidth(std::string_view gbk) {
  int n = 0;
  // Sums the same glyphs that get drawn, so dropped combining marks count nothing here either.
  for (const Glyph& g : GbkGlyphs(gbk)) n += g.width;
  return n;
}

std::string GbkToUtf8(std::string_view gbk) { return ConvertCharset(std::string(gbk), "GBK", "UTF-8"); }

std::string Utf8ToGbk(std::string_view utf8) { return ConvertCharset(std::string(utf8), "UTF-8", "GBK"); }

std::string CharToGbk(char32_t ch) { return Utf8ToGbk(EncodeUtf8(ch)); }

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes to follow, or -1 for a byte that cannot start a character
    // or whose sequence is broken.
    int extra = 0;
    char32_t cp = c;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else if (c >= 0x80) {
      extra = -1;
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        extra = -1;
        break;
      }
      // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (extra < 0) {
      out.push_back(0xFFFD);
      // Skips one byte only, so the next byte gets its own chance to start a character. A cut-off
      // E4 B8 therefore gives two U+FFFD.
      ++i;
    } else {
      out.push_back(cp);
      i += extra + 1;
    }
  }
  return out;
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Above U+10FFFF there is no encoding; these are the bytes of U+FFFD.
    out = "\xEF\xBF\xBD";
  }
  return out;
}

std::string LocaleToGbk(std::string_view text, std::string_view codeset) {
  std::string from(codeset);
  if (from.empty() || from == "ANSI_X3.4-1968" || from == "ASCII") from = "UTF-8";
  return ConvertCharset(std::string(text), from, "GBK");
}

std::size_t NextCharEnd(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  // pos must be the start of a character, as a trail byte can look like a lead byte. A lead byte
  // without a valid trail counts as one byte.
  if (IsLead(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size() &&
      IsTrail(static_cast<unsigned char>(s[pos + 1])))
    return pos + 2;
  return pos + 1;
}

std::size_t PrevCharStart(std::string_view s, std::size_t pos) {
  if (pos == 0) return 0;
  // Many byte values can be lead or trail, so stepping back from pos would be ambiguous; the walk
  // starts at the beginning instead. In "a" D6 D0 with pos 3, at goes 0, 1, 3 and the result is 1.
  std::size_t at = 0, prev = 0;
  while (at < pos) {
    prev = at;
    at = NextCharEnd(s, at);
  }
  return prev;
}

}  // namespace oryx::ui
