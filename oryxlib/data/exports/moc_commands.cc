// The exported object-mapping family oryx_moc*: a module converts its
// user-defined records to maps and lists and back through its site's
// mapping centre (library type 7, never freed here). The model is named by
// model or table name; a record argument must be of the user-defined record
// class (a record array also carries the array flag), else the command
// does nothing and answers false.
//
//   Creator (cell) / Release (cell)   the cell becomes null
//   Clone (cell, source)              the cell refers to the same centre
//   MapToCustom (centre, model, map, record) -> bool
//   CustomToMap (centre, model, record, map, [use nicknames = true]) -> bool
//     the map is cleared first; nicknames are the model file's columns
//   ListToCustomArray (centre, model, list, record array variable) -> bool
//     every element must be a map; the variable gets one new record each
//   CustomArrayToList (centre, model, record array, list, [use nicknames])
//     -> bool: the list is cleared, then one map per record
#include <cstdint>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/data/exports/ado_commands.h"
#include "oryxlib/data/exports/data_args.h"
#include "oryxlib/data/mapping/object_mapping.h"

using oryx::HostArg;
namespace data = oryx::data;
namespace detail = oryx::detail;

namespace {

constexpr uint32_t kArrayFlag = 0x20000000u;

// The centre of argument 0 and the model named by argument 1; null when
// either is missing.
const oryx::VXObjectInfo* Model(int32_t argc, HostArg* args, const oryx::ObjectMappingCenter** center) {
  *center = data::CenterArg(argc, args, 0);
  return *center ? (*center)->FindModel(data::TextArg(argc, args, 1)) : nullptr;
}

bool NicknameArg(int32_t argc, HostArg* args, int32_t i) { return !oryx::HasArg(argc, args, i) || oryx::ArgBool(args[i]); }

}  // namespace

ORYX_EXPORT void oryx_mocCreator(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::HostCell* cell = detail::CellArg(argc, args, 0)) *cell = nullptr;
}

ORYX_EXPORT void oryx_mocRelease(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::HostCell* cell = detail::CellArg(argc, args, 0)) *cell = nullptr;
}

ORYX_EXPORT void oryx_mocClone(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::HostCell* cell = detail::CellArg(argc, args, 0)) *cell = data::CenterArg(argc, args, 1);
}

ORYX_EXPORT void oryx_mocMapToCustom(HostArg* result, int32_t argc, HostArg* args) {
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = Model(argc, args, &center);
  oryx::VMap* map = detail::MapArg(argc, args, 2);
  void* record = data::RecordArg(argc, args, 3);
  oryx::SetBoolResult(result, model && map && record && center->MapToRecord(model, map, record));
}

ORYX_EXPORT void oryx_mocCustomToMap(HostArg* result, int32_t argc, HostArg* args) {
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = Model(argc, args, &center);
  void* record = data::RecordArg(argc, args, 2);
  oryx::VMap* map = detail::MapArg(argc, args, 3);
  if (!model || !record || !map) return oryx::SetBoolResult(result, false);
  map->Clear();
  oryx::SetBoolResult(result, center->RecordToMapInto(model, record, map, NicknameArg(argc, args, 4)));
}

ORYX_EXPORT void oryx_mocListToCustomArray(HostArg* result, int32_t argc, HostArg* args) {
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = Model(argc, args, &center);
  oryx::VList* list = detail::ListArg(argc, args, 2);
  if (!model || !list || !data::RecordArrayVariableArg(argc, args, 3)) return oryx::SetBoolResult(result, false);
  for (const oryx::VXValue& v : *list) {
    if (v.tag() != oryx::VSTORETYPE_MAP) return oryx::SetBoolResult(result, false);
  }
  data::StoreRecordArray(args[3], *center, model, *list);
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_mocCustomArrayToList(HostArg* result, int32_t argc, HostArg* args) {
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = Model(argc, args, &center);
  oryx::VList* list = detail::ListArg(argc, args, 3);
  if (!model || !list || !data::RecordArg(argc, args, 2) || (args[2].type & kArrayFlag) == 0) {
    return oryx::SetBoolResult(result, false);
  }
  list->Clear();
  int32_t count = 0;
  auto* records = static_cast<void**>(oryx::GetHostArrayElements(args[2].value.ptr, &count));
  for (int32_t i = 0; i < count; ++i) {
    oryx::VMap* map = center->RecordToMap(model, records[i], NicknameArg(argc, args, 4));
    if (!map) map = new oryx::VMap(false);  // a null record keeps its place
    oryx::VXValue v;
    v.Reset(oryx::VSTORETYPE_MAP, map);
    list->Append(v);
  }
  oryx::SetBoolResult(result, true);
}
