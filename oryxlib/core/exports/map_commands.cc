/*
 * Serves the map commands, each of which finds the map behind argument 0 anew and writes its
 * outcome to the result record. Self gives null when no live map stands there, and Find extends
 * that to an absent key, so most commands need a single null test. Macros stamp out the typed
 * setters and getters, which end in Set and Find and so share their rules. Commands that store
 * check their arguments before they touch the map, because Upsert inserts a missing key at once.
 */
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
  // Reached only after every refusal above. With argc 2, a cell and a key but no value, an earlier
  // Upsert would leave an entry behind although the command gives false.
  store(map->Upsert(detail::KeyArg(argc, args, 1)), args[2]);
  SetBoolResult(r, true);
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;
using oryx::VMap;
using oryx::VXValue;

// ---- lifetime ---------------------------------------------------------------

// Create, Clone, Clear, Count, AppendTo and the forms (ToBinary, FromBinary,
// ToBase64, FromBase64, ToJSON, FromJSON, toString) run alike for lists
// and maps.
ORYX_CONTAINER_COMMANDS(map, oryx::VMap)

ORYX_EXPORT void oryx_mapRelease(HostArg*, int32_t argc, HostArg* args) {
  // Passes the cell and not the map, since release also has to set the cell to 0.
  oryx::ReleaseMapHandle(oryx::detail::CellArg(argc, args, 0));
}

// ---- typed families -----------------------------------------------------------

// Storing a copy of a map checks that the argument is not this map itself.
#define ORYX_MAP_SET(Suffix, store)                                                    \
  ORYX_EXPORT void oryx_mapSet##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    oryx::Set(result, argc, args, store, store == oryx::detail::StoreMap);             \
  }
ORYX_TYPED_STORES(ORYX_MAP_SET)
#undef ORYX_MAP_SET

#define ORYX_MAP_GET(Suffix, put, get)                                                  \
  ORYX_EXPORT void oryx_mapGet##Suffix(HostArg* result, int32_t argc, HostArg* args) {  \
    oryx::detail::PutValueNumber(result, oryx::Find(argc, args), &VXValue::get, put);   \
  }
ORYX_TYPED_GETTERS(ORYX_MAP_GET)
#undef ORYX_MAP_GET

// ---- any-type -----------------------------------------------------------------

ORYX_EXPORT void oryx_mapSetter(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  // The type is tested before Upsert, so a refused value adds no key.
  if (!map || argc < 3 || !oryx::IsStorableHostType(args[2].type)) return oryx::SetBoolResult(result, false);
  map->Upsert(oryx::detail::KeyArg(argc, args, 1)).AssignHostArg(args[2]);
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_mapCreateByDatas(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  // An odd argc means the cell plus whole pairs: 5 is two pairs, 4 leaves the last key without a
  // value. An argc of 1 passes too and just empties the map.
  bool ok = map != nullptr && argc % 2 == 1;
  // This pass only checks. With argc 5 it looks at keys 1 and 3 and values 2 and 4, so a bad last
  // pair is found while the old content still stands.
  for (int32_t i = 1; ok && i + 1 < argc; i += 2) {
    ok = args[i].type == oryx::kHostText && oryx::IsStorableHostType(args[i + 1].type);
  }
  if (!ok) return oryx::SetBoolResult(result, false);
  map->Clear();
  // Pairs go in from left to right, so for a repeated key the later value replaces the earlier
  // one.
  for (int32_t i = 1; i + 1 < argc; i += 2) map->Upsert(oryx::ArgText(args[i])).AssignHostArg(args[i + 1]);
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_mapGetter(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::Find(argc, args);
  if (v) v->ToHostResult(result);  // absent: the record stays as passed
}

// ---- reading ------------------------------------------------------------------

ORYX_VALUE_READERS(map, oryx::Self, oryx::Find)

// ---- keys ---------------------------------------------------------------------

ORYX_EXPORT void oryx_mapGetKeys(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  // A dead cell gets a zero-length array, the same as an empty map. The array is sized from Count
  // and the loop below fills one slot per entry, so the map must not change in between.
  void** array = oryx::MakeHostArray(map ? map->Count() : 0);
  if (array && map) {
    auto** slots = static_cast<char**>(oryx::GetHostArrayElements(array));
    size_t i = 0;
    for (const auto& e : *map) slots[i++] = oryx::MakeHostText(e.first);
  }
  oryx::SetPtrResult(result, array);
}

ORYX_EXPORT void oryx_mapExists(HostArg* result, int32_t argc, HostArg* args) {
  // Tests for the entry and not its content: a key that holds an empty value still counts as
  // present.
  oryx::SetBoolResult(result, oryx::Find(argc, args) != nullptr);
}

ORYX_EXPORT void oryx_mapDelete(HostArg* result, int32_t argc, HostArg* args) {
  VMap* map = oryx::Self(argc, args);
  oryx::SetBoolResult(result, map && map->Delete(oryx::detail::KeyArg(argc, args, 1)));
}

// ---- forms --------------------------------------------------------------------

ORYX_EXPORT void oryx_mapConvFromCustomData(HostArg*, int32_t, HostArg*) {}
