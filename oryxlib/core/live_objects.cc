#include "oryxlib/core/live_objects.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "oryxlib/core/command.h"

namespace oryx {
namespace {

// Shards by address, so that threads making and freeing requests at the
// same time rarely wait on one another.
constexpr size_t kShards = 16;

struct Shard {
  std::mutex mu;
  std::unordered_map<const void*, uint32_t> objects;
};

struct Registry {
  Shard shards[kShards];
};

// Never destroyed: objects may unregister during process exit.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

Shard& ShardOf(const void* obj) {
  const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj));
  return TheRegistry().shards[((a >> 4) * 0x9E3779B97F4A7C15ull) >> 60];
}

}  // namespace

void RegisterLiveObject(const void* obj, uint32_t type) {
  if (!obj) return;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  s.objects[obj] = type;
}

void UnregisterLiveObject(const void* obj) {
  if (!obj) return;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  s.objects.erase(obj);
}

bool IsLiveObject(const void* obj, uint32_t type) {
  if (!obj) return false;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.objects.find(obj);
  return it != s.objects.end() && it->second == type;
}

bool WithLiveObject(const void* obj, uint32_t type, void (*fn)(void* context), void* context) {
  if (!obj) return false;
  Shard& s = ShardOf(obj);
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.objects.find(obj);
  if (it == s.objects.end() || it->second != type) return false;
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
