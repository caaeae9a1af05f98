/*
 * Pins down the script value type, its plain text form, its JSON form and the conversion between
 * UTF-8 and GBK. The value tests come first, because the JSON tests compare their results with the
 * equality and member order checked there. Reading and writing are then tested as a pair, followed
 * by the places where they are not symmetric: input that is normalised or refused, and values JSON
 * has no notation for.
 */
#include "oryxdesk/script_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "oryxdesk/script_json.h"

namespace oryx {
namespace desk {
namespace {

using V = ScriptValue;

TEST(ScriptValueTest, KindsAreNeverConfused) {
  // Holds the pairs a loosely comparing script would call equal, such as Int(1), Float(1.0),
  // Bool(true) and Text("1"). All 121 ordered pairs are compared, so equality has to hold for a
  // value with itself and fail in both directions otherwise.
  const V values[] = {V::Undefined(), V::Null(),        V::Bool(false), V::Bool(true), V::Int(0),
                      V::Int(1),      V::Float(1.0),    V::Text(""),    V::Text("1"),  V::NewArray(),
                      V::NewObject()};
  for (size_t i = 0; i < std::size(values); ++i) {
    for (size_t j = 0; j < std::size(values); ++j) {
      EXPECT_EQ(values[i] == values[j], i == j) << i << " vs " << j;
    }
  }
  const V fresh;
  EXPECT_TRUE(fresh.IsUndefined()) << "a new value is undefined";
  EXPECT_TRUE(V::NewObject().Get("missing").IsUndefined());
  EXPECT_EQ(V::NewObject().Find("missing"), nullptr);
  EXPECT_EQ(V::Text("x").Find("x"), nullptr) << "no members outside objects";
}

TEST(ScriptValueTest, MembersKeepTheOrderTheyWereFirstSet) {
  V o = V::NewObject();
  o.Set("stat", V::Bool(true));
  o.Set("message", V::Text("a"));
  o.Set("data", V::Null());
  o.Set("message", V::Text("b"));  // replaced in place
  ASSERT_EQ(o.Members().size(), 3u);
  EXPECT_EQ(o.Members()[0].key, "stat");
  EXPECT_EQ(o.Members()[1].key, "message");
  EXPECT_EQ(o.Members()[1].value, V::Text("b"));
  EXPECT_EQ(o.Members()[2].key, "data");
  EXPECT_EQ(ScriptValueToJson(o), R"({"stat":true,"message":"b","data":null})");

  V copy = o;
  copy.Set("data", V::Int(1));
  EXPECT_TRUE(o.Get("data").IsNull()) << "copies are deep";
}

TEST(ScriptValueTest, TextForms) {
  V array = V::NewArray();
  array.Append(V::Int(1));
  array.Append(V::Text("a"));
  V object = V::NewObject();
  object.Set("k", V::Undefined());
  // A bare undefined or null becomes empty text, while an undefined member inside an object is
  // written as the $undefined marker, since containers take their JSON form. Floats use a short
  // form that still identifies them: 0.1 stays "0.1".
  const struct {
    V value;
    std::string text;
  } cases[] = {
      {V::Undefined(), ""},
      {V::Null(), ""},
      {V::Bool(true), "true"},
      {V::Bool(false), "false"},
      {V::Int(8080), "8080"},
      {V::Int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {V::Float(1.5), "1.5"},
      {V::Float(0.1), "0.1"},
      {V::Float(1e21), "1e+21"},
      {V::Float(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {V::Float(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {V::Text("中文"), "中文"},
      {array, R"([1,"a"])"},
      {object, R"({"k":{"$undefined":true}})"},
  };
  // ToText is not the JSON writer: text comes out without quotes, and NaN and the infinities are
  // spelled out where ScriptValueToJson writes null.
  for (const auto& c : cases) EXPECT_EQ(c.value.ToText(), c.text) << ScriptValueToJson(c.value);
}

TEST(ScriptValueTest, MakeScriptResultHasExactlyItsThreeMembers) {
  // The message goes in as GBK bytes and must come out as UTF-8, so callers pass GBK text here.
  const V r = MakeScriptResult(false, "\xCE\xB4\xD5\xD2\xB5\xBD", V::Int(0));  // 未找到
  EXPECT_EQ(ScriptValueToJson(r), R"({"stat":false,"message":"未找到","data":0})");
}

TEST(ScriptValueTest, PageTextsConvertToGbkAndBack) {
  EXPECT_EQ(WideToAnsi("中文"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(AnsiToWide("\xD6\xD0\xCE\xC4"), "中文");
  // Characters outside GBK survive through GB18030.
  for (const std::string text : {"€", "😀", "a\xE2\x82\xAC" "b", "ascii only"}) {
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
  }
  // The explicit length 5 puts the zero byte inside the string; built from the literal alone, the
  // string would already end after "ab" and the test would show nothing.
  EXPECT_EQ(WideToAnsi(std::string("ab\0cd", 5)), "ab") << "up to the first zero";
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(WideToAnsi("a\xFF" "b"), "a?b") << "an invalid byte alone is replaced";
  EXPECT_EQ(ValueToAnsi(V::Text("真")), "\xD5\xE6");
  EXPECT_EQ(AnsiText("\xD5\xE6"), V::Text("真"));
}

TEST(ScriptJsonTest, ReadsWhatItWrites) {
  // The texts are already in the writer's own form: no blanks, lower-case hex, and members out of
  // alphabetical order ("b" before "a"). Only then can the round trip be compared as text.
  const char* const texts[] = {
      R"(null)",
      R"(true)",
      R"(-12)",
      R"(9223372036854775807)",
      R"(1.5)",
      R"("a\"b\\c\n\r\t\u0001")",
      R"([])",
      R"({})",
      R"({"b":1,"a":[{"$undefined":true},null,"中文"],"c":{"z":false,"y":{}}})",
  };
  for (const char* text : texts) {
    V v;
    ASSERT_TRUE(ScriptValueFromJson(text, &v)) << text;
    EXPECT_EQ(ScriptValueToJson(v), text);
  }
}

TEST(ScriptJsonTest, ReadingRules) {
  const struct {
    const char* json;
    V value;
  } cases[] = {
      {" \r\n\t7 ", V::Int(7)},
      {"9223372036854775808", V::Float(9223372036854775808.0)},
      {"-0", V::Int(0)},
      {"1e2", V::Float(100)},
      {"1E-400", V::Float(0)},
      {"-1e400", V::Float(-std::numeric_limits<double>::infinity())},
      {R"("\u4e2d\u6587")", V::Text("中文")},
      {R"("\ud83d\ude00")", V::Text("😀")},
      {R"("\ud83d")", V::Text("\xEF\xBF\xBD")},
      {R"("\ude00x")", V::Text("\xEF\xBF\xBDx")},
      {R"("\ud83d\u0041")", V::Text("\xEF\xBF\xBD" "A")},
      {R"("a\u0000b")", V::Text(std::string("a\0b", 3))},
      {R"("\/")", V::Text("/")},
      {R"({"$undefined":true})", V::Undefined()},
      {R"({"$undefined":false})", [] {
         // The marker means undefined when its value is true; with false the object stays an
         // ordinary one.
         V o = V::NewObject();
         o.Set("$undefined", V::Bool(false));
         return o;
       }()},
      {R"({"a":1,"b":2,"a":3})", [] {
         V o = V::NewObject();
         // Of two equal keys the later value wins, here 3 over 1.
         o.Set("a", V::Int(3));
         o.Set("b", V::Int(2));
         return o;
       }()},
  };
  for (const auto& c : cases) {
    // The preset text makes a reader that reports success without storing anything fail the
    // comparison.
    V v = V::Text("unchanged");
    ASSERT_TRUE(ScriptValueFromJson(c.json, &v)) << c.json;
    EXPECT_EQ(v, c.value) << c.json << " read as " << ScriptValueToJson(v);
  }
}

TEST(ScriptJsonTest, RefusesWhatIsNoJson) {
  const char* const texts[] = {
      "", " ", "nul", "tru", "True", "01", "1.", ".5", "-", "1e", "+1", "[1,]", "[1 2]", "{\"a\"}", "{a:1}",
      "{\"a\":1,}", "\"abc", "\"a\nb\"", "\"\\x\"", "\"\\u12g4\"", "[", "]", "1 2", "\"a\"b", "NaN",
  };
  for (const char* text : texts) {
    V v = V::Text("unchanged");
    std::string error;
    EXPECT_FALSE(ScriptValueFromJson(text, &v, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    // A failed read leaves the caller's value as it was, so an old value can be kept without a
    // copy.
    EXPECT_EQ(v, V::Text("unchanged")) << text;
  }
}

TEST(ScriptJsonTest, NestingIsLimited) {
  // 127 levels are accepted and 129 refused; the test leaves 128 itself open.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  V v;
  EXPECT_TRUE(ScriptValueFromJson(ok, &v));
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(ScriptValueFromJson(deep, &v));
  // The brackets are never closed, so false is due in any case. What counts is that the reader
  // gives up early instead of recursing a million levels.
  const std::string very_deep(1000000, '[');
  EXPECT_FALSE(ScriptValueFromJson(very_deep, &v)) << "no stack overflow";
}

TEST(ScriptJsonTest, WritesWhatJsonCannotHold) {
  V a = V::NewArray();
  a.Append(V::Float(std::numeric_limits<double>::infinity()));
  a.Append(V::Float(std::numeric_limits<double>::quiet_NaN()));
  a.Append(V::Text(std::string("\x01\x1F\x7F", 3)));
  // JSON has no infinity or NaN, so both become null and do not survive a round trip. Characters
  // below 0x20 are escaped, but 0x7F is written as it is.
  EXPECT_EQ(ScriptValueToJson(a), "[null,null,\"\\u0001\\u001f\x7F\"]");
}

}  // namespace
}  // namespace desk
}  // namespace oryx
