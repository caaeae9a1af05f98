// The exported cache family oryx_Cache*: a module's cache handle is an
// object cell holding a VCacheProxy (library type 12). Handles are looked
// up in the live-object registry, so an empty, stale or forged cell acts as
// a handle without a cache: every operation answers false, 0 or empty, and
// the object results are new empty containers.
//
// Argument 0 is the handle's cell (oryx_CacheClone: the destination cell,
// then the source handle). Keys are text arguments; an argument that is
// missing or not a text reads as the empty key.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/data/cache/cache_proxy.h"

namespace oryx {
namespace {

// Library type number of the cache handle (通用缓存对象).
constexpr uint32_t kHostObjCache = 12;
constexpr int64_t kBytesPerMegabyte = 1048576;

VCacheProxy* ProxyArg(int32_t argc, const HostArg* args, int32_t i) {
  if (!HasArg(argc, args, i)) return nullptr;
  return static_cast<VCacheProxy*>(LiveObjectInCell(args[i], kHostObjCache));
}

VCacheProxy* Self(int32_t argc, const HostArg* args) { return ProxyArg(argc, args, 0); }

// A text argument's bytes; "" when missing, null or not a text.
const char* TextArg(int32_t argc, const HostArg* args, int32_t i) {
  if (!HasArg(argc, args, i) || args[i].type != kHostText) return "";
  return ArgText(args[i]);
}

int32_t IntArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? args[i].value.i32 : 0;
}

bool BoolArg(int32_t argc, const HostArg* args, int32_t i) { return HasArg(argc, args, i) && ArgBool(args[i]); }

// |delta| as a step; the magnitude of the smallest int32 is clamped so
// that an increment always adds and a decrement always subtracts.
int32_t Magnitude(int32_t delta) {
  if (delta == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
  return delta < 0 ? -delta : delta;
}

// Megabytes to the 32-bit byte limit, computed in 64 bits and clamped to
// 0 .. 4294967295.
uint32_t MegabytesToLimit(int32_t megabytes) {
  int64_t bytes = static_cast<int64_t>(megabytes) * kBytesPerMegabyte;
  if (bytes < 0) return 0;
  if (bytes > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(bytes);
}

void DeleteProxy(VCacheProxy* proxy) {
  if (!proxy) return;
  UnregisterLiveObject(proxy);
  delete proxy;
}

// Stores a new, registered proxy in the cell, destroying a live proxy the
// cell held before.
VCacheProxy* StoreNewProxy(HostCell* cell) {
  if (IsLiveObject(*cell, kHostObjCache)) DeleteProxy(static_cast<VCacheProxy*>(*cell));
  auto* proxy = new VCacheProxy;
  RegisterLiveObject(proxy, kHostObjCache);
  *cell = proxy;
  return proxy;
}

template <typename Container>
void PutContainerResult(HostArg* result, Container* c) {
  HostCell* cell = MakeObjectCell(c);
  if (!cell) {
    c->Clear();
    delete c;
  }
  SetPtrResult(result, cell);
}

// The keys of arguments 1 .. argc-1: empty texts and non-text arguments
// are skipped.
std::vector<std::string> KeysFrom(int32_t argc, const HostArg* args) {
  std::vector<std::string> keys;
  for (int32_t i = 1; i < argc; ++i) {
    const char* key = TextArg(argc, args, i);
    if (*key) keys.emplace_back(key);
  }
  return keys;
}

// A new container read from the binary form stored under the key of
// argument 1; empty when the key is missing. A form error leaves the
// values read before it.
template <typename Container>
void GetContainer(HostArg* result, int32_t argc, const HostArg* args) {
  auto* container = new Container(false);
  VCacheProxy* proxy = Self(argc, args);
  std::string value;
  if (proxy && proxy->Get(TextArg(argc, args, 1), &value)) container->FromBinaryString(value);
  PutContainerResult(result, container);
}

// Stores the binary form of the container of library type `type` in
// argument 2 under the key of argument 1 (expire: argument 3). Without such
// a container (omitted, empty cell, another type) nothing is stored.
template <typename Container>
bool SetContainer(int32_t argc, const HostArg* args, uint32_t type) {
  VCacheProxy* proxy = Self(argc, args);
  auto* container = HasArg(argc, args, 2) ? static_cast<Container*>(LiveObjectInCell(args[2], type)) : nullptr;
  return proxy && container && proxy->SetText(TextArg(argc, args, 1), container->ToBinaryString(), IntArg(argc, args, 3));
}

VMap* MultiGet(int32_t argc, const HostArg* args, bool* found) {
  auto* map = new VMap(false);
  *found = false;
  VCacheProxy* proxy = Self(argc, args);
  std::vector<std::string> keys = KeysFrom(argc, args);
  if (proxy && !keys.empty()) *found = proxy->GetMulti(keys, map);
  return map;
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;

ORYX_EXPORT void oryx_CacheCreator(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  oryx::StoreNewProxy(oryx::ArgCell(args[0]));
}

ORYX_EXPORT void oryx_CacheRelease(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  oryx::DeleteProxy(oryx::Self(argc, args));
  *oryx::ArgCell(args[0]) = nullptr;
}

ORYX_EXPORT void oryx_CacheClone(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  // Read the source's record first: the source may be the proxy that the
  // destination cell held, which the new proxy replaces.
  oryx::VCacheProxy* source = oryx::ProxyArg(argc, args, 1);
  std::string record = source ? source->creation_record() : std::string();
  oryx::VCacheProxy* proxy = oryx::StoreNewProxy(oryx::ArgCell(args[0]));
  if (!record.empty()) proxy->CreateFromRecord(record);
}

ORYX_EXPORT void oryx_CacheCreateLocal(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  bool ok = proxy && proxy->CreateLocal(oryx::IntArg(argc, args, 1), oryx::MegabytesToLimit(oryx::IntArg(argc, args, 2)));
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_CacheCreateMemcached(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  std::string error;
  bool ok = proxy && proxy->CreateMemcached(oryx::TextArg(argc, args, 1), &error, oryx::IntArg(argc, args, 2),
                                            oryx::IntArg(argc, args, 3), oryx::IntArg(argc, args, 4),
                                            oryx::BoolArg(argc, args, 5));
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_CacheGet(HostArg* result, int32_t argc, HostArg* args) {
  oryx::FreeResultBlock(result);
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  std::string value;
  if (proxy && proxy->Get(oryx::TextArg(argc, args, 1), &value)) {
    oryx::SetPtrResult(result, oryx::MakeHostBytes(value.data(), static_cast<int64_t>(value.size())));
  }
}

ORYX_EXPORT void oryx_CacheGetText(HostArg* result, int32_t argc, HostArg* args) {
  oryx::FreeResultBlock(result);
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  std::string value;
  // MakeHostText copies up to the first NUL byte.
  if (proxy && proxy->Get(oryx::TextArg(argc, args, 1), &value)) oryx::SetPtrResult(result, oryx::MakeHostText(value));
}

ORYX_EXPORT void oryx_CacheGetList(HostArg* result, int32_t argc, HostArg* args) {
  oryx::GetContainer<oryx::VList>(result, argc, args);
}

ORYX_EXPORT void oryx_CacheGetMap(HostArg* result, int32_t argc, HostArg* args) {
  oryx::GetContainer<oryx::VMap>(result, argc, args);
}

ORYX_EXPORT void oryx_CacheGetMulti(HostArg* result, int32_t argc, HostArg* args) {
  bool found = false;
  oryx::PutContainerResult(result, oryx::MultiGet(argc, args, &found));
}

ORYX_EXPORT void oryx_CacheGetMultiText(HostArg* result, int32_t argc, HostArg* args) {
  bool found = false;
  oryx::VMap* map = oryx::MultiGet(argc, args, &found);
  if (found) {
    for (auto& entry : *map) {
      oryx::VXValue& v = entry.second;
      std::string bytes(reinterpret_cast<const char*>(v.GetBinaryData()), v.GetBinaryData() ? v.GetBinarySize() : 0);
      v.SetStdString(bytes);  // up to the first NUL byte
    }
  }
  oryx::PutContainerResult(result, map);
}

ORYX_EXPORT void oryx_CacheSet(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  int32_t length = 0;
  const unsigned char* data = nullptr;
  if (oryx::HasArg(argc, args, 2) && args[2].type == oryx::kHostBytes) data = oryx::ArgBytes(args[2], &length);
  bool ok = proxy && proxy->Set(oryx::TextArg(argc, args, 1), data, length, oryx::IntArg(argc, args, 3));
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_CacheSetText(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  bool ok = proxy && proxy->SetText(oryx::TextArg(argc, args, 1), oryx::TextArg(argc, args, 2), oryx::IntArg(argc, args, 3));
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_CacheSetList(HostArg* result, int32_t argc, HostArg* args) {
  oryx::SetBoolResult(result, oryx::SetContainer<oryx::VList>(argc, args, oryx::kHostObjList));
}

ORYX_EXPORT void oryx_CacheSetMap(HostArg* result, int32_t argc, HostArg* args) {
  oryx::SetBoolResult(result, oryx::SetContainer<oryx::VMap>(argc, args, oryx::kHostObjMap));
}

ORYX_EXPORT void oryx_CacheExists(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  oryx::SetBoolResult(result, proxy && proxy->Exists(oryx::TextArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_CacheDelete(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  oryx::SetBoolResult(result, proxy && proxy->Delete(oryx::TextArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_CacheClear(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  oryx::SetBoolResult(result, proxy && proxy->Clear());
}

ORYX_EXPORT void oryx_CacheIncr(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  int32_t step = oryx::Magnitude(oryx::IntArg(argc, args, 2));
  oryx::SetLongResult(result, proxy ? proxy->Incr(oryx::TextArg(argc, args, 1), step, oryx::IntArg(argc, args, 3)) : 0);
}

ORYX_EXPORT void oryx_CacheDecr(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  int32_t step = oryx::Magnitude(oryx::IntArg(argc, args, 2));
  oryx::SetLongResult(result, proxy ? proxy->Decr(oryx::TextArg(argc, args, 1), step, oryx::IntArg(argc, args, 3)) : 0);
}

ORYX_EXPORT void oryx_CacheSetExpire(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VCacheProxy* proxy = oryx::Self(argc, args);
  oryx::SetBoolResult(result, proxy && proxy->SetExpire(oryx::TextArg(argc, args, 1), oryx::IntArg(argc, args, 2)));
}
