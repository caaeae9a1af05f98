// The script bridge between the page and the native functions: the text
// form a call and its value travel in, and the answer to one message.
//
// The page's shim (page_shim.h) sends each call `oryx.call(name, ...args)`
// as one JSON text, [name, arg, arg, ...], and receives the value back as
// a JSON text. Values are written so that no kind is lost on the way:
//   null, true, false, strings     as themselves (strings UTF-8)
//   numbers                        as JSON numbers; one without fraction
//                                  that fits 64 bits is an integer
//   undefined                      ["u"]
//   NaN, Infinity, -Infinity       ["f", "NaN"], ["f", "Infinity"], ...
//   array                          ["a", element, element, ...]
//   object                         ["o", key, value, key, value, ...]
//                                  (members in order)
// Nesting is limited to kMaxBridgeDepth levels; a JSON object, an unknown
// tag or a malformed text is no call.
//
// The bridge answers only the page loaded from "this://app/": a message
// while the window shows any other address is not handled.
//
// Thread safety: pure functions; the dispatcher runs on the caller's
// thread (the window's).
#ifndef ORYX_ORYXDESK_WINDOW_SCRIPT_BRIDGE_H_
#define ORYX_ORYXDESK_WINDOW_SCRIPT_BRIDGE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

inline constexpr int kMaxBridgeDepth = 100;

struct BridgeCall {
  std::string name;
  std::vector<ScriptValue> args;
};

// Reads a call. False, with the reason in *error, when `wire` is no call
// (then *call is untouched).
bool ParseBridgeCall(const std::string& wire, BridgeCall* call, std::string* error);

// The text form of one value, and back.
std::string WriteBridgeValue(const ScriptValue& value);
bool ParseBridgeValue(const std::string& wire, ScriptValue* value, std::string* error);

// Runs a call: true ("handled") with *result set, or false.
using ScriptDispatcher =
    std::function<bool(const std::string& name, const std::vector<ScriptValue>& args, ScriptValue* result)>;

struct BridgeReply {
  bool handled = false;
  std::string value;  // handled: the result's text form
  std::string error;  // otherwise: the message of the Error the call rejects with
};

// The answer to one message `wire` of the page now at `page_address`:
// handled with the dispatcher's value, or not handled ("not handled: ...")
// when the page is not one of the archive's, the text is no call, or the
// dispatcher does not take the call.
BridgeReply AnswerBridgeMessage(std::string_view page_address, const std::string& wire,
                                const ScriptDispatcher& dispatch);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_WINDOW_SCRIPT_BRIDGE_H_
