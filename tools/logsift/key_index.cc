/*
 * Groups record numbers by text key. The map holds a 1-based position in lists_, which leaves 0 to
 * mean an absent key. Adding creates a list when needed, while the queries check the number and
 * answer 0 for one out of range.
 */
#include "tools/logsift/key_index.h"

namespace oryx::logsift {

void KeyIndex::AddRecordToKey(const std::string& key, int32_t record) {
  int32_t number = map_.GetInt(key);
  if (number < 1 || number > static_cast<int32_t>(lists_.size())) {
    lists_.push_back(std::make_unique<EngineList>());
    number = static_cast<int32_t>(lists_.size());
    map_.SetInt(key, number);
  }
  lists_[static_cast<std::size_t>(number - 1)]->Append(record);
}

int32_t KeyIndex::KeyListNumber(const std::string& key) {
  const int32_t number = map_.GetInt(key);
  return number >= 1 && number <= static_cast<int32_t>(lists_.size()) ? number : 0;
}

int32_t KeyIndex::KeyRecordCount(const std::string& key) { return ListRecordCount(KeyListNumber(key)); }

int32_t KeyIndex::ListRecordCount(int32_t list_number) {
  if (list_number < 1 || list_number > static_cast<int32_t>(lists_.size())) return 0;
  return lists_[static_cast<std::size_t>(list_number - 1)]->Count();
}

int32_t KeyIndex::KeyRecordAt(int32_t list_number, int32_t n) {
  if (list_number < 1 || list_number > static_cast<int32_t>(lists_.size())) return 0;
  return lists_[static_cast<std::size_t>(list_number - 1)]->GetInt(n);
}

void KeyIndex::ClearKeyIndex() {
  // Map and lists must be emptied together: a number left in the map would later point at another
  // key's list.
  map_.Clear();
  lists_.clear();
}

}  // namespace oryx::logsift
