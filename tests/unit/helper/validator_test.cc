// Validators through the exported validator family: items, scenes,
// conditions, the JSON form, handles and the site's own validator.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/helper/validator.h"
#include "tests/unit/helper/helper_fixture.h"

namespace oryx::test {
namespace {

// Builds validators through the exported commands and checks maps with them. A rule must first be
// added as an item; a scene then lists items by name, each entry with a condition and, if wanted,
// another name to look up in the data. BeginCreateScene picks the scene that later entries go to,
// so it has to come before them. Check writes one message, CheckAll a map of failures, and ToJSON
// and FromJSON carry items and scenes as GBK text. The clone and site tests follow the references
// behind the handles; the last two tests use VVAValidator directly.
const char kRequire[] = "\xB1\xD8\xD0\xEB\xB4\xE6\xD4\xDA";  // 必须存在
const char kNumber[] = "\xCA\xFD\xD6\xB5";                  // 数值
const char kBetween[] = "\xC7\xF8\xBC\xE4";                 // 区间
const char kRegex[] = "\xD5\xFD\xD4\xF2\xC6\xA5\xC5\xE4";   // 正则匹配
const char kNoItemName[] = "\xD1\xE9\xD6\xA4\xCF\xEE\xC3\xFB\xB3\xC6\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 验证项名称不能为空
const char kNoRuleName[] =
    "\xD1\xE9\xD6\xA4\xB9\xE6\xD4\xF2\xC3\xFB\xB3\xC6\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 验证规则名称不能为空
const char kNoRule[] = "\xCE\xB4\xD5\xD2\xB5\xBD\xB9\xE6\xD4\xF2\xBA\xAF\xCA\xFD";  // 未找到规则函数
const char kBadParams[] =
    "\xB9\xE6\xD4\xF2\xBA\xAF\xCA\xFD\xB5\xC4\xB2\xCE\xCA\xFD\xB2\xBB\xD5\xFD\xC8\xB7";  // 规则函数的参数不正确
const char kNoScene[] = "\xD1\xE9\xD6\xA4\xB3\xA1\xBE\xB0\xB2\xBB\xB4\xE6\xD4\xDA";  // 验证场景不存在
const char kUserName[] = "\xD3\xC3\xBB\xA7\xC3\xFB";                              // 用户名
// Ends with the bytes of kUserName, so the searches in the JSON text put quotes around a name to
// find it and not this message.
const char kNameNeeded[] = "\xC7\xEB\xCC\xEE\xD0\xB4\xD3\xC3\xBB\xA7\xC3\xFB";     // 请填写用户名
const char kLogin[] = "\xB5\xC7\xC2\xBC";                                        // 登录

class ValidatorCommands : public HelperTest {
 protected:
  std::string ToJson(ValidatorHandle& v) {
    HostArg r = OnValidator(v, "oryx_vvaToJSON");
    return rt::TakeText(r);
  }
  bool FromJson(ValidatorHandle& v, const std::string& text) {
    return Bool(OnValidator(v, "oryx_vvaFromJSON", [&](rt::Args& a) { a.Text(text); }));
  }
  // Selects the scene and creates it if new; a scene with no entries stays, and the JSON form
  // shows it as null.
  void Begin(ValidatorHandle& v, const std::string& scene) {
    OnValidator(v, "oryx_vvaBeginCreateScene", [&](rt::Args& a) { a.Text(scene); });
  }
  bool SceneField(ValidatorHandle& v, int32_t condition, const std::string& item, const std::string& data_item = "") {
    return Bool(OnValidator(v, "oryx_vvaAddSceneField", [&](rt::Args& a) {
      a.Int(condition).Text(item);
      // Left out, the data item has the item's own name: the entry for "a" below reports its
      // failure under "a".
      if (data_item.empty()) {
        a.Omitted();
      } else {
        a.Text(data_item);
      }
    }));
  }
  // CheckAll into a fresh result map; the result's JSON text.
  bool CheckAll(ValidatorHandle& v, MapHandle* data, const std::string& scene, std::string* result_json) {
    MapHandle result;
    const bool passed = Bool(OnValidator(v, "oryx_vvaCheckAll", [&](rt::Args& a) {
      if (data) {
        data->Args(a);
      } else {
        a.Omitted();
      }
      a.Text(scene);
      result.Args(a);
    }));
    HostArg r = On(result, "oryx_mapToJSON", [](rt::Args& a) { a.Bool(false); });
    *result_json = rt::TakeText(r);
    return passed;
  }
};

TEST_F(ValidatorCommands, AddFieldReasons) {
  ValidatorHandle v;
  struct Case {
    const char* name;
    std::string item, rule, params, reason;
    bool added;
  } cases[] = {
      {"no item name", "", kRequire, "", kNoItemName, false},
      {"no rule name", "x", "", "", kNoRuleName, false},
      {"unknown rule", "x", "nope", "", kNoRule, false},
      {"rule names match byte for byte", "x", "url", "", kNoRule, false},
      {"parameters refused", "x", kBetween, "", kBadParams, false},
      {"added", "x", kRequire, "", "", true},
      {"one parameter where two are needed is added", "y", kBetween, "1", "", true},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so that the empty reason after a success proves the command wrote to it.
    TextVariable reason("old");
    const bool added = Bool(OnValidator(v, "oryx_vvaAddField", [&](rt::Args& a) {
      a.Text(c.item).Text(c.rule).Text(c.params).Text("msg").Raw(reason.Record());
    }));
    EXPECT_EQ(added, c.added) << c.name;
    EXPECT_EQ(reason.value(), c.reason) << c.name;  // written on success too
  }
  // A null item name is the empty name.
  EXPECT_FALSE(Bool(OnValidator(v, "oryx_vvaAddField", [](rt::Args& a) { a.NullText().Text(kRequire); })));
}

TEST_F(ValidatorCommands, CheckMessagesAndConditions) {
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, "name", kRequire, "", "name needed"));
  ASSERT_TRUE(AddField(v, "age", kNumber, "", "age is a number"));
  MapHandle data;
  // "name" is missing as well, but without a scene an item is checked only when present, so the
  // message has to be the one for "age".
  SetString(data, "age", "x");
  TextVariable message("untouched");
  EXPECT_FALSE(Check(v, &data, "", &message));
  EXPECT_EQ(message.value(), "age is a number");

