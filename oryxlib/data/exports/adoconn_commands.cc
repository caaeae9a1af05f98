// The exported query-handle family oryx_adoconn*: a module's handle is an
// object cell holding an ADODBConnection (library type 9), made by
// oryx_adopoolGetConn or Clone. An empty, stale or forged handle gives
// false, 0, a new empty container or a null object and does nothing else.
//
//   GetError (handle, [text variable]) -> bool   true when an error text is
//     kept; the variable, when given, receives it ("连接对象为空" for an
//     empty handle)
//   Execute (handle, SQL, [parameter map], [affected rows variable]) -> bool
//   Query (handle, SQL, [parameter map], max rows, [column list]) -> VList
//   QueryFirst (handle, SQL, [parameter map]) -> VMap (the first row)
//   QueryToPages (handle, SQL, [parameter map], [page size], [count SQL])
//     -> ADODBPages (null without SQL or connection)
//   BeginTransation / CommitTransation / RollbackTransation (handle) -> bool
//   ForceRefresh (handle)
// Records of the pool's mapping centre (model by name, else table; the
// record argument of the user-defined record class, by address):
//   SaveObject (handle, model, record) -> bool   true when the saved ID is
//     above 0; a new record receives its ID
//   QueryFirstToUserData (handle, SQL, [map], model, record) -> bool
//   QueryToUserData (handle, SQL, [map], max rows, model, record array
//     variable) -> int32 records
// Request values reach SQL only through parameter maps: «@name» markers.
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/data/exports/ado_commands.h"
#include "oryxlib/data/exports/data_args.h"
#include "oryxlib/data/mapping/object_mapping.h"

using oryx::HostArg;
namespace data = oryx::data;
namespace detail = oryx::detail;

namespace {

const char kEmptyHandleText[] = "\xC1\xAC\xBD\xD3\xB6\xD4\xCF\xF3\xCE\xAA\xBF\xD5";  // 连接对象为空

oryx::ADODBConnection* Self(int32_t argc, HostArg* args) { return data::HandleArg(argc, args, 0); }

// The first row map of the query, moved out of its list; a new empty map
// when there is none.
oryx::VMap* FirstRow(oryx::VList* rows) {
  oryx::VMap* first = nullptr;
  if (rows && rows->Count() > 0 && (*rows)[0].tag() == oryx::VSTORETYPE_MAP) {
    first = static_cast<oryx::VMap*>((*rows)[0].GetObjectPtr());
    (*rows)[0].Reset(oryx::VSTORETYPE_NULL);
  }
  if (rows) {
    rows->Clear();
    delete rows;
  }
  return first ? first : new oryx::VMap(false);
}

// The model of the handle's pool's mapping centre named by argument i.
const oryx::VXObjectInfo* HandleModel(oryx::ADODBConnection* handle, int32_t argc, HostArg* args, int32_t i,
                                      const oryx::ObjectMappingCenter** center) {
  *center = nullptr;
  if (!handle) return nullptr;
  return data::PoolModel(handle->GetPool(), data::TextArg(argc, args, i), center);
}

// Clears and destroys a result list.
void Drop(oryx::VList* rows) {
  if (!rows) return;
  rows->Clear();
  delete rows;
}

}  // namespace

ORYX_EXPORT void oryx_adoconnCreator(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::HostCell* cell = detail::CellArg(argc, args, 0)) *cell = nullptr;
}

ORYX_EXPORT void oryx_adoconnClone(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = detail::CellArg(argc, args, 0);
  if (!cell) return;
  oryx::ADODBConnection* source = data::HandleArg(argc, args, 1);
  if (!source) {
    *cell = nullptr;
    return;
  }
  data::StoreHandle(cell, new oryx::ADODBConnection(source->SharedPool()));
}

ORYX_EXPORT void oryx_adoconnRelease(HostArg*, int32_t argc, HostArg* args) { data::ReleaseHandleCell(argc, args); }

ORYX_EXPORT void oryx_adoconnGetError(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  if (!handle) {
    data::StoreTextVariable(argc, args, 1, kEmptyHandleText);
    return oryx::SetBoolResult(result, false);
  }
  const std::string error = handle->GetError();
  if (!error.empty()) data::StoreTextVariable(argc, args, 1, error);
  oryx::SetBoolResult(result, !error.empty());
}

