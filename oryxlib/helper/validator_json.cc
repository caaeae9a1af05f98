// The validator's JSON form:
//   {"字段": {item: [{"验证项名称", "规则名称", "规则参数": [texts], "错误提示"}, ...], ...},
//    "场景": {scene: [{"验证条件", "验证项名称", "数据项名称"}, ...], ...}}
// written by jsoncpp with raw GBK bytes, read back by jsoncpp.
//
// GBK characters ending in 0x5C are written raw and escaped before
// reading (oryxlib/core/util/gbk_json.h).
#include <json/json.h>

#include <cstring>
#include <memory>

#include "oryxlib/core/util/gbk_json.h"
#include "oryxlib/helper/validator.h"

namespace oryx {
namespace {

const char kFields[] = "\xD7\xD6\xB6\xCE";                          // 字段
const char kScenes[] = "\xB3\xA1\xBE\xB0";                          // 场景
const char kItemName[] = "\xD1\xE9\xD6\xA4\xCF\xEE\xC3\xFB\xB3\xC6";  // 验证项名称
const char kRuleName[] = "\xB9\xE6\xD4\xF2\xC3\xFB\xB3\xC6";          // 规则名称
const char kRuleParams[] = "\xB9\xE6\xD4\xF2\xB2\xCE\xCA\xFD";        // 规则参数
const char kMessage[] = "\xB4\xED\xCE\xF3\xCC\xE1\xCA\xBE";           // 错误提示
const char kCondition[] = "\xD1\xE9\xD6\xA4\xCC\xF5\xBC\xFE";         // 验证条件
const char kDataItem[] = "\xCA\xFD\xBE\xDD\xCF\xEE\xC3\xFB\xB3\xC6";  // 数据项名称

// The first of jsoncpp's reports ("* Line 3, Column 7\n  Missing ...\n")
// as one line: "Line 3, Column 7: Missing ...".
std::string FirstParseError(const std::string& errors) {
  std::string where = errors.substr(0, errors.find('\n'));
  if (where.compare(0, 2, "* ") == 0) where.erase(0, 2);
  std::string what;
  const size_t next = errors.find('\n');
  if (next != std::string::npos) {
    what = errors.substr(next + 1, errors.find('\n', next + 1) - next - 1);
    what.erase(0, what.find_first_not_of(' '));
  }
  if (where.empty()) return "the text does not parse";
  return what.empty() ? where : where + ": " + what;
}

// A text member: absent or null gives "" (true); another kind false.
bool TextMember(const Json::Value& object, const char* key, std::string* out) {
  const Json::Value* v = object.find(key, key + std::strlen(key));
  out->clear();
  if (v == nullptr || v->isNull()) return true;
  if (!v->isString()) return false;
  *out = v->asString();
  return true;
}

// "规则参数": an array of texts joined with "," (only the first for
// 正则匹配); absent or null gives "". False for another kind.
bool ParamText(const Json::Value& element, bool first_only, std::string* out) {
  const Json::Value* v = element.find(kRuleParams, kRuleParams + std::strlen(kRuleParams));
  out->clear();
  if (v == nullptr || v->isNull()) return true;
  if (!v->isArray()) return false;
  for (Json::ArrayIndex i = 0; i < v->size(); ++i) {
    const Json::Value& part = (*v)[i];
    if (!part.isString()) return false;
    if (i > 0) *out += ',';
    *out += part.asString();
    if (first_only) break;
  }
  return true;
}

// "验证条件": absent or null gives 0. False for a value that is no int32.
bool ConditionMember(const Json::Value& element, int32_t* out) {
  const Json::Value* v = element.find(kCondition, kCondition + std::strlen(kCondition));
  *out = 0;
  if (v == nullptr || v->isNull()) return true;
  if (!v->isInt()) return false;
  *out = v->asInt();
  return true;
}

// The elements of each member of `section` (an object, or null for none),
// in byte order of the member names; members that are neither arrays nor
// null and elements that are no objects are skipped.
template <class Each>
void ForEachElement(const Json::Value& root, const char* section, Each each) {
  const Json::Value* members = root.find(section, section + std::strlen(section));
  if (members == nullptr || !members->isObject()) return;
  for (const std::string& name : members->getMemberNames()) {
    const Json::Value& list = (*members)[name];
    if (!list.isArray() && !list.isNull()) continue;
    each(name, nullptr);
    for (const Json::Value& element : list) {
      if (element.isObject()) each(name, &element);
    }
  }
}

}  // namespace

std::string VVAValidator::ToJSON() const {
  Json::Value root(Json::objectValue);
  Json::Value fields(Json::nullValue);
  for (const auto& item : items_) {
    Json::Value rules(Json::arrayValue);
    for (const VValidateField& rule : item.second) {
      Json::Value r(Json::objectValue);
      r[kItemName] = rule.item;
      r[kRuleName] = rule.rule;
      Json::Value params(Json::arrayValue);
      for (const std::string& p : rule.params) params.append(p);
      r[kRuleParams] = params;
      r[kMessage] = rule.message;
      rules.append(r);
    }
    fields[item.first] = rules;
  }
  Json::Value scenes(Json::nullValue);
  for (const auto& scene : scenes_) {
    Json::Value entries(Json::nullValue);
    for (const VValidateSceneField& entry : scene.second) {
      Json::Value e(Json::objectValue);
      e[kCondition] = entry.condition;
      e[kItemName] = entry.item;
      e[kDataItem] = entry.data_item;
      entries.append(e);
    }
    scenes[scene.first] = entries;
  }
  root[kFields] = fields;
  root[kScenes] = scenes;
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  builder["indentation"] = "   ";
  builder["commentStyle"] = "None";  // short arrays stay on one line
  return RawGbkBackslashes(Json::writeString(builder, root));
}

bool VVAValidator::FromJSON(const std::string& text, std::string* error) {
  Clear();
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string json = EscapeGbkBackslashes(text);
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
      if (error != nullptr) *error = FirstParseError(errors);
      return false;
    }
  } catch (const Json::Exception& e) {
    if (error != nullptr) *error = e.what();  // nested deeper than the limit
    return false;
  }
  if (!root.isObject()) {
    if (error != nullptr) *error = "the top level is no object";
    return false;
  }

  ForEachElement(root, kFields, [this](const std::string&, const Json::Value* element) {
    if (element == nullptr) return;
    std::string item, rule, params, message;
    if (!TextMember(*element, kItemName, &item) || !TextMember(*element, kRuleName, &rule) ||
        !TextMember(*element, kMessage, &message) || !ParamText(*element, rule == kRegexRuleName, &params))
      return;
    AddField(item, rule, params, message, nullptr);
  });
  ForEachElement(root, kScenes, [this](const std::string& scene, const Json::Value* element) {
    if (element == nullptr) {
      BeginCreateScene(scene);
      return;
    }
    std::string item, data_item;
    int32_t condition = 0;
    if (!TextMember(*element, kItemName, &item) || !TextMember(*element, kDataItem, &data_item) ||
        !ConditionMember(*element, &condition))
      return;
    AddSceneField(item, data_item, condition);
  });
  FinishCreateScene();
  return true;
}

}  // namespace oryx