  SetString(data, "age", "12");
  TextVariable kept("untouched");
  EXPECT_TRUE(Check(v, &data, "", &kept));  // condition 0: a missing "name" passes
  EXPECT_EQ(kept.value(), "untouched");
  EXPECT_TRUE(Check(v, nullptr, "", nullptr));  // no map: as an empty one

  // Conditions: 0 only when present, 1 always (missing = empty text), 2 only
  // when not empty; another value acts as 1.
  Begin(v, "s0");
  ASSERT_TRUE(SceneField(v, 0, "name"));
  Begin(v, "s1");
  ASSERT_TRUE(SceneField(v, 1, "name"));
  Begin(v, "s2");
  ASSERT_TRUE(SceneField(v, 2, "name"));
  Begin(v, "s7");
  ASSERT_TRUE(SceneField(v, 7, "name"));
  OnValidator(v, "oryx_vvaFinishCreateScene");
  struct Case {
    const char* scene;
    bool missing_passes, empty_passes;
  } cases[] = {{"s0", true, false}, {"s1", false, false}, {"s2", true, true}, {"s7", false, false}};
  // The two maps split the conditions: an empty "name" is present, so s0 checks it and kRequire
  // fails, while s2 skips it along with the missing one.
  for (const Case& c : cases) {
    MapHandle none, empty;
    SetString(empty, "name", "");
    EXPECT_EQ(Check(v, &none, c.scene, nullptr), c.missing_passes) << c.scene;
    EXPECT_EQ(Check(v, &empty, c.scene, nullptr), c.empty_passes) << c.scene;
  }
  TextVariable missing;
  EXPECT_FALSE(Check(v, &data, "nope", &missing));
  EXPECT_EQ(missing.value(), kNoScene);
}

