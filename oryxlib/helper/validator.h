// The validation object that every site embeds: named validation items
// (ordered rule lists) and scenes (which item checks which data item).
//
// This build holds the object's state and its life-cycle operations
// (reference counting, copying, clearing); the rule table, the checks and
// the JSON form are not part of it yet, so a validator holds no items
// until those are added, as on a site without a validator file.
//
// Thread safety: none; a site's validator is set up before the site
// serves and then only read.
#ifndef ORYX_HELPER_VALIDATOR_H_
#define ORYX_HELPER_VALIDATOR_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace oryx {

// One rule of one item.
struct VValidateField {
  std::string item;     // the item the rule belongs to
  std::string rule;     // the rule-table key
  std::string message;  // reported when the rule fails
};

// One entry of a scene.
struct VValidateSceneField {
  int32_t condition = 0;
  std::string item;       // a validation item
  std::string data_item;  // the key looked up in the data map
};

class VVAValidator {
 public:
  VVAValidator() = default;
  // The copy owns copies of the items and scenes, shares nothing with the
  // source, has reference count 0 and no selected scene.
  VVAValidator(const VVAValidator& other);
  VVAValidator& operator=(const VVAValidator&) = delete;
  ~VVAValidator() = default;

  // Adds a reference.
  void AddRef() { ++refs_; }
  // Drops a reference; true when the count reaches zero.
  bool Release() { return --refs_ == 0; }
  int32_t refs() const { return refs_; }

  // Deletes every item with its rules and every scene; no scene selected.
  void Clear();

  size_t ItemCount() const { return items_.size(); }
  size_t SceneCount() const { return scenes_.size(); }
  bool HasSelectedScene() const { return has_selected_; }

 private:
  int32_t refs_ = 0;
  std::unordered_map<std::string, std::vector<VValidateField>> items_;
  std::unordered_map<std::string, std::vector<VValidateSceneField>> scenes_;
  bool has_selected_ = false;
  std::string selected_scene_;
};

}  // namespace oryx

#endif  // ORYX_HELPER_VALIDATOR_H_
