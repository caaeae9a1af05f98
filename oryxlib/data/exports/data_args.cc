/*
 * Turns the argument slots of exported commands into live objects and writes results back to the
 * module. An object argument is trusted only after the live-object registry confirms its address
 * and type number; a pool must also have an entry in a process-wide map of shared references.
 * Creation registers an object, and release unregisters it before it can be destroyed, so the
 * registry and the cells have to change in that order. Record helpers resolve a model through the
 * pool's mapping centre and then build runtime arrays from row maps.
 */
#include "oryxlib/data/exports/data_args.h"

#include <mutex>
#include <unordered_map>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/data/mapping/object_mapping.h"

namespace oryx::data {
namespace {

// The modules' references to their pools, by address.
struct ModulePools {
  std::mutex mu;
  // One entry is the module's single reference, so erasing it makes the pool unreachable through
  // PoolArg even while query handles keep the object alive.
  std::unordered_map<const ADODBPool*, std::shared_ptr<ADODBPool>> refs;
};

ModulePools& Pools() {
  static ModulePools* pools = new ModulePools;  // lives for the process
  return *pools;
}

}  // namespace

std::string TextArg(int32_t argc, const HostArg* args, int32_t i) {
  if (!HasArg(argc, args, i) || args[i].type != kHostText) return std::string();
  return ArgText(args[i]);
}

// Unlike TextArg, this tells an omitted or null text from an empty one, which lets CreatePool
// leave the database type untouched when none was passed.
bool HasTextArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) && args[i].type == kHostText && args[i].value.ptr != nullptr;
}

// The fallback covers omission only: an explicit 0 or negative number passes through, so callers
// check ranges themselves.
int32_t IntArgOr(int32_t argc, const HostArg* args, int32_t i, int32_t fallback) {
  return HasArg(argc, args, i) ? args[i].value.i32 : fallback;
}

std::shared_ptr<ADODBPool> PoolArg(int32_t argc, const HostArg* args, int32_t i) {
  if (!HasArg(argc, args, i)) return nullptr;
  void* pool = LiveObjectInCell(args[i], kHostObjAdoPool);
  if (!pool) return nullptr;
  ModulePools& pools = Pools();
  // The reference is copied under the lock, so the pool outlives the calling command even if
  // another thread releases it meanwhile. If that release came first, the lookup finds nothing and
  // gives null.
  std::lock_guard<std::mutex> lock(pools.mu);
  auto it = pools.refs.find(static_cast<ADODBPool*>(pool));
  return it == pools.refs.end() ? nullptr : it->second;
}

ADODBConnection* HandleArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? static_cast<ADODBConnection*>(LiveObjectInCell(args[i], kHostObjAdoConnection))
                               : nullptr;
}

ADODBPages* PagesArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? static_cast<ADODBPages*>(LiveObjectInCell(args[i], kHostObjAdoPages)) : nullptr;
}

ObjectMappingCenter* CenterArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? static_cast<ObjectMappingCenter*>(LiveObjectInCell(args[i], kHostObjMappingCenter))
                               : nullptr;
}

std::shared_ptr<ADODBPool> NewModulePool(HostCell* cell) {
  // This may drop the last reference to the old pool, so a caller that copies from it must hold
  // its own reference first, as Clone does.
  ReleaseModulePool(cell);
  auto pool = std::make_shared<ADODBPool>();
  {
    ModulePools& pools = Pools();
    std::lock_guard<std::mutex> lock(pools.mu);
    pools.refs[pool.get()] = pool;
  }
  RegisterLiveObject(pool.get(), kHostObjAdoPool);
  *cell = pool.get();
  return pool;
}

void ReleaseModulePool(HostCell* cell) {
  if (!cell) return;
  void* raw = *cell;
  *cell = nullptr;
  if (!IsLiveObject(raw, kHostObjAdoPool)) return;
  std::shared_ptr<ADODBPool> pool;
  {
    ModulePools& pools = Pools();
    std::lock_guard<std::mutex> lock(pools.mu);
    auto it = pools.refs.find(static_cast<ADODBPool*>(raw));
    if (it == pools.refs.end()) return;
    // Moving the reference out lets CloseAll and a possible destruction run after the lock is
    // dropped. Of two racing releases, only the one that finds the entry goes on.
    pool = std::move(it->second);
    pools.refs.erase(it);
  }
  UnregisterLiveObject(raw);
  pool->CloseAll();
}  // the module's reference goes here