TEST_F(ValidatorCommands, ListValuesAndOtherKinds) {
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, "v", kNumber, "", "nan"));
  Begin(v, "if-not-empty");
  ASSERT_TRUE(SceneField(v, 2, "v"));
  Begin(v, "always");
  ASSERT_TRUE(SceneField(v, 1, "v"));
  OnValidator(v, "oryx_vvaFinishCreateScene");

  // Elements are checked one by one, as text. The 1 and "2" pass kNumber, so the "" in the middle
  // alone decides both results.
  ListHandle list;
  On(list, "oryx_listAppendInt", [](rt::Args& a) { a.Int(1); });
  On(list, "oryx_listAppendString", [](rt::Args& a) { a.Text(""); });
  On(list, "oryx_listAppendString", [](rt::Args& a) { a.Text("2"); });
  MapHandle data;
  On(data, "oryx_mapSetList", [&](rt::Args& a) { list.Args(a.Text("v")); });
  EXPECT_TRUE(Check(v, &data, "if-not-empty", nullptr));  // "" skipped
  EXPECT_FALSE(Check(v, &data, "always", nullptr));       // "" is no number

  ListHandle empty_list;
  MapHandle with_empty;
  On(with_empty, "oryx_mapSetList", [&](rt::Args& a) { empty_list.Args(a.Text("v")); });
  EXPECT_TRUE(Check(v, &with_empty, "always", nullptr));  // an empty list passes

  MapHandle inner, with_map;
  SetString(inner, "k", "1");
  On(with_map, "oryx_mapSetMap", [&](rt::Args& a) { inner.Args(a.Text("v")); });
  EXPECT_FALSE(Check(v, &with_map, "always", nullptr));  // a map is checked as ""
  MapHandle with_bytes;
  // The bytes "12" would pass kNumber if they were read as text, so a failure shows that they are
  // not.
  On(with_bytes, "oryx_mapSetBin", [](rt::Args& a) { a.Text("v").Bytes("12"); });
  EXPECT_FALSE(Check(v, &with_bytes, "always", nullptr));  // bytes as ""
}

TEST_F(ValidatorCommands, ScenesFollowTheirItems) {
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, "a", kRequire, "", "a needed"));
  ASSERT_TRUE(AddField(v, "b", kRequire, "", "b needed"));
  EXPECT_FALSE(SceneField(v, 1, "a"));  // no scene selected
  Begin(v, "s");
  EXPECT_FALSE(SceneField(v, 1, "missing-item"));
  // Added against the order of the items, b before a, to tell scene order from item order in the
  // result.
  ASSERT_TRUE(SceneField(v, 1, "b", "field-b"));
  ASSERT_TRUE(SceneField(v, 1, "a"));
  // CheckAll lists the failures in scene order, under the data-item names.
  std::string result;
  // No data is passed, and condition 1 checks the missing values as empty text, so both rules
  // fail.
  EXPECT_FALSE(CheckAll(v, nullptr, "s", &result));
  EXPECT_EQ(result,
            "{\"result\":[{\"error\":\"b needed\",\"name\":\"field-b\"},{\"error\":\"a needed\",\"name\":\"a\"}],"
            "\"stat\":false}\r\n");
  // Deleting the selected scene leaves none selected.
  EXPECT_TRUE(Bool(OnValidator(v, "oryx_vvaDeleteScene", [](rt::Args& a) { a.Text("s"); })));
  EXPECT_FALSE(Bool(OnValidator(v, "oryx_vvaDeleteScene", [](rt::Args& a) { a.Text("s"); })));
  EXPECT_FALSE(SceneField(v, 1, "a"));
  EXPECT_FALSE(CheckAll(v, nullptr, "s", &result));
  // A missing scene gives one failure under the name "*", since no data item is at fault.
  EXPECT_EQ(result, std::string("{\"result\":[{\"error\":\"") + kNoScene + "\",\"name\":\"*\"}],\"stat\":false}\r\n");

  // A scene entry whose item was cleared passes, and no empty item remains.
  Begin(v, "t");
  ASSERT_TRUE(SceneField(v, 1, "a"));
  EXPECT_FALSE(Check(v, nullptr, "t", nullptr));
  EXPECT_TRUE(Bool(OnValidator(v, "oryx_vvaClearFields", [](rt::Args& a) { a.Text("a"); })));
  EXPECT_FALSE(Bool(OnValidator(v, "oryx_vvaClearFields", [](rt::Args& a) { a.Text("a"); })));
  // The scene still has its entry for "a"; with no rules left there is nothing to fail.
  EXPECT_TRUE(Check(v, nullptr, "t", nullptr));
  // The blank and colon after the quotes limit the search to a key, since the scene's entry still
  // holds "a" as a value.
  EXPECT_EQ(ToJson(v).find("\"a\" : "), std::string::npos) << ToJson(v);

  // An empty scene name is a scene of its own that checks cannot reach.
  Begin(v, "");
  EXPECT_TRUE(SceneField(v, 1, "b"));
  // If the empty name reached the scene made above, condition 1 would fail the missing "b";
  // passing shows that the item list was used with condition 0.
  EXPECT_TRUE(Check(v, nullptr, "", nullptr));  // checks every item, condition 0
  EXPECT_TRUE(Bool(OnValidator(v, "oryx_vvaDeleteScene", [](rt::Args& a) { a.Text(""); })));
}

