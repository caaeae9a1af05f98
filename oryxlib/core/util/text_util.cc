/*
 * Converts between numbers and text, and trims, splits, searches, replaces and compares byte
 * strings. The integer readers share ReadInteger, which saturates instead of overflowing: the
 * TextTo functions accept whatever number the text starts with and fall back to 0, while
 * ParseInt64Exact demands that the whole text be one number in range. No function keeps state
 * between calls.
 */
#include "oryxlib/core/util/text_util.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace oryx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [sign] digits at `p`; saturates. Returns the number of bytes read
// (0 when no digit came).
std::size_t ReadInteger(const char* p, const char* end, int64_t* out,
                        bool* clamped = nullptr) {
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  if (q == end || !IsDigit(*q)) {
    *out = 0;
    return 0;
  }
  // Accumulate toward the sign so the smallest int64 is reachable.
  int64_t value = 0;
  bool saturated = false;
  for (; q < end && IsDigit(*q); ++q) {
    int digit = *q - '0';
    // Digits past the limit are still consumed, so the returned length covers the whole run.
    if (saturated) continue;
    if (negative) {
      // Tests before multiplying, since signed overflow is undefined. With value
      // -922337203685477580, a digit 8 gives exactly the smallest int64, while a digit 9
      // saturates.
      if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
        value = std::numeric_limits<int64_t>::min();
        saturated = true;
      } else {
        value = value * 10 - digit;
      }
    } else {
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
        value = std::numeric_limits<int64_t>::max();
        saturated = true;
      } else {
        value = value * 10 + digit;
      }
    }
  }
  *out = value;
  if (clamped) *clamped = saturated;
  return static_cast<std::size_t>(q - p);
}

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

}  // namespace

std::string FormatInt(int32_t value) { return std::to_string(value); }
std::string IntToString(int32_t value) { return FormatInt(value); }
std::string Int64ToString(int64_t value) { return std::to_string(value); }

