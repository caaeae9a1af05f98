// The JSON form of script values, as oryxdesk-call and the tests write
// them.
//
// Writing is compact and keeps object members in their order. undefined,
// which JSON lacks, is written as the object {"$undefined":true}, at any
// depth; floating-point numbers that JSON cannot hold (NaN, infinities)
// are written as null. Texts are written as UTF-8 with the escapes JSON
// needs (quote, backslash, control characters).
//
// Reading takes one JSON value (blanks around it allowed): numbers without
// fraction or exponent that fit 64 bits become integers, other numbers
// floating-point; "\u" escapes become UTF-8 (a lone surrogate becomes
// U+FFFD; "\u0000" is kept as a zero byte); an object that is exactly
// {"$undefined":true} becomes undefined; object members keep their order
// (a repeated key keeps its first place and its last value). Nesting is
// limited to 128 levels; anything else that is no JSON fails the read.
//
// Thread safety: pure functions; any thread.
#ifndef ORYX_ORYXDESK_SCRIPT_JSON_H_
#define ORYX_ORYXDESK_SCRIPT_JSON_H_

#include <string>

#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

std::string ScriptValueToJson(const ScriptValue& value);

// True with *out set when `text` is one JSON value; false (and *out left
// as it was) otherwise, with a short reason in *error when it is given.
bool ScriptValueFromJson(const std::string& text, ScriptValue* out, std::string* error = nullptr);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_SCRIPT_JSON_H_
