// The validation object: named validation items (ordered rule lists from
// the built-in rule table) and scenes (which item checks which data item,
// under which condition), checked against a data map; with a JSON text
// form that a site's validator file uses.
//
// Life: construct (count 0) -> AddRef per handle -> AddField / scenes /
// FromJSON -> Check / CheckAll ... -> Release per handle; the last release
// deletes a validator modules made. Every site embeds one (SetEmbedded),
// which no release deletes; the site destroys it with itself.
//
// Texts are GBK byte strings. Every live validator is registered as a live
// object of library type 15, so a stale or forged module handle reads as
// the empty object.
//
// Thread safety: no lock. Check, CheckAll, CheckItem and ToJSON only read,
// so any number of threads may check at once while nobody changes the
// validator; every other operation needs the caller's exclusion. The
// reference count changes atomically.
#ifndef ORYX_HELPER_VALIDATOR_H_
#define ORYX_HELPER_VALIDATOR_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "oryxlib/helper/validate_rules.h"

namespace oryx {

class VMap;

// Library type number of validator objects at the module edge.
constexpr uint32_t kHostObjValidator = 15;

// Conditions of a scene entry: when its data item is checked.
enum : int32_t {
  kCheckIfPresent = 0,   // only when the data map holds it
  kCheckAlways = 1,      // always; a missing item is checked as empty text
  kCheckIfNotEmpty = 2,  // only when its text is not empty
};

// One rule of one item.
struct VValidateField {
  VValidateField() = default;
  // A copy compiles its own pattern anew from the pattern text.
  VValidateField(const VValidateField& other);
  VValidateField(VValidateField&&) = default;
  VValidateField& operator=(const VValidateField&) = delete;
  VValidateField& operator=(VValidateField&&) = default;

  std::string item;                      // the item the rule belongs to
  std::string rule;                      // the rule-table key
  RuleFunction function = nullptr;       // from the rule table
  std::vector<std::string> params;       // what the rule's checker made
  std::string message;                   // reported when the rule fails
  std::unique_ptr<RulePattern> pattern;  // 正则匹配 only
};

// One entry of a scene.
struct VValidateSceneField {
  int32_t condition = kCheckIfPresent;
  std::string item;       // a validation item
  std::string data_item;  // the key looked up in the data map
};

class VVAValidator {
 public:
  VVAValidator();
  // The copy owns copies of the items (patterns compiled anew) and scenes,
  // shares nothing with the source, has reference count 0 and no selected
  // scene; it is embedded when the source is (a copied site's own).
  VVAValidator(const VVAValidator& other);
  VVAValidator& operator=(const VVAValidator&) = delete;
  ~VVAValidator();

  // Reference counting. Release: true when the count is then 0 or less
  // (the caller deletes the validator unless it is embedded).
  void AddRef() { refs_.fetch_add(1); }
  bool Release() { return refs_.fetch_sub(1) - 1 <= 0; }
  int32_t refs() const { return refs_.load(); }

  // A site's own validator: releases never delete it.
  void SetEmbedded(bool embedded) { embedded_ = embedded; }
  bool embedded() const { return embedded_; }

  // Adds one rule to an item (created when missing). False with *reason
  // set, nothing changed, for an empty item name ("验证项名称不能为空"), an
  // empty rule name ("验证规则名称不能为空"), a name not in the rule table
  // ("未找到规则函数") or a parameter text the rule's checker refuses
  // ("规则函数的参数不正确"); *reason is left alone on success. reason may
  // be null. A 正则匹配 pattern that does not compile is added and fails
  // every value.
  bool AddField(const std::string& item, const std::string& rule, const std::string& param_text,
                const std::string& message, std::string* reason);
  // Deletes the item with its rules; false when there is none.
  bool ClearFields(const std::string& item);
  // Deletes every item and scene; no scene selected.
  void Clear();

  // Selects the scene of that name, created empty when missing.
  void BeginCreateScene(const std::string& scene);
  // Appends {condition, item, data item (the item name when empty)} to the
  // selected scene; false when no scene is selected or the item is missing.
  bool AddSceneField(const std::string& item, const std::string& data_item, int32_t condition);
  void FinishCreateScene() { selected_.reset(); }
  // Deletes the scene (deselecting it when selected); false when missing.
  bool DeleteScene(const std::string& scene);

  // True when the data (null = an empty map) passes; stops at the first
  // failure and sets *message (may be null) to the failing rule's message,
  // or "验证场景不存在" for a scene name that names no scene. An empty
  // scene name checks every item with condition 0, in the order the items
  // were first added.
  bool Check(const VMap* data, const std::string& scene, std::string* message) const;
  // Checks everything. *result is emptied, then holds "stat" (bool) and,
  // when false, "result": a list of maps {"name", "error"}, one per failing
  // entry (scene order) or item, each with its first failing rule's
  // message; {"name": "*", "error": "验证场景不存在"} for a missing scene.
  bool CheckAll(const VMap* data, const std::string& scene, VMap* result) const;
  // Checks one data item against one item's rules under a condition.
  static bool CheckItem(int32_t condition, const std::vector<VValidateField>& rules, const VMap* data,
                        const std::string& name, std::string* message);

  // The JSON form: styled (3-space indent), members in byte order, GBK
  // bytes raw. FromJSON replaces everything from that form; false (the
  // validator empty) for a text that does not parse or whose top level is
  // no object, `error` (when given) then getting the reason and, for a
  // text that does not parse, its position ("Line 3, Column 7: Missing
  // ..."). Elements of other JSON kinds than the form's are skipped.
  std::string ToJSON() const;
  bool FromJSON(const std::string& text, std::string* error = nullptr);

  size_t ItemCount() const { return items_.size(); }
  size_t SceneCount() const { return scenes_.size(); }
  bool HasSelectedScene() const { return selected_.has_value(); }
  // The rules of an item, or null.
  const std::vector<VValidateField>* Rules(const std::string& item) const;
  // The entries of a scene, or null.
  const std::vector<VValidateSceneField>* Scene(const std::string& scene) const;

 private:
  // The checks of a scene (or of every item without one) in order; `each`
  // gets the data-item name and the message of every failing one and
  // returns false to stop.
  template <class OnFailure>
  bool Run(const VMap* data, const std::string& scene, OnFailure each) const;

  std::atomic<int32_t> refs_{0};
  bool embedded_ = false;
  std::unordered_map<std::string, std::vector<VValidateField>> items_;
  std::vector<std::string> item_order_;  // item names, first added first
  std::unordered_map<std::string, std::vector<VValidateSceneField>> scenes_;
  std::optional<std::string> selected_;  // the selected scene's name
};

// Deletes every rule of one item's list and empties it.
void DeleteValidateFields(std::vector<VValidateField>* rules);

}  // namespace oryx

#endif  // ORYX_HELPER_VALIDATOR_H_
