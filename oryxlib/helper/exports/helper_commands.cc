/*
 * Implements the helper commands called by the host: Base64, HTML and URL coding, templates,
 * dates, text files, call-back parameters and UUIDs. Each command copies its arguments into C++
 * strings or numbers, hands them to a library function and stores the outcome in the result
 * record. Most failures show as an empty text or byte array, so a caller can't tell them from an
 * empty input.
 */
#include "oryxlib/helper/exports/helper_commands.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <string>

#include "oryxlib/core/callback_params.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/util/base64.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/core/value.h"
#include "oryxlib/helper/date_text.h"
#include "oryxlib/helper/text_filters.h"

namespace oryx {
namespace {

using detail::KeyArg;
using detail::PutBytesResult;
using detail::PutTextResult;

// The fallback applies only to an omitted argument; a given false stays false.
bool BoolArg(int32_t argc, const HostArg* args, int32_t i, bool fallback) {
  return HasArg(argc, args, i) ? ArgBool(args[i]) : fallback;
}

// The caller alphabet of argument i: true with *alphabet empty when it is
// omitted; false when it is given with fewer than 64 bytes.
bool AlphabetArg(int32_t argc, const HostArg* args, int32_t i, std::string* alphabet) {
  alphabet->clear();
  if (!HasArg(argc, args, i)) return true;
  *alphabet = ArgText(args[i]);
  // Base64 needs 64 symbols. A shorter alphabet makes the command return an empty result instead
  // of using the standard one.
  return alphabet->size() >= 64;
}

// Every "``" (left to right, without overlap) made one double quote.
void JoinBackquotes(std::string* text) { ReplaceAll(*text, "``", "\""); }

// The template with "{k}" replaced by the text of record k of `values`
// (n records, values[0] the template itself).
std::string FillTemplate(const std::string& tpl, int32_t n, const HostArg* values) {
  std::string out;
  std::size_t segment = 0;        // where the text not yet written starts
  bool in_braces = false;
  std::size_t last_digit = 0;     // inside braces, behind the last digit seen
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    const char c = tpl[i];
    if (c == '{' && !in_braces) {
      // Writes the literal text in front of the brace. In "a{1}b" this adds "a"; the digit then
      // sets last_digit to 3, the closing brace adds record 1, and the tail adds "b".
      out.append(tpl, segment, i - segment);
      in_braces = true;
      segment = i + 1;
      // Zero can mean "no digit yet", since a digit inside braces always has at least the brace
      // before it.
      last_digit = 0;
    } else if (in_braces && c >= '0' && c <= '9') {
      last_digit = i + 1;
    } else if (in_braces && c == '}') {
      in_braces = false;
      if (last_digit == 0) {
        // Starts one back to include the opening brace: for "{ab}" segment is 1 and i is 3, so 4
        // characters from 0 are copied.
        out.append(tpl, segment - 1, i - segment + 2);  // "{...}" as written
      } else {
        // Text behind the last digit is ignored, so "{1 }" works like "{1}".
        const int32_t k = TextToInt32(tpl.substr(segment, last_digit - segment));
        // Record 0 is the template, so valid numbers run from 1 to n - 1. With three records,
        // "{3}" is replaced by nothing.
        if (k >= 1 && k <= n - 1) out += HostArgToString(values[k]);
      }
      segment = i + 1;
    }
  }
  if (in_braces) --segment;  // the unclosed "{" is written too
  out.append(tpl, segment, std::string::npos);
  return out;
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;
using oryx::detail::KeyArg;
using oryx::detail::PutBytesResult;
using oryx::detail::PutTextResult;

// ---- Base64 ---------------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperBase64Encode(HostArg* result, int32_t argc, HostArg* args) {
  std::string bytes, alphabet, text;
  // The checks run left to right and stop at the first failure, so an unusable alphabet prevents
  // the encoding.
  if (oryx::detail::BytesArg(argc, args, 0, &bytes) && oryx::AlphabetArg(argc, args, 1, &alphabet) &&
      oryx::Base64EncodeString(bytes, &text)) {
    // The standard encoding comes first and its symbols are exchanged afterwards; decoding
    // reverses this order.
    if (!alphabet.empty()) oryx::Base64ToAlphabet(&text, alphabet);
  } else {
    text.clear();
  }
  PutTextResult(result, text);
}

ORYX_EXPORT void oryx_globalhelperBase64Decode(HostArg* result, int32_t argc, HostArg* args) {
  std::string text = KeyArg(argc, args, 0), alphabet, bytes;
  const bool usable = !text.empty() && oryx::AlphabetArg(argc, args, 1, &alphabet);
  // The decoder reads the standard alphabet, so the caller's symbols are mapped back before it
  // runs.
  if (usable && !alphabet.empty()) oryx::Base64FromAlphabet(&text, alphabet);
  // Clearing also drops whatever a failed decode may have left in the buffer.
  if (!usable || !oryx::Base64DecodeString(text, &bytes)) bytes.clear();
  PutBytesResult(result, bytes);
}

// ---- HTML and XSS ---------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperXSSClear(HostArg* result, int32_t argc, HostArg* args) {
  PutTextResult(result, oryx::XSSClearText(KeyArg(argc, args, 0), oryx::detail::IntArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_globalhelperHtmlspecialcharsEncode(HostArg* result, int32_t argc, HostArg* args) {
  PutTextResult(result, oryx::HtmlSpecialCharsEncodeText(KeyArg(argc, args, 0)));
}

ORYX_EXPORT void oryx_globalhelperHtmlspecialcharsDecode(HostArg* result, int32_t argc, HostArg* args) {
  PutTextResult(result, oryx::HtmlSpecialCharsDecodeText(KeyArg(argc, args, 0)));
}

// ---- text templates -----------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperCreateString(HostArg* result, int32_t argc, HostArg* args) {
  const std::string tpl = KeyArg(argc, args, 0);
  std::string out;
  if (!tpl.empty()) {
    // The whole argument array is passed on, so "{k}" refers to args[k] directly.
    out = argc <= 1 ? tpl : oryx::FillTemplate(tpl, argc, args);
    // The replacement runs over the finished text, including inserted values, but with values
    // present only if the template itself has a backquote. The template ``{1}`` with value X gives
    // "X" in double quotes, while a value's own pair stays as it is under a template without
    // backquotes.
    if (argc <= 1 || tpl.find('`') != std::string::npos) oryx::JoinBackquotes(&out);
  }
  PutTextResult(result, out);
}

// ---- URL coding -------------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperURLEncode(HostArg* result, int32_t argc, HostArg* args) {
  PutTextResult(result, oryx::UrlEncode(KeyArg(argc, args, 0), KeyArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_globalhelperURLDecode(HostArg* result, int32_t argc, HostArg* args) {
  PutTextResult(result, oryx::UrlDecode(KeyArg(argc, args, 0), KeyArg(argc, args, 1)));
}

// ---- dates ---------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperTimeToString(HostArg* result, int32_t argc, HostArg* args) {
  // An omitted date counts as 0.0, which is 1899-12-30 and is formatted like any other date.
  const double date = oryx::HasArg(argc, args, 0) ? args[0].value.f64 : 0.0;
  PutTextResult(result, oryx::DateToText(date, KeyArg(argc, args, 1), oryx::BoolArg(argc, args, 2, false)));
}

ORYX_EXPORT void oryx_globalhelperStringToTime(HostArg* result, int32_t argc, HostArg* args) {
  oryx::SetDoubleResult(result, oryx::TextToDate(KeyArg(argc, args, 0), KeyArg(argc, args, 1),
                                                 oryx::BoolArg(argc, args, 2, false)));
}

// ---- text files ------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperReadStringFile(HostArg* result, int32_t argc, HostArg* args) {
  const std::string path = KeyArg(argc, args, 0);
  std::string bytes, charset;
  if (!path.empty() && oryx::PathFileExists(path)) bytes = oryx::ReadFileToString(path);
  // Detection needs the file's raw bytes, so it looks at them and not at the GBK text returned.
  if (!bytes.empty()) charset = oryx::DetectTextCharset(bytes.data(), bytes.size());
  PutTextResult(result, bytes.empty() ? std::string() : oryx::ConvertToCharset(bytes, "GBK"));
  // The variable is set even when nothing was read, so a missing or empty file overwrites its old
  // content with an empty text.
  if (oryx::HasArg(argc, args, 1)) oryx::SetTextVariable(args[1], charset);
}

ORYX_EXPORT void oryx_globalhelperWriteStringFile(HostArg* result, int32_t argc, HostArg* args) {
  std::string content = KeyArg(argc, args, 1);
  const std::string charset = KeyArg(argc, args, 2);
  if (!content.empty() && !charset.empty()) {
    // The content is converted as GBK, where a UTF-8 byte order mark would turn into stray
    // characters. Without a target charset the bytes are written as given, mark included.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
    content = oryx::ConvertCharset(content, "GBK", charset);
  }
  // Empty content skips the conversion but still reaches the write.
  oryx::SetBoolResult(result, oryx::WriteStringFile(KeyArg(argc, args, 0), content));
}

// ---- call-back parameters --------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperGetParamAsText(HostArg* result, int32_t argc, HostArg* args) {
  std::string bytes;
  // An omitted argument leaves the bytes empty, and the command returns an empty text.
  if (oryx::HasArg(argc, args, 0)) oryx::ReadCallbackParam(static_cast<uint64_t>(oryx::ArgAddress(args[0])), &bytes);
  PutTextResult(result, bytes);  // a host text ends at the first zero byte
}

ORYX_EXPORT void oryx_globalhelperGetParamAsBin(HostArg* result, int32_t argc, HostArg* args) {
  std::string bytes;
  if (oryx::HasArg(argc, args, 0)) oryx::ReadCallbackParam(static_cast<uint64_t>(oryx::ArgAddress(args[0])), &bytes);
  // The same bytes as for the text command, returned as a byte array for parameters that contain
  // zero bytes.
  PutBytesResult(result, bytes);
}

// ---- UUIDs --------------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalhelperCreateUUID(HostArg* result, int32_t, HostArg*) {
  boost::uuids::random_generator generator;  // seeded from the kernel per call
  // Gives the 36-character form with lower-case hex digits and hyphens, without braces.
  PutTextResult(result, boost::uuids::to_string(generator()));
}
