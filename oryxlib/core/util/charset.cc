/*
 * Works out which charset a text is in and converts text between charsets, with uchardet for
 * guessing and an iconv helper for converting. DetectTextCharset trusts a byte-order mark or
 * strict UTF-8 first and only then weighs the detector's guess against the GBK rules;
 * ConvertToCharset passes that answer on to ConvertCharset. Failures raise no error: the narrow
 * conversions fall back to the input text, the wide ones return an empty string.
 */
#include "oryxlib/core/util/charset.h"

#include <uchardet/uchardet.h>

#include <cstring>
#include <memory>

#include "oryxlib/core/util/byte_scan.h"
#include "oryxlib/core/util/charset_detail.h"
#include "oryxlib/core/util/file_util.h"

namespace oryx {
namespace {

// The text as a zero-terminated text: up to its first zero byte.
std::string_view UpToZero(const std::string& text) {
  return std::string_view(text.c_str(), std::strlen(text.c_str()));
}

bool HasUtf8Bom(const std::string& bytes) {
  return bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The names uchardet gives single-byte charsets.
bool IsSingleByteCharsetName(const std::string& name) {
  // Matched from the start of the name and case-sensitively, so "IBM" covers the whole numbered
  // family.
  static const char* const kPrefixes[] = {"ISO-8859-", "WINDOWS-125", "KOI8-", "IBM", "MAC"};
  for (const char* prefix : kPrefixes) {
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  return name == "TIS-620";
}

}  // namespace

bool HasHighBitByte(const char* bytes, std::size_t count) {
  return bytes != nullptr && HasHighBit(std::string_view(bytes, count));
}

std::string ConvertEncoding(const std::string& text, const std::string& from,
                            const std::string& to) {
  std::string_view in = UpToZero(text);
  if (in.empty()) return std::string();
  // Text without a high byte comes back unchanged whatever the two charsets are, even when their
  // names are unknown.
  if (from.empty() || to.empty() || !HasHighBitByte(in.data(), in.size()))
    return std::string(in);
  const char* glibc_from = detail::GlibcCharsetName(from);
  const char* glibc_to = detail::GlibcCharsetName(to);
  if (glibc_from == nullptr || glibc_to == nullptr) return std::string(in);
  std::string out;
  if (!detail::IconvConvert(glibc_to, glibc_from, in, detail::OnBadChar::kReplace,
                            &out))
    return std::string(in);
  return out;
}

std::string ConvertCharset(const std::string& text, const std::string& from,
                           const std::string& to) {
  std::string out = ConvertEncoding(text, from, to);
  // A text that starts with a zero byte converts to nothing, so the caller gets the original back
  // whole, including what follows the zero.
  return out.empty() ? text : out;
}

std::string DetectCharset(const char* bytes, std::size_t length) {
  // The deleter frees the detector on each return path.
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
      uchardet_new(), uchardet_delete);
  if (!detector) return std::string();
  if (length > 0 &&
      uchardet_handle_data(detector.get(), bytes == nullptr ? "" : bytes,
                           bytes == nullptr ? 0 : length) != 0)
    return std::string();
  // uchardet settles its answer here, so this must come before the name is read.
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  return name ? std::string(name) : std::string();
}

bool IsValidUtf8(const char* bytes, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the refusal.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // The length test comes first so that a cut-off sequence is not read past its end. ED A0 80, a
    // surrogate, fails because A0 is above the 0x9F limit.
    if (length - i < n || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Checks structure only, not whether a pair is an assigned character. Four-byte GB18030 sequences
// fail, since their second byte is 0x30 to 0x39.
bool IsValidGbk(const char* bytes, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = p[i];
    if (c < 0x80) continue;
    if (c == 0x80 || c == 0xFF || i + 1 >= length) return false;
    // The second byte is consumed with its lead because it may lie in the ASCII range or look like
    // another lead.
    const unsigned char t = p[++i];
    if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
  }
  return true;
}

std::string DetectTextCharset(const char* bytes, std::size_t length) {
  if (bytes == nullptr) length = 0;
  if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) return "UTF-8";
  if (!HasHighBitByte(bytes, length)) return DetectCharset(bytes, length);
  // This must precede the GBK check, because UTF-8 can pass as GBK: E4 BD A0 E5 A5 BD also reads
  // as the three pairs E4BD, A0E5 and A5BD.
  if (IsValidUtf8(bytes, length)) return "UTF-8";
  std::string detected = DetectCharset(bytes, length);
  // Past step 3 a detector's "UTF-8" is wrong too (uchardet 0.0.7 says so
  // for some short GBK texts, «模板名称» among them).
  if (IsValidGbk(bytes, length) &&
      (detected.empty() || IsSingleByteCharsetName(detected) || detected == "UTF-8"))
    return "GBK";
  // A multi-byte guess such as BIG5 stands even when the bytes also fit GBK.
  return detected;
}

std::string ConvertToCharset(const std::string& bytes, const std::string& target) {
  if (target.empty()) return HasUtf8Bom(bytes) ? bytes.substr(3) : bytes;
  std::string detected = DetectTextCharset(bytes.data(), bytes.size());
  // The mark is removed only after detection, which uses it, and before conversion, which would
  // treat it as a character.
  std::string text = HasUtf8Bom(bytes) ? bytes.substr(3) : bytes;
  // The names are compared exactly. This return keeps zero bytes, whereas a conversion stops at
  // the first one.
  if (detected.empty() || detected == target) return text;
  return ConvertCharset(text, detected, target);
}

std::string ConvertIfCharset(const std::string& bytes, const std::string& target) {
  // Unlike ConvertToCharset, an empty target leaves a byte-order mark in place.
  return target.empty() ? bytes : ConvertToCharset(bytes, target);
}

std::string ReadTextFileAs(const std::string& path, const std::string& target) {
  return ConvertToCharset(ReadFileToString(path), target);
}

std::u16string AnsiToWideN(const char* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return std::u16string();
  std::string out;
  if (!detail::IconvConvert("UTF-16LE", "GB18030", std::string_view(bytes, length),
                            detail::OnBadChar::kReplace, &out))
    return std::u16string();
  std::u16string wide(out.size() / 2, u'\0');
  // The bytes are copied in memory order, which matches char16_t on a little-endian host. A
  // character above U+FFFF takes two units.
  std::memcpy(wide.data(), out.data(), wide.size() * 2);
  return wide;
}

std::u16string AnsiToWide(const std::string& text) {
  return AnsiToWideN(text.data(), text.size());
}

// The text must end in a zero unit, as the length is found by scanning for it.
std::string WideToAnsi(const char16_t* text) {
  if (text == nullptr) return std::string();
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  if (n == 0) return std::string();
  std::string out;
  if (!detail::IconvConvert("GB18030", "UTF-16LE",
                            std::string_view(reinterpret_cast<const char*>(text), n * 2),
                            detail::OnBadChar::kReplace, &out))
    return std::string();
  return out;
}

}  // namespace oryx
