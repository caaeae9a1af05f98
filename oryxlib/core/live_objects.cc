#include "oryxlib/core/live_objects.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "oryxlib/core/command.h"

namespace oryx {
namespace {

// Shards by address, so that threads making and freeing objects at the
// same time rarely wait on one another: a query's result registers every
// row map, so eight threads reading results make and free millions of
// objects a second. Each shard is an open-addressing table (linear
// probing, deletion by shifting back), so registering costs no allocation
// once the table has grown.
constexpr size_t kShardBits = 7;
constexpr size_t kShards = size_t{1} << kShardBits;

uint64_t Mix(const void* obj) {
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj)) >> 4) * 0x9E3779B97F4A7C15ull;
}

struct alignas(64) Shard {
  struct Slot {
    const void* obj = nullptr;
    uint32_t type = 0;
  };
  std::mutex mu;
  std::vector<Slot> slots = std::vector<Slot>(16);
  size_t used = 0;

  size_t Home(const void* obj) const { return static_cast<size_t>(Mix(obj)) & (slots.size() - 1); }
  size_t Find(const void* obj) const {
    for (size_t i = Home(obj);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i].obj == obj || slots[i].obj == nullptr) return i;
    }
  }
  void Insert(const void* obj, uint32_t type) {
    if ((used + 1) * 2 > slots.size()) Grow();
    Slot& s = slots[Find(obj)];
    if (s.obj == nullptr) ++used;
    s.obj = obj;
    s.type = type;
  }
  void Grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    used = 0;
    for (const Slot& s : old) {
      if (s.obj != nullptr) Insert(s.obj, s.type);
    }
  }
  void Erase(const void* obj) {
    size_t i = Find(obj);
    if (slots[i].obj == nullptr) return;
    --used;
    // Shift back the entries after it that would no longer be found.
    const size_t mask = slots.size() - 1;
    for (size_t j = (i + 1) & mask; slots[j].obj != nullptr; j = (j + 1) & mask) {
      const size_t home = Home(slots[j].obj);
      // Entry j may move into i when its home is not in (i, j].
      if (((j - home) & mask) >= ((j - i) & mask)) {
        slots[i] = slots[j];
        i = j;
      }
    }
    slots[i] = Slot{};
  }
};

struct Registry {
  Shard shards[kShards];
};

// Never destroyed: objects may unregister during process exit.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

Shard& ShardOf(const void* obj) { return TheRegistry().shards[Mix(obj) >> (64 - kShardBits)]; }

}  // namespace

void RegisterLiveObject(const void* obj, uint32_t type) {
  if (!obj) return;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  s.Insert(obj, type);
}

void UnregisterLiveObject(const void* obj) {
  if (!obj) return;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  s.Erase(obj);
}

bool IsLiveObject(const void* obj, uint32_t type) {
  if (!obj) return false;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  const Shard::Slot& slot = s.slots[s.Find(obj)];
  return slot.obj == obj && slot.type == type;
}

bool WithLiveObject(const void* obj, uint32_t type, void (*fn)(void* context), void* context) {
  if (!obj) return false;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  const Shard::Slot& slot = s.slots[s.Find(obj)];
  if (slot.obj != obj || slot.type != type) return false;
  fn(context);
  return true;
}

void* LiveObjectInCell(const HostArg& arg, uint32_t type) {
  // Only a library-object record holds a cell: the value of any other
  // record (a number, a text) is never read as one.
  if (GetDataTypeClass(arg.type) != 3) return nullptr;
  auto* cell = static_cast<HostCell*>(arg.value.ptr);
  if (!cell) return nullptr;
  void* obj = *cell;
  return IsLiveObject(obj, type) ? obj : nullptr;
}

}  // namespace oryx
