#include "oryxlib/core/exports/map_commands.h"

#include <cstring>

#include "oryxlib/core/exports/container_args.h"

namespace oryx {
namespace {

using detail::MapArg;
using detail::StoreFn;

VMap* Self(int32_t argc, HostArg* args) { return MapArg(argc, args, 0); }

// The value under the key in argument 1, or null.
VXValue* Find(int32_t argc, HostArg* args) {
  VMap* map = Self(argc, args);
  return map ? map->Find(detail::KeyArg(argc, args, 1)) : nullptr;
}

void Set(HostArg* r, int32_t argc, HostArg* args, StoreFn store, bool check_self) {
  VMap* map = Self(argc, args);
  if (!map || argc < 3 || (check_self && detail::IsSelf(args[2], map))) {
    SetBoolResult(r, false);
    return;
  }
  store(map->Upsert(detail::KeyArg(argc, args, 1)), args[2]);
  SetBoolResult(r, true);
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;
using oryx::VMap;
using oryx::VXValue;

// ---- lifetime ---------------------------------------------------------------

ORYX_EXPORT void oryx_mapCreate(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  *oryx::ArgCell(args[0]) = new VMap(false);
}

ORYX_EXPORT void oryx_mapRelease(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1) return;
  oryx::ReleaseMapHandle(oryx::ArgCell(args[0]));
}

ORYX_EXPORT void oryx_mapClone(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  auto* copy = new VMap(false);
  if (VMap* src = oryx::detail::MapArg(argc, args, 1)) copy->CopyFrom(*src);
  *oryx::ArgCell(args[0]) = copy;
}

ORYX_EXPORT void oryx_mapClear(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  if (map) map->Clear();
  oryx::SetBoolResult(result, map != nullptr);
}

ORYX_EXPORT void oryx_mapCount(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  oryx::SetIntResult(result, map ? map->Count() : 0);
}

// ---- typed families -----------------------------------------------------------

#define ORYX_MAP_SET(Suffix, store, self)                                              \
  ORYX_EXPORT void oryx_mapSet##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    oryx::Set(result, argc, args, store, self);                                        \
  }

ORYX_MAP_SET(Bin, oryx::detail::StoreBin, false)
ORYX_MAP_SET(Bool, oryx::detail::StoreBool, false)
ORYX_MAP_SET(Date, oryx::detail::StoreDate, false)
ORYX_MAP_SET(Double, oryx::detail::StoreDouble, false)
ORYX_MAP_SET(Float, oryx::detail::StoreFloat, false)
ORYX_MAP_SET(Int, oryx::detail::StoreInt, false)
ORYX_MAP_SET(List, oryx::detail::StoreList, false)
ORYX_MAP_SET(Long, oryx::detail::StoreLong, false)
ORYX_MAP_SET(Map, oryx::detail::StoreMap, true)
ORYX_MAP_SET(String, oryx::detail::StoreString, false)
#undef ORYX_MAP_SET

#define ORYX_MAP_GET(Suffix, put, get)                                                 \
  ORYX_EXPORT void oryx_mapGet##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    const VXValue* v = oryx::Find(argc, args);                                         \
    oryx::put(result, v ? v->get() : 0);                                               \
  }

ORYX_MAP_GET(Bool, SetBoolResult, GetBool)
ORYX_MAP_GET(Date, SetDoubleResult, GetDate)
ORYX_MAP_GET(Double, SetDoubleResult, GetDouble)
ORYX_MAP_GET(Float, SetFloatResult, GetFloat)
ORYX_MAP_GET(Int, SetIntResult, GetInt)
ORYX_MAP_GET(Long, SetLongResult, GetLong)
#undef ORYX_MAP_GET

// ---- any-type -----------------------------------------------------------------

