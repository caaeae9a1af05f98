// SmallMap: the dictionary's map from a name id to a value.
//
// Up to four entries are kept inline in insertion order and searched
// linearly; a fifth distinct key moves them into an ordered tree map (by
// unsigned 64-bit id) whose nodes come from the arena, and the map never
// returns to the inline form. Inserting a present key changes nothing and
// answers the present entry.
//
// The map and its tree nodes live in an arena and are never destroyed one by
// one (the arena's reset or destruction reclaims them), so `V` must be a
// trivially destructible type. A pointer to a value stays valid until the
// map moves to the tree form (inline values are moved then).
//
// Thread safety: none; the owner guards it.
#ifndef ORYX_TEMPLATE_ENGINE_SMALL_MAP_H_
#define ORYX_TEMPLATE_ENGINE_SMALL_MAP_H_

#include <functional>
#include <map>
#include <new>
#include <type_traits>
#include <utility>

#include "oryxlib/template/engine/arena.h"
#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/template_string.h"

namespace oryx {
namespace tpl {

template <typename V>
class SmallMap {
 public:
  static constexpr int kInlineEntries = 4;
  using FullMap = std::map<TemplateId, V, std::less<TemplateId>, ArenaAllocator<std::pair<const TemplateId, V>>>;

  // `arena` (not owned, not null) supplies the tree map and its nodes.
  explicit SmallMap(UnsafeArena* arena) : count_(0), arena_(arena), full_(nullptr) {
    if (arena_ == nullptr) ArenaAllocatorWithoutArena();
  }

  // The value stored for `id`, null when none.
  V* Find(TemplateId id) {
    if (using_full_map()) {
      auto it = full_->find(id);
      return it == full_->end() ? nullptr : &it->second;
    }
    for (int i = 0; i < count_; ++i) {
      if (entry(i)->key == id) return &entry(i)->value;
    }
    return nullptr;
  }
  const V* Find(TemplateId id) const { return const_cast<SmallMap*>(this)->Find(id); }

  // Inserts (id, value) when `id` is new; answers the entry for `id` either
  // way and tells through `*inserted` (may be null) whether it was new.
  V* Insert(TemplateId id, const V& value, bool* inserted = nullptr) {
    V* present = Find(id);
    if (inserted != nullptr) *inserted = present == nullptr;
    if (present != nullptr) return present;
    if (!using_full_map() && count_ < kInlineEntries) {
      Entry* e = new (&storage_[count_ * sizeof(Entry)]) Entry{id, value};
      ++count_;
      return &e->value;
    }
    if (!using_full_map()) MoveToFullMap();
    return &full_->emplace(id, value).first->second;
  }

  // Calls f(id, value) for every entry: inline entries in insertion order,
  // tree entries in id order.
  template <typename F>
  void ForEach(F f) const {
    if (using_full_map()) {
      for (const auto& entry : *full_) f(entry.first, entry.second);
      return;
    }
    for (int i = 0; i < count_; ++i) f(entry(i)->key, entry(i)->value);
  }

  bool empty() const { return using_full_map() ? full_->empty() : count_ == 0; }
  size_t size() const { return using_full_map() ? full_->size() : static_cast<size_t>(count_); }
  // The count is -1 once the tree map is in use.
  bool using_full_map() const { return count_ == -1; }

 private:
  static_assert(std::is_trivially_destructible<V>::value, "arena-held values are never destroyed");
  struct Entry {
    TemplateId key;
    V value;
  };

  Entry* entry(int i) { return std::launder(reinterpret_cast<Entry*>(&storage_[i * sizeof(Entry)])); }
  const Entry* entry(int i) const {
    return std::launder(reinterpret_cast<const Entry*>(&storage_[i * sizeof(Entry)]));
  }

  void MoveToFullMap() {
    void* where = arena_->AllocAligned(sizeof(FullMap), 8);
    FullMap* full = new (where) FullMap(ArenaAllocator<std::pair<const TemplateId, V>>(arena_));
    for (int i = 0; i < count_; ++i) full->emplace(entry(i)->key, entry(i)->value);
    full_ = full;
    count_ = -1;
    if (!using_full_map()) CheckFailed("using_full_map()");
  }

  int count_;
  UnsafeArena* arena_;
  // Inline entries, constructed in place (V need not be default-constructible).
  alignas(Entry) unsigned char storage_[kInlineEntries * sizeof(Entry)];
  FullMap* full_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_SMALL_MAP_H_