ORYX_EXPORT void oryx_adoconnExecute(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const std::string sql = data::TextArg(argc, args, 1);
  if (!handle || sql.empty()) return oryx::SetBoolResult(result, false);
  int32_t affected = 0;
  const bool ok = handle->Execute(sql, detail::MapArg(argc, args, 2), &affected);
  if (ok) data::StoreIntVariable(argc, args, 3, affected);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_adoconnQuery(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const std::string sql = data::TextArg(argc, args, 1);
  oryx::VList* rows = nullptr;
  if (handle && !sql.empty()) {
    rows = handle->Query(sql, data::IntArgOr(argc, args, 3, 0), detail::MapArg(argc, args, 2),
                         detail::ListArg(argc, args, 4));
  }
  detail::PutListResult(result, rows ? rows : new oryx::VList(false));
}

ORYX_EXPORT void oryx_adoconnQueryFirst(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const std::string sql = data::TextArg(argc, args, 1);
  oryx::VList* rows = nullptr;
  if (handle && !sql.empty()) rows = handle->Query(sql, 1, detail::MapArg(argc, args, 2), nullptr);
  detail::PutMapResult(result, FirstRow(rows));
}

ORYX_EXPORT void oryx_adoconnQueryToPages(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const std::string sql = data::TextArg(argc, args, 1);
  oryx::ADODBPages* pages = nullptr;
  if (handle && !sql.empty()) {
    int32_t page_size = data::IntArgOr(argc, args, 3, oryx::kDefaultPageSize);
    if (page_size < 1) page_size = oryx::kDefaultPageSize;
    pages = handle->QueryToPages(sql, page_size, data::TextArg(argc, args, 4), detail::MapArg(argc, args, 2));
  }
  data::PutPagesResult(result, pages);
}

ORYX_EXPORT void oryx_adoconnBeginTransation(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  oryx::SetBoolResult(result, handle && handle->BeginTransaction());
}

ORYX_EXPORT void oryx_adoconnCommitTransation(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  oryx::SetBoolResult(result, handle && handle->CommitTransaction());
}

ORYX_EXPORT void oryx_adoconnRollbackTransation(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  oryx::SetBoolResult(result, handle && handle->RollbackTransaction());
}

ORYX_EXPORT void oryx_adoconnForceRefresh(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::ADODBConnection* handle = Self(argc, args)) handle->ForceRefresh();
}

ORYX_EXPORT void oryx_adoconnSaveObject(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = HandleModel(handle, argc, args, 1, &center);
  void* record = data::RecordArg(argc, args, 2);
  if (!model || !record) return oryx::SetBoolResult(result, false);
  oryx::VMap* map = center->RecordToMap(model, record, true);
  if (!map) return oryx::SetBoolResult(result, false);
  const int64_t id = handle->SaveObject(model, map);
  if (id > 0) center->MapToRecord(model, map, record);
  map->Clear();
  delete map;
  oryx::SetBoolResult(result, id > 0);
}

ORYX_EXPORT void oryx_adoconnQueryFirstToUserData(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = HandleModel(handle, argc, args, 3, &center);
  void* record = data::RecordArg(argc, args, 4);
  const std::string sql = data::TextArg(argc, args, 1);
  if (!model || !record || sql.empty()) return oryx::SetBoolResult(result, false);
  oryx::VList* rows = handle->Query(sql, 1, detail::MapArg(argc, args, 2), nullptr);
  bool ok = false;
  if (rows && rows->Count() > 0 && (*rows)[0].GetMapPtr()) ok = center->MapToRecord(model, (*rows)[0].GetMapPtr(), record);
  Drop(rows);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_adoconnQueryToUserData(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBConnection* handle = Self(argc, args);
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model = HandleModel(handle, argc, args, 4, &center);
  const std::string sql = data::TextArg(argc, args, 1);
  if (!model || !data::RecordArrayVariableArg(argc, args, 5) || sql.empty()) return oryx::SetIntResult(result, 0);
  oryx::VList* rows = handle->Query(sql, data::IntArgOr(argc, args, 3, 0), detail::MapArg(argc, args, 2), nullptr);
  const int32_t n = rows ? data::StoreRecordArray(args[5], *center, model, *rows) : 0;
  Drop(rows);
  oryx::SetIntResult(result, n);
}
