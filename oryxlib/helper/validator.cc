/*
 * Holds named items with their rule lists and scenes that point at items by name, and runs them
 * against a data map. AddField resolves a rule name in the rule table once and stores the
 * function, parameters and any compiled pattern, so a check needs no further table lookup. Check
 * and CheckAll both go through Run, which picks the entries and passes each to CheckItem; that
 * turns values into text and hands the text to RunRules. Items must exist before scene entries can
 * name them, and a scene must be selected before entries are added.
 */
#include "oryxlib/helper/validator.h"

#include <algorithm>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"

namespace oryx {
namespace {

const char kNoItemName[] = "\xD1\xE9\xD6\xA4\xCF\xEE\xC3\xFB\xB3\xC6\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 验证项名称不能为空
const char kNoRuleName[] =
    "\xD1\xE9\xD6\xA4\xB9\xE6\xD4\xF2\xC3\xFB\xB3\xC6\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 验证规则名称不能为空
const char kNoRule[] = "\xCE\xB4\xD5\xD2\xB5\xBD\xB9\xE6\xD4\xF2\xBA\xAF\xCA\xFD";  // 未找到规则函数
const char kBadParams[] =
    "\xB9\xE6\xD4\xF2\xBA\xAF\xCA\xFD\xB5\xC4\xB2\xCE\xCA\xFD\xB2\xBB\xD5\xFD\xC8\xB7";  // 规则函数的参数不正确
const char kNoScene[] = "\xD1\xE9\xD6\xA4\xB3\xA1\xBE\xB0\xB2\xBB\xB4\xE6\xD4\xDA";  // 验证场景不存在

// The text a rule sees of a value: tags 1-7 by their text form, any other
// tag (a list aside) as empty text.
std::string ValueText(const VXValue& v) {
  // A list nested inside a list also lands here as an element, and so is tested as empty text.
  return v.tag() >= VSTORETYPE_INT && v.tag() <= VSTORETYPE_DATE ? v.ToString(0) : std::string();
}

// Runs every rule on the text; the first failure sets the message.
bool RunRules(const std::vector<VValidateField>& rules, const std::string& text, const VMap* data,
              std::string* message) {
  for (const VValidateField& rule : rules) {
    // RuleArgs refers to the rule's own params and pattern, so a rule function may use them only
    // during the call.
    const RuleArgs args{rule.params, rule.pattern.get(), data};
    if (!rule.function(text, args)) {
      if (message) *message = rule.message;
      return false;
    }
  }
  // An empty rule list reaches this point and passes.
  return true;
}

VXValue TextValue(const std::string& text) {
  VXValue v;
  v.SetStdString(text);
  return v;
}

}  // namespace

// The unique_ptr member rules out a default copy, yet copying a validator copies its rule vectors,
// so this constructor is needed. A new field must be added to this list too, or copies lose it.
VValidateField::VValidateField(const VValidateField& other)
    : item(other.item),
      rule(other.rule),
      function(other.function),
      params(other.params),
      message(other.message),
      pattern(other.pattern ? std::make_unique<RulePattern>(other.pattern->text()) : nullptr) {}

void DeleteValidateFields(std::vector<VValidateField>* rules) { rules->clear(); }

VVAValidator::VVAValidator() { RegisterLiveObject(this, kHostObjValidator); }

// refs_ and selected_ are left out of the list on purpose of their defaults: count 0 and no
// selection.
VVAValidator::VVAValidator(const VVAValidator& other)
    : embedded_(other.embedded_),
      items_(other.items_),
      item_order_(other.item_order_),
      scenes_(other.scenes_) {
  RegisterLiveObject(this, kHostObjValidator);
}

VVAValidator::~VVAValidator() {
  // Unregistering comes first, so the object is no longer registered while its contents are torn
  // down.
  UnregisterLiveObject(this);
  Clear();
}

// ---- Items ------------------------------------------------------------------

bool VVAValidator::AddField(const std::string& item, const std::string& rule, const std::string& param_text,
                            const std::string& message, std::string* reason) {
  auto fail = [reason](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (item.empty()) return fail(kNoItemName);
  if (rule.empty()) return fail(kNoRuleName);
  const RuleTable& table = ValidationRules();
  auto entry = table.find(rule);
  if (entry == table.end()) return fail(kNoRule);
  VValidateField field;
  // The checker writes into the local field, so a refusal leaves items_ untouched. For a rule
  // without a checker, param_text is ignored.
  if (entry->second.checker && !entry->second.checker(param_text, &field.params)) return fail(kBadParams);
  field.item = item;
  field.rule = rule;
  field.function = entry->second.rule;
  field.message = message;
  // front() needs the checker to have produced at least one parameter.
  if (rule == kRegexRuleName) field.pattern = std::make_unique<RulePattern>(field.params.front());
  auto it = items_.find(item);
  if (it == items_.end()) {
    it = items_.emplace(item, std::vector<VValidateField>()).first;
    // The name is appended just when the map entry is new, which keeps item_order_ free of
    // duplicates and equal to the keys of items_.
    item_order_.push_back(item);
  }
  it->second.push_back(std::move(field));
  return true;
}

bool VVAValidator::ClearFields(const std::string& item) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  DeleteValidateFields(&it->second);
  items_.erase(it);
  item_order_.erase(std::find(item_order_.begin(), item_order_.end(), item));
  return true;
}

void VVAValidator::Clear() {
  for (auto& item : items_) DeleteValidateFields(&item.second);
  items_.clear();
  item_order_.clear();
  scenes_.clear();
  selected_.reset();
}

const std::vector<VValidateField>* VVAValidator::Rules(const std::string& item) const {
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : &it->second;
}

// ---- Scenes -----------------------------------------------------------------

void VVAValidator::BeginCreateScene(const std::string& scene) {
  // emplace leaves an existing scene's entries in place, so selecting it again appends to them.
  scenes_.emplace(scene, std::vector<VValidateSceneField>());
  selected_ = scene;
}

bool VVAValidator::AddSceneField(const std::string& item, const std::string& data_item, int32_t condition) {
  if (!selected_) return false;
  if (items_.find(item) == items_.end()) return false;
  auto scene = scenes_.find(*selected_);
  if (scene == scenes_.end()) return false;
  scene->second.push_back(VValidateSceneField{condition, item, data_item.empty() ? item : data_item});
  return true;
}

bool VVAValidator::DeleteScene(const std::string& scene) {
  if (scenes_.erase(scene) == 0) return false;
  if (selected_ && *selected_ == scene) selected_.reset();
  return true;
}

const std::vector<VValidateSceneField>* VVAValidator::Scene(const std::string& scene) const {
  auto it = scenes_.find(scene);
  return it == scenes_.end() ? nullptr : &it->second;
}

// ---- Checks -----------------------------------------------------------------

bool VVAValidator::CheckItem(int32_t condition, const std::vector<VValidateField>& rules, const VMap* data,
                             const std::string& name, std::string* message) {
  const VXValue* found = data ? data->Find(name) : nullptr;
  // Under the other two conditions a missing value goes on as the empty value: kCheckAlways runs
  // the rules on it, kCheckIfNotEmpty skips it below.
  if (!found && condition == kCheckIfPresent) return true;
  const VXValue& value = found ? *found : EmptyValue();
  const bool skip_empty = condition == kCheckIfNotEmpty;
  // Each element is tested on its own. With kCheckIfNotEmpty and an integer rule, the texts "5",
  // "" and "x" pass, are skipped and fail in turn. An empty list passes under every condition,
  // kCheckAlways included.
  if (const VList* list = value.GetListPtr()) {
    for (const VXValue& element : *list) {
      const std::string text = ValueText(element);
      if (skip_empty && text.empty()) continue;
      if (!RunRules(rules, text, data, message)) return false;
    }
    return true;
  }
  const std::string text = ValueText(value);
  if (skip_empty && text.empty()) return true;
  return RunRules(rules, text, data, message);
}

template <class OnFailure>
bool VVAValidator::Run(const VMap* data, const std::string& scene, OnFailure each) const {
  bool passed = true;
  std::string message;
  if (!scene.empty()) {
    const std::vector<VValidateSceneField>* entries = Scene(scene);
    if (!entries) {
      each("*", kNoScene);
      return false;
    }
    // ClearFields leaves scenes alone, so an entry may name an item that is gone; it then runs
    // with no rules and passes.
    static const std::vector<VValidateField> kNoRules;
    for (const VValidateSceneField& entry : *entries) {
      const std::vector<VValidateField>* rules = Rules(entry.item);
      if (CheckItem(entry.condition, rules ? *rules : kNoRules, data, entry.data_item, &message)) continue;
      passed = false;
      if (!each(entry.data_item, message)) break;
    }
    return passed;
  }
  for (const std::string& item : item_order_) {
    // at() finds every name because item_order_ and items_ are changed together.
    if (CheckItem(kCheckIfPresent, items_.at(item), data, item, &message)) continue;
    passed = false;
    if (!each(item, message)) break;
  }
  return passed;
}

bool VVAValidator::Check(const VMap* data, const std::string& scene, std::string* message) const {
  return Run(data, scene, [message](const std::string&, const std::string& why) {
    if (message) *message = why;
    return false;
  });
}

bool VVAValidator::CheckAll(const VMap* data, const std::string& scene, VMap* result) const {
  // The result is emptied before the checks read data, so it must not be the same map as data.
  result->Clear();
  auto* failures = new VList(false);
  const bool passed = Run(data, scene, [failures](const std::string& name, const std::string& why) {
    auto* record = new VMap(false);
    record->Upsert("name") = TextValue(name);
    record->Upsert("error") = TextValue(why);
    VXValue v;
    v.Reset(VSTORETYPE_MAP, record);
    failures->Append(v);
    return true;
  });
  result->Upsert("stat").SetBool(passed);
  if (passed) {
    // The list is either deleted here or handed to the result below, never both.
    delete failures;
  } else {
    result->Upsert("result").Reset(VSTORETYPE_LIST, failures);
  }
  return passed;
}

}  // namespace oryx
