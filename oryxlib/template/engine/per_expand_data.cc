#include "oryxlib/template/engine/per_expand_data.h"

namespace oryx {
namespace tpl {

void PerExpandData::InsertForModifiers(const char* key, const void* value) {
  if (map_ == nullptr) map_ = std::make_unique<DataMap>();
  (*map_)[key] = value;  // an equal text keeps its first key pointer
}

const void* PerExpandData::LookupForModifiers(const char* key) const {
  if (map_ == nullptr) return nullptr;
  auto it = map_->find(key);
  return it == map_->end() ? nullptr : it->second;
}

}  // namespace tpl
}  // namespace oryx
