// Charset conversion (glibc iconv) and detection (uchardet).
//
// Texts inside the engine are GBK. Conversions accept the charset names of
// the engine's table (ASCII, BIG5, CP1250..CP1258, EUC-*, GB18030, GB2312,
// GBK, ISO-8859-*, KOI8-*, Mac*, SHIFT_JIS, UCS-*, UTF-7/8/16/32, ... and
// the aliases UTF8, UCS2, UCS4, UCS16, UCS32, UTF7), compared without
// regard to case; any other name, or a name with a "//" suffix, is refused.
// Where glibc spells a table name otherwise the glibc spelling is used
// (MacRoman -> MACINTOSH, BIG5-HKSCS:2004 -> BIG5-HKSCS, ...); a few table
// names glibc does not have at all (ATARIST, C99, CP853, CP1131, HZ, JAVA,
// MacArabic, MacCroatian, MacGreek, MacHebrew, MacRomania, MacThai,
// MacTurkish, MuleLao-1, NEXTSTEP, RISCOS-LATIN1, TDS565) convert nothing.
//
// A conversion into GBK is made with GB18030 (the same bytes for every GBK
// character), so characters outside GBK survive. A character that still
// cannot be converted (invalid input, or no place in the target) is
// replaced by "?" and the rest of the text is converted.
//
// Input texts are read up to their first zero byte. Results are new
// strings owned by the caller. No function keeps state between calls; all
// may run on any thread at once.
#ifndef ORYX_CORE_UTIL_CHARSET_H_
#define ORYX_CORE_UTIL_CHARSET_H_

#include <cstddef>
#include <string>

namespace oryx {

// True when any of the first `count` bytes has its top bit set.
bool HasHighBitByte(const char* bytes, std::size_t count);

// Converts `text` from charset `from` to charset `to`.
// Returns "" for an empty text; the text unchanged when a name is empty or
// not accepted, when glibc has no converter for the pair, or when the text
// has no byte of 0x80 or above (whatever the charsets). Otherwise the
// converted bytes, unconvertible characters replaced by "?".
std::string ConvertEncoding(const std::string& text, const std::string& from,
                            const std::string& to);

// ConvertEncoding, but the input text when that gives "".
std::string ConvertCharset(const std::string& text, const std::string& from,
                           const std::string& to);

// The charset name uchardet reports for the bytes ("UTF-8", "GB18030",
// "ASCII", "WINDOWS-1252", ...), or "" when it cannot tell.
std::string DetectCharset(const char* bytes, std::size_t length);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF). The empty string is.
bool IsValidUtf8(const char* bytes, std::size_t length);

// True when the bytes are well-formed GBK: bytes below 0x80 alone, every
// other byte a lead byte 0x81-0xFE followed by a trail byte 0x40-0xFE other
// than 0x7F. The empty string is.
bool IsValidGbk(const char* bytes, std::size_t length);

// The charset of a text read from a file, by these rules in order:
//  1. a text that starts with the UTF-8 byte-order mark (EF BB BF) is
//     "UTF-8";
//  2. a text without a byte of 0x80 or above is what DetectCharset names
//     ("ASCII"; the 7-bit ISO-2022 and HZ forms keep their names);
//  3. a valid UTF-8 text is "UTF-8";
//  4. a valid GBK text that the detector names a single-byte charset
//     (ISO-8859-*, WINDOWS-125*, KOI8-*, IBM*, MAC*, TIS-620), UTF-8 (it
//     is not, by step 3) or nothing at all is "GBK": the detector takes
//     short GBK texts for KOI8-R, ISO-8859-7, WINDOWS-1252 or UTF-8;
//  5. otherwise what DetectCharset names, "" when it cannot tell.
std::string DetectTextCharset(const char* bytes, std::size_t length);

// Converts the bytes of a text file to `target`.
// An empty target: a leading UTF-8 byte-order mark (EF BB BF, only when the
// string has at least three bytes) is removed and nothing else changes.
// Otherwise the charset is DetectTextCharset of the bytes (mark included),
// the mark is removed, and the bytes are returned as they are when that
// name is "" or equal to `target` (exact, case-sensitive), else
// ConvertCharset(bytes, name, target) — unchanged when the name is not
// accepted.
std::string ConvertToCharset(const std::string& bytes, const std::string& target);

// ConvertToCharset when `target` is not empty, else `bytes` unchanged.
std::string ConvertIfCharset(const std::string& bytes, const std::string& target);

// The whole file (ReadFileToString) passed through ConvertToCharset.
// "" when the file is missing, empty or unreadable. `path` is an engine
// (GBK) path.
std::string ReadTextFileAs(const std::string& path, const std::string& target);

// GBK (the engine's ANSI code page) to UTF-16, and back. Unconvertible
// characters become "?". WideToAnsi reads up to the first zero unit; a
// null pointer gives "".
std::u16string AnsiToWide(const std::string& text);
std::u16string AnsiToWideN(const char* bytes, std::size_t length);
std::string WideToAnsi(const char16_t* text);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_CHARSET_H_
