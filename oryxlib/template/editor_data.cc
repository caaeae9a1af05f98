/*
 * Keeps unsaved editor texts in a map keyed by path, under one mutex. Sync overwrites an entry
 * with what the editor sends; Open hands back a stored entry or seeds a new one from the caller's
 * text. Both apply the same size and count limits.
 */
#include "oryxlib/template/editor_data.h"

#include "oryxlib/core/list_map.h"

namespace oryx {

EditorData::Entry::Entry() = default;
// Moving leaves the source's data pointer null, so the destructor of the moved-from temporary
// clears nothing.
EditorData::Entry::Entry(Entry&&) noexcept = default;

EditorData::Entry::~Entry() {
  // A map does not clear its values when it goes.
  if (data) data->Clear();
}

EditorData::EditorData() = default;
EditorData::~EditorData() = default;

bool EditorData::Sync(const std::string& path, const std::string& text, int32_t row, int32_t column) {
  if (path.empty() || text.size() > kMaxTextBytes) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) {
    // The count limit applies to new paths alone: with 1024 entries stored, known paths can still
    // be updated. An entry made here has no render data.
    if (entries_.size() >= kMaxEntries) return false;
    it = entries_.emplace(path, Entry()).first;
  }
  Entry& entry = it->second;
  entry.text = text;
  entry.row = row;
  entry.column = column;
  return true;
}

bool EditorData::Open(const std::string& path, const VMap* data, std::string* text, int32_t* row,
                      int32_t* column) {
  *row = 0;
  *column = 0;
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(path);
  if (it != entries_.end()) {
    *text = it->second.text;
    *row = it->second.row;
    *column = it->second.column;
    return true;
  }
  // Here *text is still the caller's own, and on refusal it stays usable though nothing is stored.
  if (entries_.size() >= kMaxEntries || text->size() > kMaxTextBytes) return false;
  Entry entry;
  entry.text = *text;
  entry.data = std::make_unique<VMap>();
  // Without render data the entry gets an empty map, not a null pointer.
  if (data != nullptr) entry.data->CopyFrom(*data);
  entries_.emplace(path, std::move(entry));
  return true;
}

bool EditorData::GetText(const std::string& path, std::string* text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return false;
  *text = it->second.text;
  return true;
}

size_t EditorData::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace oryx