TEST_F(ValidatorCommands, EmptyValidatorPassesEverything) {
  ValidatorHandle v;
  MapHandle data;
  SetString(data, "x", "y");
  EXPECT_TRUE(Check(v, &data, "", nullptr));
  std::string result;
  EXPECT_TRUE(CheckAll(v, &data, "", &result));
  EXPECT_EQ(result, "{\"stat\":true}\r\n");
  EXPECT_EQ(ToJson(v), "{\n   \"\xB3\xA1\xBE\xB0\" : null,\n   \"\xD7\xD6\xB6\xCE\" : null\n}");
}

TEST_F(ValidatorCommands, AddSceneFieldByMapAddsOneEntryPerMember) {
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, "a", kRequire, "", "a needed"));
  ASSERT_TRUE(AddField(v, "b", kRequire, "", "b needed"));
  // Keys are item names, values the names to look up in the data; an empty value stands for the
  // item's own name.
  MapHandle members;
  SetString(members, "b", "field-b");
  SetString(members, "a", "");
  auto by_map = [&](MapHandle& m) {
    return Bool(OnValidator(v, "oryx_vvaAddSceneFieldByMap", [&](rt::Args& a) { m.Args(a); }));
  };
  EXPECT_FALSE(by_map(members));  // no scene selected
  Begin(v, "s");
  EXPECT_TRUE(by_map(members));
  MapHandle data;
  SetString(data, "a", "");
  SetString(data, "field-b", "");
  std::string result;
  EXPECT_FALSE(CheckAll(v, &data, "s", &result));
  // "a" comes first though it was put in second: the entries follow the map's key order.
  EXPECT_EQ(result,
            "{\"result\":[{\"error\":\"a needed\",\"name\":\"a\"},{\"error\":\"b needed\",\"name\":\"field-b\"}],"
            "\"stat\":false}\r\n");
  MapHandle unknown, empty;
  SetString(unknown, "zz", "x");
  EXPECT_FALSE(by_map(unknown));  // no such item
  EXPECT_FALSE(by_map(empty));    // nothing added
}