void StoreHandle(HostCell* cell, ADODBConnection* handle) {
  RegisterLiveObject(handle, kHostObjAdoConnection);
  *cell = handle;
}

void PutHandleResult(HostArg* r, ADODBConnection* handle) {
  if (!handle) return SetPtrResult(r, nullptr);
  HostCell* cell = MakeObjectCell(handle);
  if (!cell) {
    delete handle;
    return SetPtrResult(r, nullptr);
  }
  // Registered only once a cell exists, so the failure path above can delete the handle without
  // unregistering it.
  RegisterLiveObject(handle, kHostObjAdoConnection);
  SetPtrResult(r, cell);
}

void PutPagesResult(HostArg* r, ADODBPages* pages) {
  HostCell* cell = MakeObjectCell(pages);
  if (!cell) {
    delete pages;
    return SetPtrResult(r, nullptr);
  }
  if (pages) RegisterLiveObject(pages, kHostObjAdoPages);
  SetPtrResult(r, cell);
}

void DeleteHandle(ADODBConnection* handle) {
  if (!handle) return;
  UnregisterLiveObject(handle);
  delete handle;
}

void DeletePages(ADODBPages* pages) {
  if (!pages) return;
  UnregisterLiveObject(pages);
  delete pages;
}

namespace {

template <typename T>
void ReleaseCell(int32_t argc, const HostArg* args, T* (*find)(int32_t, const HostArg*, int32_t),
                 void (*destroy)(T*)) {
  // Data-type class 3 is required before the value is treated as a cell. A stale cell finds no
  // object, destroys nothing and is still nulled, so releasing twice does no harm.
  if (!HasArg(argc, args, 0) || GetDataTypeClass(args[0].type) != 3 || !ArgCell(args[0])) return;
  destroy(find(argc, args, 0));
  *ArgCell(args[0]) = nullptr;
}

}  // namespace

void ReleaseHandleCell(int32_t argc, const HostArg* args) { ReleaseCell(argc, args, HandleArg, DeleteHandle); }

void ReleasePagesCell(int32_t argc, const HostArg* args) { ReleaseCell(argc, args, PagesArg, DeletePages); }

void* RecordArg(int32_t argc, const HostArg* args, int32_t i) {
  if (!HasArg(argc, args, i) || GetDataTypeClass(args[i].type) != 2) return nullptr;
  return args[i].value.ptr;
}

void** RecordArrayVariableArg(int32_t argc, const HostArg* args, int32_t i) {
  return static_cast<void**>(RecordArg(argc, args, i));
}

const VXObjectInfo* PoolModel(const ADODBPool* pool, const std::string& name, const ObjectMappingCenter** center) {
  *center = pool ? pool->GetMappingCenter() : nullptr;
  return *center ? (*center)->FindModel(name) : nullptr;
}

int32_t StoreRecordArray(const HostArg& arg, const ObjectMappingCenter& center, const VXObjectInfo* model,
                         const VList& rows) {
  auto** variable = static_cast<void**>(arg.value.ptr);
  if (!variable || !model) return 0;
  // The old array goes back first and the variable is nulled, so a failed allocation below leaves
  // null instead of a freed address.
  NotifyHost(kNotifyFreeArray, static_cast<intptr_t>(arg.type), reinterpret_cast<intptr_t>(*variable));
  *variable = nullptr;
  void** array = MakeHostArray(rows.Count());
  if (!array) return 0;
  *variable = array;
  auto* slots = static_cast<void**>(GetHostArrayElements(array));
  int32_t n = 0;
  for (const VXValue& row : rows) {
    void* record = HostAlloc(model->record_size);
    if (record) {
      // Initialising first gives defined contents to fields the row does not fill. With three rows
      // of which the second is not a map, three records result, the second merely initialised, and
      // 3 is returned.
      center.InitRecord(model, record);
      if (const VMap* map = row.GetMapPtr()) center.MapToRecord(model, map, record);
    }
    // A failed record allocation stores null in its slot and still counts, keeping slot numbers
    // equal to row numbers.
    slots[n++] = record;
  }
  return n;
}

void StoreTextVariable(int32_t argc, const HostArg* args, int32_t i, const std::string& text) {
  if (HasArg(argc, args, i)) SetTextVariable(args[i], text);
}

void StoreIntVariable(int32_t argc, const HostArg* args, int32_t i, int32_t value) {
  if (!HasArg(argc, args, i)) return;
  auto* variable = static_cast<int32_t*>(args[i].value.ptr);
  if (variable) *variable = value;
}

}  // namespace oryx::data
