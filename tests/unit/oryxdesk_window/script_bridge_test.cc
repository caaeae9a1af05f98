#include "oryxdesk/window/script_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_dispatch.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace desk {
namespace {

// A failed parse is recorded with its error, but the caller still gets a value and the test goes
// on.
ScriptValue Parsed(const std::string& wire) {
  ScriptValue value;
  std::string error;
  EXPECT_TRUE(ParseBridgeValue(wire, &value, &error)) << wire << ": " << error;
  return value;
}

// Sets the members in the order given, which is the order the wire text must show.
ScriptValue Object(std::vector<ScriptMember> members) {
  ScriptValue object = ScriptValue::NewObject();
  for (ScriptMember& m : members) object.Set(m.key, std::move(m.value));
  return object;
}

ScriptValue Array(std::vector<ScriptValue> items) {
  ScriptValue array = ScriptValue::NewArray();
  for (ScriptValue& v : items) array.Append(std::move(v));
  return array;
}

TEST(ScriptBridgeTest, ValuesKeepTheirKindsBothWays) {
  struct Case {
    ScriptValue value;
    const char* wire;
  };
  // Plain JSON arrays are not used for arrays, because every wire array begins with a tag: "u" for
  // undefined, "f" for a number JSON cannot write, "a" for an array and "o" for an object. An
  // object follows its tag with keys and values in turn, so even "__proto__" travels as ordinary
  // text and not as a JSON member name.
  const std::vector<Case> cases = {
      {ScriptValue::Undefined(), R"(["u"])"},
      {ScriptValue::Null(), "null"},
      {ScriptValue::Bool(true), "true"},
      {ScriptValue::Bool(false), "false"},
      {ScriptValue::Int(0), "0"},
      {ScriptValue::Int(-42), "-42"},
      {ScriptValue::Int(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {ScriptValue::Int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {ScriptValue::Float(2.5), "2.5"},
      {ScriptValue::Float(HUGE_VAL), R"(["f","Infinity"])"},
      {ScriptValue::Float(-HUGE_VAL), R"(["f","-Infinity"])"},
      {ScriptValue::Text(""), R"("")"},
      {ScriptValue::Text("中文"), R"("中文")"},
      {ScriptValue::Text("a\"b\\c\n"), R"("a\"b\\c\n")"},
      {ScriptValue::Text("1"), R"("1")"},
      {ScriptValue::NewArray(), R"(["a"])"},
      {Array({ScriptValue::Undefined(), ScriptValue::Null(), ScriptValue::Int(1)}), R"(["a",["u"],null,1])"},
      {Object({{"z", ScriptValue::Int(1)}, {"a", ScriptValue::Undefined()}, {"m", ScriptValue::Null()}}),
       R"(["o","z",1,"a",["u"],"m",null])"},
      {Object({{"__proto__", Array({ScriptValue::Text("中文")})}}), R"(["o","__proto__",["a","中文"]])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteBridgeValue(c.value), c.wire);
    EXPECT_EQ(Parsed(c.wire), c.value) << c.wire;
  }
  // NaN does not equal itself in a floating-point comparison, so it is checked with isnan instead
  // of in the table.
  const ScriptValue nan = Parsed(R"(["f","NaN"])");
  ASSERT_TRUE(nan.IsFloat());
  EXPECT_TRUE(std::isnan(nan.FloatValue()));
  EXPECT_EQ(WriteBridgeValue(nan), R"(["f","NaN"])");
  // Numbers the page writes: integers when they are whole and fit 64 bits.
  EXPECT_EQ(Parsed("1e3"), ScriptValue::Int(1000));
  // Whole, but beyond the 64-bit range of about 9.22e18, so it stays a Float. The file reader
  // differs here: ScriptValueFromJson keeps 1e2 a Float, while the bridge turns 1e3 into an Int.
  EXPECT_EQ(Parsed("1e21"), ScriptValue::Float(1e21));
  EXPECT_EQ(Parsed("9223372036854775808"), ScriptValue::Float(9223372036854775808.0));
  EXPECT_EQ(Parsed("0.1"), ScriptValue::Float(0.1));
  EXPECT_EQ(Parsed(WriteBridgeValue(ScriptValue::Float(0.1))), ScriptValue::Float(0.1));
  EXPECT_EQ(Parsed(R"("\u4e2d\u6587")"), ScriptValue::Text("中文"));
}

TEST(ScriptBridgeTest, CallsCarryTheirNameAndArguments) {
  BridgeCall call;
  std::string error;
  ASSERT_TRUE(ParseBridgeCall(R"(["save_config",["u"],null,"中文",["o","k",["a",1]]])", &call, &error)) << error;
  EXPECT_EQ(call.name, "save_config");
  ASSERT_EQ(call.args.size(), 4u);
  EXPECT_TRUE(call.args[0].IsUndefined());
  EXPECT_TRUE(call.args[1].IsNull());
  EXPECT_EQ(call.args[2], ScriptValue::Text("中文"));
  EXPECT_EQ(call.args[3], Object({{"k", Array({ScriptValue::Int(1)})}}));
  // Reuses the call that still holds four arguments; the parser must replace them, not add to
  // them.
  ASSERT_TRUE(ParseBridgeCall(R"(["app_path"])", &call, &error));
  EXPECT_TRUE(call.args.empty());
}

TEST(ScriptBridgeTest, WhatIsNoCallIsRefused) {
  std::string deep = R"(["x",)";
  // Opens one array more than the depth limit inside the call's own array. All of them are closed
  // again below, so the nesting is the one thing wrong with this text.
  for (int i = 0; i < kMaxBridgeDepth + 1; ++i) deep += R"(["a",)";
  deep += "1";
  for (int i = 0; i < kMaxBridgeDepth + 1; ++i) deep += "]";
  deep += "]";
  // Many of these are valid JSON and still no call: a JSON object has no place in the notation,
  // "q" is no tag, [] lacks one, ["o","k"] has a key without a value, and ["u",1] carries too
  // much. Others are things a lenient JSON reader would let through, such as NaN, single quotes,
  // comments and trailing text.
  const std::vector<std::string> bad = {
      "",
      "app_path",
      "[]",
      "[1]",
      "{\"name\":\"app_path\"}",
      R"(["x",{"a":1}])",
      R"(["x",["q"]])",
      R"(["x",[]])",
      R"(["x",["o","k"]])",
      R"(["x",["o",1,2]])",
      R"(["x",["f","Zero"]])",
      R"(["x",["u",1]])",
      R"(["x"] trailing)",
      R"(["x",NaN])",
      R"(['x'])",
      "[\"x\"] // comment",
      deep,
  };
  for (const std::string& wire : bad) {
    // The preset name shows that a refused message leaves the caller's call alone.
    BridgeCall call{"kept", {}};
    std::string error;
    EXPECT_FALSE(ParseBridgeCall(wire, &call, &error)) << wire.substr(0, 60);
    EXPECT_EQ(call.name, "kept");
    EXPECT_FALSE(error.empty()) << wire.substr(0, 60);
  }
}

TEST(ScriptBridgeTest, OnlyTheProgramsPageIsAnswered) {
  std::vector<std::string> seen;
  // Notes every name it is asked for, also those it declines, so the size of "seen" tells how
  // often the bridge got as far as dispatching. Returning false means that no such function took
  // the call.
  const ScriptDispatcher echo = [&](const std::string& name, const std::vector<ScriptValue>& args,
                                    ScriptValue* result) {
    seen.push_back(name);
    if (name != "echo") return false;
    *result = ScriptValue::NewArray();
    for (const ScriptValue& a : args) result->Append(a);
    return true;
  };
  BridgeReply reply = AnswerBridgeMessage("this://app/main.htm", R"(["echo",["u"],null])", echo);
  EXPECT_TRUE(reply.handled) << reply.error;
  EXPECT_EQ(reply.value, R"(["a",["u"],null])");

  for (const char* page : {"http://127.0.0.1:8080/evil.htm", "file:///tmp/x.htm", "about:blank", "",
                           "this://apps/main.htm"}) {
    reply = AnswerBridgeMessage(page, R"(["echo",1])", echo);
    EXPECT_FALSE(reply.handled) << page;
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(reply.error.rfind("not handled", 0), 0u) << reply.error;
  }
  // The one entry stems from the accepted call above; the five foreign pages added none, although
  // their message was well formed.
  EXPECT_EQ(seen.size(), 1u) << "the dispatcher ran for another page";

  reply = AnswerBridgeMessage("this://app/main.htm", R"(["nothing",1,2])", echo);
  EXPECT_FALSE(reply.handled);
  // When the dispatcher declines, the error names the function and the number of arguments, which
  // also helps with a call that has the right name but the wrong count.
  EXPECT_EQ(reply.error, "not handled: nothing with 2 arguments");
  reply = AnswerBridgeMessage("this://app/main.htm", "garbage", echo);
  EXPECT_FALSE(reply.handled);
  EXPECT_EQ(reply.error.rfind("not handled: ", 0), 0u);
  // "nothing" reached the dispatcher and was declined, while "garbage" failed in the parser before
  // it, so the count grows by one.
  EXPECT_EQ(seen.size(), 2u);
}

// The bridge in front of the page's fourteen functions.
TEST(ScriptBridgeTest, TheNativeFunctionsAnswerThroughTheBridge) {
  test::TempDir dir;
  DeskApp app(dir.path(), "oryxdesk-bridge-test");
  DeskPage page;
  // Holds app and page by reference, so both must live as long as the dispatcher is used.
  const ScriptDispatcher dispatch = [&](const std::string& name, const std::vector<ScriptValue>& args,
                                        ScriptValue* result) { return DispatchScriptCall(app, page, name, args, result); };
  BridgeReply reply = AnswerBridgeMessage("this://app/main.htm", R"(["app_path"])", dispatch);
  ASSERT_TRUE(reply.handled) << reply.error;
  // The path comes back with a slash at its end and as quoted JSON text. The comparison works as
  // long as the temporary path holds no character that JSON would escape.
  EXPECT_EQ(reply.value, "\"" + dir.path() + "/\"");
  // An argument too many, missing arguments and another letter case are all declined: the name
  // alone does not select a function.
  for (const char* wire : {R"(["app_path",1])", R"(["create_site"])", R"(["App_path"])"}) {
    reply = AnswerBridgeMessage("this://app/main.htm", wire, dispatch);
    EXPECT_FALSE(reply.handled) << wire;
  }
  // load_config of a missing file is undefined, save_history's value null.
  reply = AnswerBridgeMessage("this://app/main.htm", R"(["load_config",")" + dir.path() + R"(/none.conf"])",
                              dispatch);
  EXPECT_EQ(reply.value, R"(["u"])");
  // The history is JSON inside JSON: the argument is a text that happens to hold an array, and it
  // is not taken apart on the way.
  reply = AnswerBridgeMessage("this://app/main.htm", R"(["save_history","[\"中文\"]"])", dispatch);
  EXPECT_EQ(reply.value, "null");
  reply = AnswerBridgeMessage("this://app/main.htm", R"(["load_history"])", dispatch);
  // Reads what the call above stored, so the order of the two matters. It returns the same text,
  // still quoted as a string, and the page has to parse it itself.
  EXPECT_EQ(reply.value, R"("[\"中文\"]")");
}

}  // namespace
}  // namespace desk
}  // namespace oryx