TEST_F(ValidatorCommands, JsonFormRoundTrips) {
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, kUserName, kRequire, "", kNameNeeded));
  ASSERT_TRUE(AddField(v, "n", kBetween, "1, 5", "1 to 5"));
  ASSERT_TRUE(AddField(v, "code", kRegex, "  [a-z]+  ", ""));
  Begin(v, kLogin);
  ASSERT_TRUE(SceneField(v, 1, kUserName));
  Begin(v, "empty");
  OnValidator(v, "oryx_vvaFinishCreateScene");
  const std::string json = ToJson(v);
  // Raw GBK bytes, names in byte order, parameters as trimmed parts.
  EXPECT_NE(json.find(std::string("\"") + kUserName + "\" : \n"), std::string::npos) << json;
  EXPECT_NE(json.find(std::string("\"") + kNameNeeded + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("[ \"1\", \"5\" ]"), std::string::npos) << json;
  EXPECT_NE(json.find("[ \"[a-z]+\" ]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"empty\" : null"), std::string::npos) << json;
  // "n" was added before "code", so the order in the text is by name and not by time.
  EXPECT_LT(json.find("\"code\""), json.find("\"n\""));

  ValidatorHandle copy;
  EXPECT_TRUE(FromJson(copy, json));
  // Comparing texts covers the trimmed parameters and the empty scene as well; the checks below
  // show that the rules work again after loading.
  EXPECT_EQ(ToJson(copy), json);
  MapHandle data;
  SetString(data, "n", "6");
  TextVariable message;
  // 6 lies outside 1 to 5, and the missing user name passes because no scene is named. The login
  // scene below has condition 1 and fails it.
  EXPECT_FALSE(Check(copy, &data, "", &message));
  EXPECT_EQ(message.value(), "1 to 5");
  EXPECT_FALSE(Check(copy, nullptr, kLogin, &message));
  EXPECT_EQ(message.value(), kNameNeeded);

  // A text that does not parse empties the validator.
  EXPECT_FALSE(FromJson(copy, "{\"\xD7\xD6\xB6\xCE\": {"));
  ValidatorHandle empty;
  EXPECT_EQ(ToJson(copy), ToJson(empty));
  EXPECT_FALSE(FromJson(copy, ""));
  EXPECT_FALSE(FromJson(copy, "[1, 2]"));  // no object
}

TEST_F(ValidatorCommands, JsonWithOtherKindsSkipsTheirElements) {
  // Members as the form has them, a number as parameter, a text as
  // condition, elements that are no objects, missing members.
  const std::string fields = "\xD7\xD6\xB6\xCE", scenes = "\xB3\xA1\xBE\xB0", item = "\xD1\xE9\xD6\xA4\xCF\xEE\xC3\xFB\xB3\xC6",
                    rule = "\xB9\xE6\xD4\xF2\xC3\xFB\xB3\xC6", params = "\xB9\xE6\xD4\xF2\xB2\xCE\xCA\xFD",
                    condition = "\xD1\xE9\xD6\xA4\xCC\xF5\xBC\xFE";
  // Element by element: the rule for "a" is kept, 5 is skipped, "b" is dropped for parameters that
  // are numbers and not texts, and the item 7 is no text. Of the scene entries the first is
  // dropped for its text condition "1", and the second lacks a condition and gets 0.
  const std::string text = "{\"" + fields + "\": {\"x\": [{\"" + item + "\": \"a\", \"" + rule + "\": \"" + kRequire +
                           "\"}, 5, {\"" + item + "\": \"b\", \"" + rule + "\": \"" + kBetween + "\", \"" + params +
                           "\": [1, 2]}, {\"" + item + "\": 7}], \"y\": 3}, \"" + scenes + "\": {\"s\": [{\"" + item +
                           "\": \"a\", \"" + condition + "\": \"1\"}, {\"" + item + "\": \"a\"}], \"t\": null}}";
  ValidatorHandle v;
  ASSERT_TRUE(FromJson(v, text));
  const std::string json = ToJson(v);
  EXPECT_NE(json.find("\"a\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"b\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"t\" : null"), std::string::npos) << json;
  MapHandle data;
  EXPECT_TRUE(Check(v, &data, "s", nullptr));  // the one entry kept has condition 0
}

TEST_F(ValidatorCommands, GbkCharactersEndingInBackslashSurvive) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and "a" is
  // one: "\x5Ca" would be a single escape.
  const std::string name = "\x81\x5C" "a";    // 乗 (second byte 0x5C), then a
  const std::string message = "\x95\x5C\"";   // 昞, then a double quote
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, name, kRequire, "", message));
  const std::string json = ToJson(v);
  EXPECT_NE(json.find("\"" + name + "\" : \n"), std::string::npos) << json;   // raw
  // The bytes are 95 5C for the character, then 5C 22 for the escaped quote. An escape made byte
  // by byte would double the first 5C, and a reader doing the same would swallow the byte after
  // it.
  EXPECT_NE(json.find("\"\x95\x5C\\\"\""), std::string::npos) << json;       // raw, then \"
  ValidatorHandle back;
  ASSERT_TRUE(FromJson(back, json));
  EXPECT_EQ(ToJson(back), json);
  MapHandle data;
  SetString(data, name, "");
  TextVariable got;
  EXPECT_FALSE(Check(back, &data, "", &got));
  EXPECT_EQ(got.value(), message);
}

