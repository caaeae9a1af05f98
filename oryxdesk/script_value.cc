/*
 * Builds, edits, compares and prints the values that the page and the native side exchange. Each
 * factory starts from an undefined value and assigns the variant, so the C++ type assigned decides
 * the kind. Append and Set first swap a value of another kind for an empty container. ToText hands
 * arrays and objects to the JSON writer, and the helpers at the end convert between GBK and UTF-8.
 */
#include "oryxdesk/script_value.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "oryxdesk/script_json.h"
#include "oryxlib/core/util/charset.h"

namespace oryx {
namespace desk {

ScriptValue ScriptValue::Null() {
  ScriptValue v;
  v.data_ = NullTag{};
  return v;
}

ScriptValue ScriptValue::Bool(bool value) {
  ScriptValue v;
  v.data_ = value;
  return v;
}

ScriptValue ScriptValue::Int(int64_t value) {
  ScriptValue v;
  v.data_ = value;
  return v;
}

ScriptValue ScriptValue::Float(double value) {
  ScriptValue v;
  v.data_ = value;
  return v;
}

ScriptValue ScriptValue::Text(std::string utf8) {
  ScriptValue v;
  v.data_ = std::move(utf8);
  return v;
}

ScriptValue ScriptValue::NewArray() {
  ScriptValue v;
  v.data_ = Array();
  return v;
}

ScriptValue ScriptValue::NewObject() {
  ScriptValue v;
  v.data_ = Object();
  return v;
}

void ScriptValue::Append(ScriptValue element) {
  if (!IsArray()) data_ = Array();
  std::get<Array>(data_).push_back(std::move(element));
}

void ScriptValue::Set(const std::string& key, ScriptValue member) {
  if (!IsObject()) data_ = Object();
  Object& members = std::get<Object>(data_);
  // This scan keeps keys unique, which Find relies on when it stops at its first match. Setting
  // "a", "b" and then "a" again leaves two members, with "a" still first.
  for (ScriptMember& m : members) {
    if (m.key == key) {
      m.value = std::move(member);
      return;
    }
  }
  members.push_back(ScriptMember{key, std::move(member)});
}

const ScriptValue* ScriptValue::Find(const std::string& key) const {
  if (!IsObject()) return nullptr;
  for (const ScriptMember& m : std::get<Object>(data_)) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const ScriptValue& ScriptValue::Get(const std::string& key) const {
  // Static, because the reference returned for a missing member must outlive this call. Find gives
  // null on undefined, so chained Get calls end in undefined.
  static const ScriptValue kUndefined;
  const ScriptValue* found = Find(key);
  return found ? *found : kUndefined;
}

std::string ScriptValue::ToText() const {
  switch (kind()) {
    case Kind::kUndefined:
    case Kind::kNull:
      return std::string();
    case Kind::kBool:
      return BoolValue() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(IntValue());
    case Kind::kFloat: {
      const double d = FloatValue();
      // to_chars would spell these "nan" and "inf", so they are caught first.
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      char buf[64];
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d);
      return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
    }
    case Kind::kText:
      return TextValue();
    case Kind::kArray:
    case Kind::kObject:
      return ScriptValueToJson(*this);
  }
  return std::string();
}

// The variant compares the active kind before the payload, so Int(1) and Float(1.0) differ. A NaN
// is unequal even to itself.
bool ScriptValue::operator==(const ScriptValue& other) const { return data_ == other.data_; }

ScriptValue MakeScriptResult(bool stat, const std::string& message_gbk, ScriptValue data) {
  ScriptValue result = ScriptValue::NewObject();
  result.Set("stat", ScriptValue::Bool(stat));
  result.Set("message", AnsiText(message_gbk));
  result.Set("data", std::move(data));
  return result;
}

std::string AnsiToWide(const std::string& gbk) { return ConvertEncoding(gbk, "GBK", "UTF-8"); }

std::string WideToAnsi(const std::string& utf8) { return ConvertEncoding(utf8, "UTF-8", "GBK"); }

ScriptValue AnsiText(const std::string& gbk) { return ScriptValue::Text(AnsiToWide(gbk)); }

std::string ValueToAnsi(const ScriptValue& value) { return WideToAnsi(value.ToText()); }

}  // namespace desk
}  // namespace oryx
