// Base64 (RFC 4648 section 4, "=" padding, no line breaks), with an
// optional caller alphabet. Used by the value Base64 and JSON forms and by
// the helper family; the output must stay exactly as written here.
//
// All functions are pure; thread-safe.
#ifndef ORYX_CORE_UTIL_BASE64_H_
#define ORYX_CORE_UTIL_BASE64_H_

#include <string>

namespace oryx {

// Encodes bytes. False when the output is empty (empty input).
bool Base64EncodeString(const std::string& bytes, std::string* out);

// Decodes a standard Base64 text. False for a byte outside the alphabet
// (white space included), a data length of 4k+1 characters, or an empty
// result. Trailing "=" are padding; an "=" before them counts as 0.
bool Base64DecodeString(const std::string& text, std::string* out);

// Rewrites a standard Base64 text into a caller alphabet (its first 64
// bytes) and back. A byte that the map does not hold becomes 0.
void Base64ToAlphabet(std::string* text, const std::string& alphabet);
void Base64FromAlphabet(std::string* text, const std::string& alphabet);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_BASE64_H_
