// The percent codec between the engine's GBK texts and the escaped form of
// a site's wire charset, and a tolerant parser of key/value lists (header
// lines, form bodies, cookie attributes).
//
// Thread safety: the escape tables are built once (BuildUrlEscapeTable or
// the first use, under a one-time guard) and only read afterwards; every
// function may run on any thread at once.
#ifndef ORYX_CORE_UTIL_URL_CODEC_H_
#define ORYX_CORE_UTIL_URL_CODEC_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace oryx {

// Builds the escape tables; later calls do nothing.
void BuildUrlEscapeTable();

// Percent-decoding of `text` (read up to its first zero byte): "+" becomes
// a space; "%" and two hexadecimal digits whose letters are both lower or
// both upper case become that byte (1 to 255); any other "%" ("%zz", "%4"
// at the end, "%00", "%aF") is copied as it is. Then, when `charset` is
// not empty, the bytes are converted from it to GBK (ConvertCharset: left
// as decoded when that fails). "a+b%20c%2B" -> "a b c+".
std::string UrlDecode(const std::string& text, const std::string& charset = "");

// When `charset` is not empty the GBK text is first converted to it; then
// every byte but ASCII letters, digits and ".-~!_*()'" becomes "%" and two
// upper-case hexadecimal digits ("a b" -> "a%20b", "/" -> "%2F").
std::string UrlEncode(const std::string& text, const std::string& charset = "");

// The same operations for byte strings (the engine's texts are byte
// strings already; these names are kept for callers that use them).
std::string UrlDecodeTo(const std::string& text, const std::string& charset = "");
std::string UrlEncodeTo(const std::string& text, const std::string& charset = "");

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// The (key, value) pairs of `text` in text order. Pairs are separated by
// `pair_sep`, key and value by the first `key_sep` of a pair: the value is
// everything after it, further `key_sep` characters included, also at its
// start or end ("a=YWJj==" -> (a, "YWJj==")). Keys and values lose leading
// and trailing spaces and tabs (other characters, CR and LF too, stay). A
// pair without `key_sep` gives (its text, ""); a pair of blanks only is
// skipped. A `key_sep` with no key text before it makes the whole result
// empty: " a = 1 ; b=2;c" -> (a,1) (b,2) (c,""), "a=1;=2" -> none.
StringPairs ParsePairs(const std::string& text, char key_sep, char pair_sep);

// ParsePairs as a map ordered by key (byte order); a later pair with the
// same key replaces the earlier value.
std::map<std::string, std::string> ParsePairsToMap(const std::string& text, char key_sep,
                                                   char pair_sep);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_URL_CODEC_H_
