// Script values: what the desktop page and the native side hand each other.
//
// A value is one of undefined, null, boolean, integer, floating-point
// number, text, array or object, and the kinds are never confused (an
// undefined member is not null, the text "1" is not the integer 1). Texts
// are the page's strings in UTF-8; the native side works in GBK and
// converts at the edge with AnsiToWide and WideToAnsi. An object keeps its
// members in the order they were first set. Values copy deeply.
//
// The window maps JavaScript values onto these one to one: undefined,
// null, booleans, strings, arrays and plain objects as they are; a number
// that is an integer within 64 bits as an integer, any other number as a
// floating-point number.
//
// Thread safety: a value is plain data; distinct values may be used from
// any thread.
#ifndef ORYX_ORYXDESK_SCRIPT_VALUE_H_
#define ORYX_ORYXDESK_SCRIPT_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace oryx {
namespace desk {

struct ScriptMember;

class ScriptValue {
 public:
  enum class Kind { kUndefined, kNull, kBool, kInt, kFloat, kText, kArray, kObject };
  using Array = std::vector<ScriptValue>;
  using Object = std::vector<ScriptMember>;

  // Undefined.
  ScriptValue() = default;

  static ScriptValue Undefined() { return ScriptValue(); }
  static ScriptValue Null();
  static ScriptValue Bool(bool value);
  static ScriptValue Int(int64_t value);
  static ScriptValue Float(double value);
  // `utf8`: the text as the page sees it.
  static ScriptValue Text(std::string utf8);
  static ScriptValue NewArray();
  static ScriptValue NewObject();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool IsUndefined() const { return kind() == Kind::kUndefined; }
  bool IsNull() const { return kind() == Kind::kNull; }
  bool IsBool() const { return kind() == Kind::kBool; }
  bool IsInt() const { return kind() == Kind::kInt; }
  bool IsFloat() const { return kind() == Kind::kFloat; }
  bool IsText() const { return kind() == Kind::kText; }
  bool IsArray() const { return kind() == Kind::kArray; }
  bool IsObject() const { return kind() == Kind::kObject; }

  // The payloads. Each requires its kind (asserted by std::get).
  bool BoolValue() const { return std::get<bool>(data_); }
  int64_t IntValue() const { return std::get<int64_t>(data_); }
  double FloatValue() const { return std::get<double>(data_); }
  const std::string& TextValue() const { return std::get<std::string>(data_); }
  const Array& Items() const { return std::get<Array>(data_); }
  Array& Items() { return std::get<Array>(data_); }
  const Object& Members() const { return std::get<Object>(data_); }

  // Arrays: appends an element. A value of another kind becomes an empty
  // array first.
  void Append(ScriptValue element);

  // Objects: sets a member. An existing member keeps its place and gets the
  // new value; a new one is appended. A value of another kind becomes an
  // empty object first.
  void Set(const std::string& key, ScriptValue member);
  // The member `key` of an object; null when this is no object or has no
  // such member. The pointer lives until the object next changes.
  const ScriptValue* Find(const std::string& key) const;
  // The member `key`, or undefined.
  const ScriptValue& Get(const std::string& key) const;

  // The text form: a text as it is; "true" or "false"; an integer in
  // decimal; a floating-point number in its shortest form that reads back
  // the same ("1.5", "1e+21"; "NaN", "Infinity", "-Infinity"); "" for
  // undefined and null; an array or object as its JSON form.
  std::string ToText() const;

  // Same kind and equal payloads (members compared in order).
  bool operator==(const ScriptValue& other) const;
  bool operator!=(const ScriptValue& other) const { return !(*this == other); }

 private:
  struct NullTag {
    bool operator==(const NullTag&) const { return true; }
  };
  struct UndefinedTag {
    bool operator==(const UndefinedTag&) const { return true; }
  };
  // Alternatives in the order of Kind.
  std::variant<UndefinedTag, NullTag, bool, int64_t, double, std::string, Array, Object> data_;
};

struct ScriptMember {
  std::string key;
  ScriptValue value;
  bool operator==(const ScriptMember& other) const { return key == other.key && value == other.value; }
};

// The result object of create_site and get_object_mapping: exactly the
// members "stat" (boolean), "message" (text, from GBK) and "data", in that
// order.
ScriptValue MakeScriptResult(bool stat, const std::string& message_gbk, ScriptValue data);

// GBK (the engine's texts) to the page's UTF-8. Characters that do not
// convert become "?".
std::string AnsiToWide(const std::string& gbk);
// The page's UTF-8 to GBK (through GB18030, so no character is lost), up
// to the first zero byte. Invalid bytes become "?".
std::string WideToAnsi(const std::string& utf8);

// A text from GBK, and the GBK form of a value's text form.
ScriptValue AnsiText(const std::string& gbk);
std::string ValueToAnsi(const ScriptValue& value);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_SCRIPT_VALUE_H_
