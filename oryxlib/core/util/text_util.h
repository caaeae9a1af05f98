// Text and number helpers on byte-string texts (GBK inside the engine).
// Every function that returns a text returns a new string owned by the
// caller. Numbers are written and read in the C locale whatever the
// process locale is.
//
// Thread safety: no shared state; any thread.
#ifndef ORYX_CORE_UTIL_TEXT_UTIL_H_
#define ORYX_CORE_UTIL_TEXT_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace oryx {

// Decimal text of the number: "-2147483648", "-9223372036854775808".
std::string FormatInt(int32_t value);
std::string IntToString(int32_t value);  // the same as FormatInt
std::string Int64ToString(int64_t value);
// Six decimals, never an exponent: 0.5 -> "0.500000", 1e300 -> 301 digits,
// a point and six zeros. "nan", "inf" and "-inf" for those values.
std::string DoubleToString(double value);

// Decimal number at the start of the text (leading spaces and tabs
// skipped, an optional sign, digits; for the double also a fraction and an
// exponent). No hexadecimal, octal, "inf" or "nan"; what follows the number
// is ignored. Values beyond the type's range are clamped to its limits.
// 0 when no number starts the text.
int32_t TextToInt32(const std::string& text);
int64_t TextToInt64(const std::string& text);
double TextToDouble(const std::string& text);

// True when the whole text, without surrounding spaces and tabs, is one
// decimal integer within the int64 range; then *out holds it.
bool ParseInt64Exact(const std::string& text, int64_t* out);

// A GBK lead byte (0x81-0xFE): it and the byte after it are one character.
inline bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The byte offset of the two-byte GBK character `wide` in the GBK `text`,
// read character by character so that a trail byte and the next lead byte
// never match; npos when absent.
size_t FindGbkChar(const std::string& text, const char* wide);

// Without leading and trailing spaces and tabs. A text made of blanks only
// comes back unchanged; "" stays "".
std::string TrimBlanks(const std::string& text);

// Trims at the start when `left` and at the end when `right`. A run that
// mixes spaces and tabs is trimmed only as far as the kind that ends first:
// " \tx" trimmed on the left gives "\tx". Unlike TrimBlanks, a text of
// blanks only becomes "" when both ends are trimmed.
std::string TrimBlanks2(const std::string& text, bool left = true, bool right = true);

// Appends the fields of `text` between occurrences of `delimiter` to
// `list` (not emptied first); the field after the last delimiter is always
// appended, also when empty: "a,b," gives "a", "b", "". An empty delimiter
// appends the text as one field.
void Split(const std::string& text, const std::string& delimiter,
           std::vector<std::string>& list);
std::vector<std::string> Split(const std::string& text, const std::string& delimiter);

// Split at "\n", then one trailing "\r" removed from every line appended.
void SplitLines(const std::string& text, std::vector<std::string>& list);
std::vector<std::string> SplitLines(const std::string& text);

// Replaces, from byte `start` on, every occurrence of `search` by
// `replacement`, each further search continuing behind the inserted text;
// returns the number of replacements. "///" with "//" -> "/" gives "//"
// and 1. An empty `search`, or a start outside the text, replaces nothing.
int32_t ReplaceAll(std::string& text, const std::string& search,
                   const std::string& replacement, int32_t start = 0);

// Byte-wise comparison of copies with A-Z lower-cased (GBK bytes compare
// as they are): 0 when equal, < 0 when a sorts first, > 0 otherwise.
// Both are read up to their first zero byte.
int32_t CompareNoCase(const std::string& a, const std::string& b);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_TEXT_UTIL_H_