TEST_F(ValidatorCommands, ClonesShareOneValidator) {
  auto first = std::make_unique<ValidatorHandle>();
  ValidatorHandle second(ValidatorHandle::Adopt{}, nullptr);
  rt::Args a;
  a.Object(second.cell(), kValidatorWord).Object(first->cell(), kValidatorWord);
  rt::Call(Cmd("oryx_vvaClone"), a);
  ASSERT_EQ(second.cell().object(), first->cell().object());
  ASSERT_TRUE(AddField(*first, "x", kRequire, "", "x needed"));
  MapHandle data;
  SetString(data, "x", "");
  EXPECT_FALSE(Check(second, &data, "", nullptr));  // sees the first's rule
  void* shared = first->cell().object();
  first.reset();  // released: the other handle still works
  EXPECT_FALSE(Check(second, &data, "", nullptr));
  {
    ValidatorHandle last(ValidatorHandle::Adopt{}, nullptr);
    // The object moves from second to last by hand: second is emptied so that one handle gives up
    // the one reference, and not both.
    last.cell().set(second.cell().object());
    second.cell().set(nullptr);
  }  // the last release deletes it: its address is stale now
  // The command has to refuse this address without relying on the freed memory behind it.
  ValidatorHandle gone(ValidatorHandle::Adopt{}, shared);
  EXPECT_FALSE(AddField(gone, "y", kRequire, "", "m"));
}

TEST_F(ValidatorCommands, StaleAndForgedCellsActAsTheEmptyObject) {
  void* stale = nullptr;
  {
    ValidatorHandle v;
    stale = v.cell().object();
  }
  // Readable memory that holds no validator, so a test for null alone would not be enough to
  // refuse it.
  int forged = 0;
  for (void* object : {stale, static_cast<void*>(&forged)}) {
    ValidatorHandle v(ValidatorHandle::Adopt{}, object);
    EXPECT_FALSE(AddField(v, "x", kRequire, "", "m"));
    // An empty but live validator passes everything, so false sets this case apart, as does the
    // empty text below instead of the two null members.
    EXPECT_FALSE(Check(v, nullptr, "", nullptr));
    EXPECT_EQ(ToJson(v), "");
  }  // its release only empties the cell
}

// The site's own validator, handed out by oryx_httpserverGetValidate.
TEST_F(ValidatorCommands, SiteValidatorOutlivesEveryHandle) {
  constexpr uint32_t kServerWord = 0x7101;
  rt::Cell site;
  auto on_site = [&](const char* command) {
    rt::Args a;
    a.Object(site, kServerWord);
    return rt::Call(Cmd(command), a);
  };
  on_site("oryx_httpserverCreate");
  auto take = [&] {
    HostArg r = on_site("oryx_httpserverGetValidate");
    // Adopt takes over the reference that came with the command's result, so the handle gives it
    // back when destroyed.
    return std::make_unique<ValidatorHandle>(ValidatorHandle::Adopt{}, rt::TakeObject(r));
  };
  auto first = take();
  auto second = take();
  ASSERT_NE(first->cell().object(), nullptr);
  EXPECT_EQ(first->cell().object(), second->cell().object());
  ASSERT_TRUE(AddField(*first, "x", kRequire, "", "x needed"));
  first.reset();
  second.reset();
  {
    // A module that releases more often than it took cannot free it.
    ValidatorHandle extra(ValidatorHandle::Adopt{}, nullptr);
    rt::Args a;
    a.Object(extra.cell(), kValidatorWord);
    // Per round the temporary gives back the reference it took and the Release below gives one
    // more, so three rounds release three times too often.
    for (int i = 0; i < 3; ++i) {
      extra.cell().set(take()->cell().object());  // the temporary's release gives its reference back
      rt::Call(Cmd("oryx_vvaRelease"), a);
    }
  }
  auto third = take();
  MapHandle data;
  SetString(data, "x", "");
  EXPECT_FALSE(Check(*third, &data, "", nullptr));  // the rule is still there
  third.reset();
  on_site("oryx_httpserverRelease");
}