ORYX_EXPORT void oryx_mapSetter(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  if (!map || argc < 3 || !oryx::IsStorableHostType(args[2].type)) return oryx::SetBoolResult(result, false);
  map->Upsert(oryx::detail::KeyArg(argc, args, 1)).AssignHostArg(args[2]);
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_mapGetter(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::Find(argc, args);
  if (v) v->ToHostResult(result);  // absent: the record stays as passed
}

// ---- reading ------------------------------------------------------------------

ORYX_EXPORT void oryx_mapGetString(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::Find(argc, args);
  oryx::SetPtrResult(result, v ? v->ToHostText() : nullptr);
}

ORYX_EXPORT void oryx_mapGetBin(HostArg* result, int32_t argc, HostArg* args) {
  oryx::FreeResultBlock(result);
  const VXValue* v = oryx::Find(argc, args);
  oryx::SetPtrResult(result, v ? v->GetBinAsHostBytes() : nullptr);
}

ORYX_EXPORT void oryx_mapGetList(HostArg* result, int32_t argc, HostArg* args) {
  if (!oryx::Self(argc, args)) return oryx::SetPtrResult(result, nullptr);
  const VXValue* v = oryx::Find(argc, args);
  oryx::detail::PutListResult(result, v ? v->GetListCopy() : new oryx::VList(false));
}

ORYX_EXPORT void oryx_mapGetMap(HostArg* result, int32_t argc, HostArg* args) {
  if (!oryx::Self(argc, args)) return oryx::SetPtrResult(result, nullptr);
  const VXValue* v = oryx::Find(argc, args);
  oryx::detail::PutMapResult(result, v ? v->GetMapCopy() : new VMap(false));
}

ORYX_EXPORT void oryx_mapGetType(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::Find(argc, args);
  oryx::SetIntResult(result, v ? v->tag() : 0);
}

// ---- keys ---------------------------------------------------------------------

ORYX_EXPORT void oryx_mapGetKeys(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  void** array = oryx::MakeHostArray(map ? map->Count() : 0);
  if (array && map) {
    auto** slots = static_cast<char**>(oryx::GetHostArrayElements(array));
    size_t i = 0;
    for (const auto& e : *map) slots[i++] = oryx::MakeHostText(e.first);
  }
  oryx::SetPtrResult(result, array);
}

ORYX_EXPORT void oryx_mapExists(HostArg* result, int32_t argc, HostArg* args) {
  oryx::SetBoolResult(result, oryx::Find(argc, args) != nullptr);
}

ORYX_EXPORT void oryx_mapDelete(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  oryx::SetBoolResult(result, map && map->Delete(oryx::detail::KeyArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_mapAppendTo(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  VMap* target = oryx::detail::MapArg(argc, args, 1);
  if (!map) return oryx::SetBoolResult(result, false);
  if (map->Empty()) return oryx::SetBoolResult(result, true);
  if (!target || target == map) return oryx::SetBoolResult(result, false);
  target->Merge(*map);
  oryx::SetBoolResult(result, true);
}

// ---- forms --------------------------------------------------------------------

ORYX_EXPORT void oryx_mapToBinary(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  oryx::detail::PutBytesResult(result, map ? map->ToBinaryString() : std::string());
}

ORYX_EXPORT void oryx_mapFromBinary(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  std::string bytes;
  bool ok = map && oryx::detail::BytesArg(argc, args, 1, &bytes) && map->FromBinaryString(bytes);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_mapToBase64(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  if (!map) return oryx::detail::PutTextResult(result, std::string());
  oryx::detail::PutBase64Result(result, map->ToBinaryString());
}

ORYX_EXPORT void oryx_mapFromBase64(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  std::string bytes;
  bool ok = map && oryx::detail::Base64Arg(argc, args, 1, &bytes) && map->FromBinaryString(bytes);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_mapToJSON(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  bool styled = oryx::HasArg(argc, args, 1) && oryx::ArgBool(args[1]);
  oryx::detail::PutTextResult(result, map ? map->ToJSON(styled) : std::string());
}

ORYX_EXPORT void oryx_mapFromJSON(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  std::string text = oryx::detail::KeyArg(argc, args, 1);
  oryx::SetBoolResult(result, map && !text.empty() && map->FromJSON(text));
}

ORYX_EXPORT void oryx_maptoString(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  oryx::detail::PutTextResult(result, map ? map->ToString(0) : std::string());
}

ORYX_EXPORT void oryx_mapConvFromCustomData(HostArg*, int32_t, HostArg*) {}
