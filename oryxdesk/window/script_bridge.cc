/*
 * Turns script values into the bridge's tagged JSON text and back, and uses both to answer one
 * message of the page. Incoming text passes ReadJson, which settles the syntax, then FromJson,
 * which checks tags and depth while it builds the values; outgoing values pass ToJson and the
 * writer. No state is kept between calls, and a caller's value or call is replaced only after the
 * whole text was accepted.
 */
#include "oryxdesk/window/script_bridge.h"

#include <json/json.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "oryxdesk/window/app_scheme.h"

namespace oryx {
namespace desk {
namespace {

Json::Value Tagged(const char* tag) {
  Json::Value v(Json::arrayValue);
  v.append(tag);
  return v;
}

// Recurses into elements and members and puts the tag in front of each list, so that the page can
// tell data from markers: the array [1, undefined] becomes ["a", 1, ["u"]].
Json::Value ToJson(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::kUndefined:
      return Tagged("u");
    case ScriptValue::Kind::kNull:
      return Json::Value(Json::nullValue);
    case ScriptValue::Kind::kBool:
      return Json::Value(value.BoolValue());
    case ScriptValue::Kind::kInt:
      return Json::Value(static_cast<Json::Int64>(value.IntValue()));
    case ScriptValue::Kind::kFloat: {
      const double d = value.FloatValue();
      if (std::isfinite(d)) return Json::Value(d);
      Json::Value v = Tagged("f");
      v.append(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
      return v;
    }
    case ScriptValue::Kind::kText:
      return Json::Value(value.TextValue());
    case ScriptValue::Kind::kArray: {
      Json::Value v = Tagged("a");
      for (const ScriptValue& element : value.Items()) v.append(ToJson(element));
      return v;
    }
    case ScriptValue::Kind::kObject: {
      Json::Value v = Tagged("o");
      for (const ScriptMember& member : value.Members()) {
        v.append(member.key);
        v.append(ToJson(member.value));
      }
      return v;
    }
  }
  return Tagged("u");
}

// Fills *out only on success and *error only on failure, so a refused inner value leaves no
// half-built array or object behind. `depth` grows by one per array or object: a value at depth
// 100 passes, one at 101 is refused.
bool FromJson(const Json::Value& json, int depth, ScriptValue* out, std::string* error) {
  if (depth > kMaxBridgeDepth) {
    *error = "nested too deeply";
    return false;
  }
  switch (json.type()) {
    case Json::nullValue:
      *out = ScriptValue::Null();
      return true;
    case Json::booleanValue:
      *out = ScriptValue::Bool(json.asBool());
      return true;
    case Json::intValue:
      *out = ScriptValue::Int(json.asInt64());
      return true;
    // 3000000000 fits a signed 64-bit integer and becomes an Int; 9223372036854775808 is one too
    // large and becomes a Float.
    case Json::uintValue:
      *out = json.isInt64() ? ScriptValue::Int(json.asInt64()) : ScriptValue::Float(json.asDouble());
      return true;
    case Json::realValue:
      *out = json.isInt64() ? ScriptValue::Int(json.asInt64()) : ScriptValue::Float(json.asDouble());
      return true;
    case Json::stringValue:
      *out = ScriptValue::Text(json.asString());
      return true;
    // Json::Value sorts object members by key and would lose their order, so objects come as "o"
    // arrays instead.
    case Json::objectValue:
      *error = "a JSON object is no value";
      return false;
    case Json::arrayValue:
      break;
  }
  if (json.empty() || !json[0].isString()) {
    *error = "an array without its tag";
    return false;
  }
  const std::string tag = json[0].asString();
  const Json::ArrayIndex n = json.size();
  // The item count is part of this match and of those for "f" and "o": ["u", 1] or a lone ["f"]
  // passes no case and ends in the unknown-tag error at the bottom.
  if (tag == "u" && n == 1) {
    *out = ScriptValue::Undefined();
    return true;
  }
  if (tag == "f" && n == 2 && json[1].isString()) {
    const std::string which = json[1].asString();
    if (which == "NaN") *out = ScriptValue::Float(std::nan(""));
    else if (which == "Infinity") *out = ScriptValue::Float(HUGE_VAL);
    else if (which == "-Infinity") *out = ScriptValue::Float(-HUGE_VAL);
    else {
      *error = "an unknown number \"" + which + "\"";
      return false;
    }
    return true;
  }
  if (tag == "a") {
    ScriptValue array = ScriptValue::NewArray();
    for (Json::ArrayIndex i = 1; i < n; ++i) {
      ScriptValue element;
      if (!FromJson(json[i], depth + 1, &element, error)) return false;
      array.Append(std::move(element));
    }
    *out = std::move(array);
    return true;
  }
  // A tag plus pairs makes an odd count, which keeps json[i + 1] below in range: ["o", "x", 1] has
  // 3 items, and ["o"] is the empty object.
  if (tag == "o" && n % 2 == 1) {
    ScriptValue object = ScriptValue::NewObject();
    for (Json::ArrayIndex i = 1; i < n; i += 2) {
      if (!json[i].isString()) {
        *error = "an object key that is no string";
        return false;
      }
      ScriptValue member;
      if (!FromJson(json[i + 1], depth + 1, &member, error)) return false;
      object.Set(json[i].asString(), std::move(member));
    }
    *out = std::move(object);
    return true;
  }
  *error = "an unknown tag \"" + tag + "\"";
  return false;
}

bool ReadJson(const std::string& wire, Json::Value* json, std::string* error) {
  Json::CharReaderBuilder builder;
  // These settings refuse comments, single quotes and bare NaN or Infinity; failIfExtra refuses
  // text after the first value, which the reader would otherwise ignore.
  builder["collectComments"] = false;
  builder["allowComments"] = false;
  builder["allowSingleQuotes"] = false;
  builder["allowSpecialFloats"] = false;
  builder["failIfExtra"] = true;
  // Each level of a value takes one JSON array; a call adds one.
  builder["stackLimit"] = kMaxBridgeDepth + 2;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(wire.data(), wire.data() + wire.size(), json, &errors);
  } catch (const Json::Exception& e) {  // the nesting limit is reported by throwing
    errors = e.what();
  }
  if (!parsed) {
    *error = "no JSON text: " + errors;
    while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    return false;
  }
  return true;
}

}  // namespace

std::string WriteBridgeValue(const ScriptValue& value) {
  // 17 significant digits are enough for a finite double to read back as the same number, and
  // emitUTF8 writes non-ASCII characters as themselves instead of as escapes.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["precision"] = 17;
  return Json::writeString(builder, ToJson(value));
}

bool ParseBridgeValue(const std::string& wire, ScriptValue* value, std::string* error) {
  Json::Value json;
  ScriptValue parsed;
  if (!ReadJson(wire, &json, error) || !FromJson(json, 0, &parsed, error)) return false;
  *value = std::move(parsed);
  return true;
}

bool ParseBridgeCall(const std::string& wire, BridgeCall* call, std::string* error) {
  Json::Value json;
  if (!ReadJson(wire, &json, error)) return false;
  // The outer array has no tag, so it is taken apart here rather than by FromJson; ["open"] is a
  // call without arguments.
  if (!json.isArray() || json.empty() || !json[0].isString()) {
    *error = "a call is [name, arguments...]";
    return false;
  }
  BridgeCall parsed;
  parsed.name = json[0].asString();
  for (Json::ArrayIndex i = 1; i < json.size(); ++i) {
    ScriptValue arg;
    // Starts at depth 1 like encode(a, 1) in the page's shim, so that both ends count the nesting
    // limit from the same level.
    if (!FromJson(json[i], 1, &arg, error)) return false;
    parsed.args.push_back(std::move(arg));
  }
  *call = std::move(parsed);
  return true;
}

BridgeReply AnswerBridgeMessage(std::string_view page_address, const std::string& wire,
                                const ScriptDispatcher& dispatch) {
  BridgeReply reply;
  // Comes first, so the text of a foreign page is neither parsed nor dispatched.
  if (!IsAppAddress(page_address)) {
    reply.error = "not handled: the page " + std::string(page_address) + " is not the program's";
    return reply;
  }
  BridgeCall call;
  std::string error;
  if (!ParseBridgeCall(wire, &call, &error)) {
    reply.error = "not handled: " + error;
    return reply;
  }
  ScriptValue result;
  if (!dispatch(call.name, call.args, &result)) {
    reply.error = "not handled: " + call.name + " with " + std::to_string(call.args.size()) +
                  (call.args.size() == 1 ? " argument" : " arguments");
    return reply;
  }
  reply.handled = true;
  reply.value = WriteBridgeValue(result);
  return reply;
}

}  // namespace desk
}  // namespace oryx