TEST(ValidatorCopy, OwnsItsPatternsAndKeepsTheEmbeddedMark) {
  VVAValidator site_validator;
  site_validator.SetEmbedded(true);
  // Puts the count at 1, so that the 0 in the copy shows the count is not copied.
  site_validator.AddRef();
  ASSERT_TRUE(site_validator.AddField("code", kRegex, "[a-z]+", "lower case", nullptr));
  // Not finished, so the scene is still selected when the copy is made; the copy has the scene but
  // not the selection.
  site_validator.BeginCreateScene("s");
  VVAValidator copy(site_validator);
  EXPECT_EQ(copy.refs(), 0);
  EXPECT_TRUE(copy.embedded());
  EXPECT_FALSE(copy.HasSelectedScene());
  EXPECT_EQ(copy.SceneCount(), 1u);
  const RulePattern* original = site_validator.Rules("code")->front().pattern.get();
  const RulePattern* own = copy.Rules("code")->front().pattern.get();
  ASSERT_NE(own, nullptr);
  // Different addresses mean the copy has a pattern of its own; a shared one would go with Clear
  // and leave the copy pointing at freed memory.
  EXPECT_NE(own, original);
  site_validator.Clear();  // the copy's pattern lives on
  std::string message;
  VMap data;
  data.Upsert("code").SetStdString("ABC");
  EXPECT_FALSE(copy.Check(&data, "", &message));
  EXPECT_EQ(message, "lower case");
  data.Clear();
}

// Checks only read: many request threads check with one validator while
// handles to it are taken and given back.
TEST(ValidatorConcurrent, ChecksAndReferencesFromManyThreads) {
  VVAValidator v;
  // The test's own reference: without it a Release in a thread could bring the count to zero, and
  // v is a local object that must not be deleted.
  v.AddRef();
  const char kEmail[] = "\xD3\xCA\xCF\xE4";  // 邮箱
  ASSERT_TRUE(v.AddField("mail", kEmail, "", "bad mail", nullptr));
  ASSERT_TRUE(v.AddField("code", kRegex, "[a-z]+", "bad code", nullptr));
  ASSERT_TRUE(v.AddField("n", kBetween, "1,10", "bad n", nullptr));
  v.BeginCreateScene("s");
  ASSERT_TRUE(v.AddSceneField("mail", "", 1));
  ASSERT_TRUE(v.AddSceneField("code", "", 1));
  v.FinishCreateScene();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      VMap good, bad, result;
      good.Upsert("mail").SetStdString("a@b.cn");
      good.Upsert("code").SetStdString("abc");
      bad.Upsert("mail").SetStdString("a@");
      // 11 is above 10 and "a@" has no domain, so bad fails on two items with the empty scene; in
      // scene "s" the mail alone is enough.
      bad.Upsert("n").SetStdString("11");
      for (int i = 0; i < 300; ++i) {
        v.AddRef();
        std::string message;
        if (!v.Check(&good, "s", &message) || v.Check(&bad, "", &message)) ++wrong;
        if (v.CheckAll(&bad, "s", &result)) ++wrong;
        // Writes the JSON form in about one round of seven, at rounds shifted by thread: thread 0
        // at 0, 7, 14, thread 1 at 6, 13, 20.
        if ((t + i) % 7 == 0 && v.ToJSON().empty()) ++wrong;
        v.Release();
      }
      good.Clear();
      bad.Clear();
      result.Clear();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // 8 threads times 300 rounds give 2400 pairs of AddRef and Release; a lost update would leave
  // another count than the first 1.
  EXPECT_EQ(v.refs(), 1);
}

}  // namespace
}  // namespace oryx::test
