#include "oryxlib/core/live_objects.h"

#include <mutex>
#include <unordered_map>

#include "oryxlib/core/command.h"

namespace oryx {
namespace {

struct Registry {
  std::mutex mu;
  std::unordered_map<const void*, uint32_t> objects;
};

// Never destroyed: objects may unregister during process exit.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void RegisterLiveObject(const void* obj, uint32_t type) {
  if (!obj) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.objects[obj] = type;
}

void UnregisterLiveObject(const void* obj) {
  if (!obj) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.objects.erase(obj);
}

bool IsLiveObject(const void* obj, uint32_t type) {
  if (!obj) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.objects.find(obj);
  return it != r.objects.end() && it->second == type;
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