std::string DoubleToString(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits.
  char buf[400];
  // Sign, 309 digits, point and 6 decimals come to 317 bytes, so the buffer suffices and r.ec
  // needs no check. The result does not depend on the locale: 1.5 gives "1.500000".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

// Stops at the first byte that is no digit: " 42abc" gives 42, "abc" gives 0.
int64_t TextToInt64(const std::string& text) {
  const char* end = text.data() + text.size();
  int64_t value = 0;
  ReadInteger(SkipBlanks(text.data(), end), end, &value);
  return value;
}

// Clamps where a plain cast would wrap: "3000000000" gives 2147483647.
int32_t TextToInt32(const std::string& text) {
  int64_t value = TextToInt64(text);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

double TextToDouble(const std::string& text) {
  const char* end = text.data() + text.size();
  const char* p = SkipBlanks(text.data(), end);
  bool negative = false;
  // The sign is taken off here because from_chars rejects a leading "+".
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Only the decimal form: digits, an optional fraction, an optional
  // exponent.
  const char* body = p;
  std::size_t digits = 0;
  while (p < end && IsDigit(*p)) ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) ++p, ++digits;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers but "."
  // is not.
  if (digits == 0) return 0.0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    // The exponent belongs to the number only if a digit follows; "2e+" reads as 2.
    if (e < end && IsDigit(*e)) {
      p = e;
      while (p < end && IsDigit(*p)) ++p;
    }
  }
  double value = 0.0;
  auto r = std::from_chars(body, p, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow, or underflow (a negative exponent): clamp.
    std::string number(body, p);
    std::size_t e = number.find_first_of("eE");
    // from_chars reports both directions with the same code, so the exponent's sign decides:
    // "1e-999" gives 0, "1e999" the largest double. A digit or sign always follows the "e" here,
    // as the scan above ensured.
    bool tiny = e != std::string::npos && number[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::max();
  } else if (r.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// Blanks around the number are allowed; "12x", an empty text and a value out of range are refused.
// `out` is written only on success.
bool ParseInt64Exact(const std::string& text, int64_t* out) {
  const char* end = text.data() + text.size();
  const char* p = SkipBlanks(text.data(), end);
  while (end > p && IsBlank(end[-1])) --end;
  if (p == end) return false;
  int64_t value = 0;
  bool clamped = false;
  std::size_t n = ReadInteger(p, end, &value, &clamped);
  if (n == 0 || p + n != end || clamped) return false;
  *out = value;
  return true;
}

// Steps by whole characters, so a match cannot begin at the second byte of one. `wide` must point
// to at least two bytes. A lead byte at the very end of the text is passed over as a single byte.
size_t FindGbkChar(const std::string& text, const char* wide) {
  for (size_t i = 0; i < text.size();) {
    if (IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      if (text[i] == wide[0] && text[i + 1] == wide[1]) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return std::string::npos;
}

std::string TrimBlanks(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  if (start == text.size()) return text;  // blanks only (or empty)
  std::size_t end = text.size();
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// Unlike TrimBlanks, each side loses a run of one kind of blank, spaces or tabs, not a mixture: "
// \ta" trimmed on the left gives "\ta".
std::string TrimBlanks2(const std::string& text, bool left, bool right) {
  std::size_t start = 0;
  std::size_t end = text.size();
  if (left) {
    std::size_t not_space = text.find_first_not_of(' ');
    std::size_t not_tab = text.find_first_not_of('\t');
    std::size_t s = not_space == std::string::npos ? 0 : not_space;
    if (not_tab != std::string::npos && not_tab > s) s = not_tab;
    start = s;
  }
  if (right) {
    std::size_t last_space = text.find_last_not_of(' ');
    std::size_t last_tab = text.find_last_not_of('\t');
    std::size_t e1 = last_space == std::string::npos ? 0 : last_space + 1;
    std::size_t e2 = last_tab == std::string::npos ? 0 : last_tab + 1;
    // The smaller end belongs to the blank that really ends the text: for "a  " e1 is 1 and e2 is
    // 3, so "a" remains.
    end = e1 < e2 ? e1 : e2;
  }
  if (end <= start) return std::string();
  return text.substr(start, end - start);
}

// Appends to `list` without clearing it. There is one piece more than there are delimiters, empty
// ones included: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
void Split(const std::string& text, const std::string& delimiter,
           std::vector<std::string>& list) {
  // find would match an empty delimiter at every position without advancing, so the loop below
  // would not end.
  if (delimiter.empty()) {
    list.push_back(text);
    return;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t found = text.find(delimiter, pos);
    if (found == std::string::npos) break;
    list.push_back(text.substr(pos, found - pos));
    pos = found + delimiter.size();
  }
  list.push_back(text.substr(pos));
}

std::vector<std::string> Split(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> list;
  Split(text, delimiter, list);
  return list;
}

void SplitLines(const std::string& text, std::vector<std::string>& list) {
  // Marks where the new lines begin, so that strings already in the list keep their "\r".
  std::size_t first = list.size();
  Split(text, "\n", list);
  for (std::size_t i = first; i < list.size(); ++i) {
    if (!list[i].empty() && list[i].back() == '\r') list[i].pop_back();
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> list;
  SplitLines(text, list);
  return list;
}

int32_t ReplaceAll(std::string& text, const std::string& search,
                   const std::string& replacement, int32_t start) {
  if (search.empty() || start < 0 || static_cast<std::size_t>(start) > text.size())
    return 0;
  int32_t count = 0;
  std::size_t pos = static_cast<std::size_t>(start);
  for (;;) {
    std::size_t found = text.find(search, pos);
    if (found == std::string::npos) break;
    text.replace(found, search.size(), replacement);
    // Continues behind the inserted text, so replacing "a" with "aa" ends and does not match its
    // own output.
    pos = found + replacement.size();
    if (count < std::numeric_limits<int32_t>::max()) ++count;
  }
  return count;
}

// Only A-Z are folded, whatever the locale. Bytes compare as unsigned, so those from 0x80 up sort
// after ASCII. The terminating zero makes a prefix the smaller string, and a zero byte inside a
// string ends the comparison there.
int32_t CompareNoCase(const std::string& a, const std::string& b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.c_str());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b.c_str());
  for (;; ++p, ++q) {
    unsigned char x = (*p >= 'A' && *p <= 'Z') ? *p + 32 : *p;
    unsigned char y = (*q >= 'A' && *q <= 'Z') ? *q + 32 : *q;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace oryx
