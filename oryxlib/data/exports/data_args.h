// What the exported database and object-mapping families share: the
// library type numbers of their objects, reading their object arguments
// (looked up in the live-object registry, so an empty, stale or forged
// cell reads as no object), the module's reference to a pool, and writing
// by-reference text and integer variables.
//
// Ownership: a pool cell holds one reference to a shared pool (handles and
// pages made from it hold their own); a handle or pages cell owns its
// object.
#ifndef ORYX_DATA_EXPORTS_DATA_ARGS_H_
#define ORYX_DATA_EXPORTS_DATA_ARGS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "oryxlib/core/command.h"

namespace oryx {

class ADODBConnection;
class ADODBPages;
class ADODBPool;
class ObjectMappingCenter;
class VList;
struct VXObjectInfo;

namespace data {

// Library type numbers (ADODB数据库连接池, ADODB数据库连接, ADODB数据库分页).
constexpr uint32_t kHostObjAdoPool = 8;
constexpr uint32_t kHostObjAdoConnection = 9;
constexpr uint32_t kHostObjAdoPages = 10;

// A text argument: its GBK text, "" when missing, null or not a text.
std::string TextArg(int32_t argc, const HostArg* args, int32_t i);
// True when argument i is a text argument with a non-null text.
bool HasTextArg(int32_t argc, const HostArg* args, int32_t i);
// An int32 argument; `fallback` when omitted.
int32_t IntArgOr(int32_t argc, const HostArg* args, int32_t i, int32_t fallback);

// The live objects in object arguments; null for none.
std::shared_ptr<ADODBPool> PoolArg(int32_t argc, const HostArg* args, int32_t i);
ADODBConnection* HandleArg(int32_t argc, const HostArg* args, int32_t i);
ADODBPages* PagesArg(int32_t argc, const HostArg* args, int32_t i);
ObjectMappingCenter* CenterArg(int32_t argc, const HostArg* args, int32_t i);

// A new module pool in the cell (a live pool the cell held is released
// first). Returns the pool.
std::shared_ptr<ADODBPool> NewModulePool(HostCell* cell);
// The module's reference to the cell's pool goes (the pool's listed
// connections are closed; handles that still hold it keep it); the cell
// becomes null. Nothing for a cell without a live pool.
void ReleaseModulePool(HostCell* cell);

// Registers a new handle / pages object as live and writes it in a new
// object cell as the result; the object is destroyed when the runtime
// yields no cell. Null writes a null result.
void PutHandleResult(HostArg* r, ADODBConnection* handle);
void PutPagesResult(HostArg* r, ADODBPages* pages);
// Registers the object and stores it in an existing cell.
void StoreHandle(HostCell* cell, ADODBConnection* handle);
// Forgets and destroys a live handle / pages object (null is ignored).
void DeleteHandle(ADODBConnection* handle);
void DeletePages(ADODBPages* pages);
// Release of a handle or pages cell: its live object destroyed, the cell
// null.
void ReleaseHandleCell(int32_t argc, const HostArg* args);
void ReleasePagesCell(int32_t argc, const HostArg* args);

// By-reference arguments (the value is the address of the module's
// variable). The text variable's old text is returned to the runtime and
// replaced by a runtime copy (null for ""); the integer is written. Nothing
// for an omitted argument or a null address.
void StoreTextVariable(int32_t argc, const HostArg* args, int32_t i, const std::string& text);
void StoreIntVariable(int32_t argc, const HostArg* args, int32_t i, int32_t value);

// ---- module records ------------------------------------------------------------

// The address of a module record argument; null unless its data-type word
// is of the user-defined record class.
void* RecordArg(int32_t argc, const HostArg* args, int32_t i);
// The address of a record array variable (by reference); null unless the
// word is of the user-defined record class.
void** RecordArrayVariableArg(int32_t argc, const HostArg* args, int32_t i);

// The model of that name (else table) in the pool's live mapping centre;
// null without either. *center receives the centre.
const VXObjectInfo* PoolModel(const ADODBPool* pool, const std::string& name, const ObjectMappingCenter** center);

// Replaces the module's record array variable (argument i): the old array
// goes back to the runtime (notification 2023 with the argument's word),
// the new one holds one new record per row map, initialised and filled
// from it (a row that is not a map gives an initialised record). Returns
// the number of records.
int32_t StoreRecordArray(const HostArg& arg, const ObjectMappingCenter& center, const VXObjectInfo* model,
                         const VList& rows);

}  // namespace data
}  // namespace oryx

#endif  // ORYX_DATA_EXPORTS_DATA_ARGS_H_
