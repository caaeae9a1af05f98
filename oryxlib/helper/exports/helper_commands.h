// The exported helper family: Base64, HTML and XSS text transforms, text
// templates, URL coding, date texts, text files, call-back parameters and
// UUIDs for module code. The QR-code and captcha commands of the family
// (oryx_globalhelperCreateQRCode, oryx_globalhelperCreateCaptha,
// oryx_globalhelperCreateCapthaText) live in image_commands.h, over the
// QR encoder (qr/) and the captchas (captcha/).
//
// Texts are GBK; a null text or byte array is empty; an omitted optional
// argument (word 0) takes the default named below. An empty text or byte
// result is a null pointer; text and byte results replace (and free) a
// block standing in the result record. Dates are OLE automation dates.
//
// Thread safety: no state of their own; any thread.
#ifndef ORYX_HELPER_EXPORTS_HELPER_COMMANDS_H_
#define ORYX_HELPER_EXPORTS_HELPER_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_HELPER_COMMAND(name) ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Base64Encode (bytes, [alphabet]) -> text: none for no bytes or an
// alphabet under 64 bytes; with an alphabet its first 64 bytes stand for
// the values and the text carries no padding. Base64Decode (text,
// [alphabet]) -> bytes: none for an empty text, a short alphabet or a text
// that does not decode.
ORYX_HELPER_COMMAND(oryx_globalhelperBase64Encode);
ORYX_HELPER_COMMAND(oryx_globalhelperBase64Decode);

// XSSClear (text, mode) -> text (XSSClearText). HtmlspecialcharsEncode /
// Decode (text) -> text.
ORYX_HELPER_COMMAND(oryx_globalhelperXSSClear);
ORYX_HELPER_COMMAND(oryx_globalhelperHtmlspecialcharsEncode);
ORYX_HELPER_COMMAND(oryx_globalhelperHtmlspecialcharsDecode);

// CreateString (template, values...) -> text: each "{k}" (the brace
// content up to its last digit read as atoi reads it) becomes the text
// form of value k (1-based; out of range: nothing); braces without a digit
// and an unclosed "{" stay as written. When the template holds a backquote,
// every "``" of the result becomes '"'. An empty template: none.
ORYX_HELPER_COMMAND(oryx_globalhelperCreateString);

// URLEncode / URLDecode (text, [charset]) -> text (UrlEncode / UrlDecode;
// a charset converts between GBK and it).
ORYX_HELPER_COMMAND(oryx_globalhelperURLEncode);
ORYX_HELPER_COMMAND(oryx_globalhelperURLDecode);

// TimeToString (date, format, [UTC, false]) -> text (DateToText).
// StringToTime (text, format, [UTC, false]) -> date (TextToDate; the
// current time for an empty or unreadable text).
ORYX_HELPER_COMMAND(oryx_globalhelperTimeToString);
ORYX_HELPER_COMMAND(oryx_globalhelperStringToTime);

// ReadStringFile (path, [charset variable]) -> text: the whole file
// converted to GBK (ConvertToCharset), none for a missing, unreadable or
// empty file; the variable gets the charset the bytes were read as
// (DetectTextCharset; "" when nothing was read). WriteStringFile (path,
// content, [charset]) -> bool: the content, a leading UTF-8 mark removed
// and converted from GBK to the charset when one is named, replaces the
// file whole; true when every byte reached it.
ORYX_HELPER_COMMAND(oryx_globalhelperReadStringFile);
ORYX_HELPER_COMMAND(oryx_globalhelperWriteStringFile);

// GetParamAsText / GetParamAsBin (address: int64, or int32 zero-extended)
// -> text up to the first zero byte / all the bytes of the byte string the
// engine registered at that address for the running call-back
// (ScopedCallbackParam); none for any other address.
ORYX_HELPER_COMMAND(oryx_globalhelperGetParamAsText);
ORYX_HELPER_COMMAND(oryx_globalhelperGetParamAsBin);

// CreateUUID -> a new random version-4 UUID, 36 lower-case characters.
ORYX_HELPER_COMMAND(oryx_globalhelperCreateUUID);

#undef ORYX_HELPER_COMMAND

#endif  // ORYX_HELPER_EXPORTS_HELPER_COMMANDS_H_
