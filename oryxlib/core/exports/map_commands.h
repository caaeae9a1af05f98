// The exported map family: 41 commands through which modules create and
// use maps (library type 4). Argument 0 is the map's object cell (for
// Create the cell to fill; for Clone the cell to fill, then the source).
// Keys are text arguments compared byte for byte; a null key is "".
// Typed suffixes as in the list family.
//
// An empty, stale or forged cell acts as the null object: false, 0, a null
// result and no effect. Commands marked "frees" first return a block
// standing in the result record to the runtime. Not thread-safe per map.
#ifndef ORYX_CORE_EXPORTS_MAP_COMMANDS_H_
#define ORYX_CORE_EXPORTS_MAP_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_MAP_COMMAND(name) ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Lifetime, as in the list family; Release does not free a shared map.
ORYX_MAP_COMMAND(oryx_mapCreate);
ORYX_MAP_COMMAND(oryx_mapRelease);
ORYX_MAP_COMMAND(oryx_mapClone);
ORYX_MAP_COMMAND(oryx_mapClear);
ORYX_MAP_COMMAND(oryx_mapCount);

// Set(key, value) -> true, inserting the key when absent. SetMap: false,
// nothing changed, when the value is the map itself. Setter: false and
// nothing changed for a type a value cannot hold.
ORYX_MAP_COMMAND(oryx_mapSetBin);
ORYX_MAP_COMMAND(oryx_mapSetBool);
ORYX_MAP_COMMAND(oryx_mapSetDate);
ORYX_MAP_COMMAND(oryx_mapSetDouble);
ORYX_MAP_COMMAND(oryx_mapSetFloat);
ORYX_MAP_COMMAND(oryx_mapSetInt);
ORYX_MAP_COMMAND(oryx_mapSetList);
ORYX_MAP_COMMAND(oryx_mapSetLong);
ORYX_MAP_COMMAND(oryx_mapSetMap);
ORYX_MAP_COMMAND(oryx_mapSetString);
ORYX_MAP_COMMAND(oryx_mapSetter);
// CreateByDatas(key, value, key, value, ...): clears the map, then sets
// each text key to the value after it -> true. False, with the map left as
// it was, when a key is no text, a value has no storable type or a key
// lacks its value.
ORYX_MAP_COMMAND(oryx_mapCreateByDatas);

// Get(key): converted value, 0 for an absent key. GetString: text form,
// null when absent. GetBin (frees): bytes of a byte-string value, null
// otherwise. GetList, GetMap: new object cell (shared container itself or
// a deep copy; a new empty container when absent or of another tag).
// Getter (frees when present): any-type result; an absent key leaves the
// result record untouched. GetType: the tag, 0 when absent.
ORYX_MAP_COMMAND(oryx_mapGetBool);
ORYX_MAP_COMMAND(oryx_mapGetDate);
ORYX_MAP_COMMAND(oryx_mapGetDouble);
ORYX_MAP_COMMAND(oryx_mapGetFloat);
ORYX_MAP_COMMAND(oryx_mapGetInt);
ORYX_MAP_COMMAND(oryx_mapGetLong);
ORYX_MAP_COMMAND(oryx_mapGetString);
ORYX_MAP_COMMAND(oryx_mapGetBin);
ORYX_MAP_COMMAND(oryx_mapGetList);
ORYX_MAP_COMMAND(oryx_mapGetMap);
ORYX_MAP_COMMAND(oryx_mapGetter);
ORYX_MAP_COMMAND(oryx_mapGetType);

// GetKeys: a new host array of the keys as host texts in the map's order
// (an empty key is a null element; an empty map gives {1, 0}). Exists(key)
// -> bool. Delete(key): clears and removes -> true; false when absent.
// AppendTo(target): this map empty -> true; target is this map -> false;
// else the target gains deep copies of the entries whose keys it lacks.
ORYX_MAP_COMMAND(oryx_mapGetKeys);
ORYX_MAP_COMMAND(oryx_mapExists);
ORYX_MAP_COMMAND(oryx_mapDelete);
ORYX_MAP_COMMAND(oryx_mapAppendTo);

// Forms, with the rules of the list family.
ORYX_MAP_COMMAND(oryx_mapToBinary);
ORYX_MAP_COMMAND(oryx_mapFromBinary);
ORYX_MAP_COMMAND(oryx_mapToBase64);
ORYX_MAP_COMMAND(oryx_mapFromBase64);
ORYX_MAP_COMMAND(oryx_mapToJSON);
ORYX_MAP_COMMAND(oryx_mapFromJSON);
ORYX_MAP_COMMAND(oryx_maptoString);

// ConvToCustomData(definition file path, module record) -> true (false for
// a dead map cell): fills a module record from the map. The definition
// file is read by a fresh
// configuration store (lines "name: type", the full-width colon also
// separates); one record field per line in file order, packed without
// gaps. The 64-bit record layout:
//   "文本型" (text)        8 bytes: a host text pointer. The pointer standing
//                          in the field is returned to the runtime first;
//                          then the value's text form, null when absent.
//   "整数型" (int32)       4 bytes: GetInt of the value, 0 when absent.
//   "长整数型" (int64)     8 bytes, low half first: GetLong, 0 when absent.
//   any other type name    no bytes; the field is skipped.
// The record must be at least as long as the definition's fields add up
// to. An unreadable file writes nothing. A null record writes nothing.
ORYX_MAP_COMMAND(oryx_mapConvToCustomData);
// Does nothing and writes no result.
ORYX_MAP_COMMAND(oryx_mapConvFromCustomData);

#undef ORYX_MAP_COMMAND

#endif  // ORYX_CORE_EXPORTS_MAP_COMMANDS_H_
