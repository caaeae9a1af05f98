// The exported list family: 61 commands through which modules create and
// use lists (library type 5). Argument 0 is the list's object cell (for
// Create the cell to fill; for Clone the cell to fill, then the source).
// Positions are int32, count from 1, and follow the list position rules
// (negative positions count from the end, count + 1 appends on insert).
//
// Typed suffixes: Bin (byte array, tag 8), Bool (5), Date (7), Double (3),
// Float (4), Int (1), List (deep copy, 12), Long (2), Map (deep copy, 11),
// String (6).
//
// An empty, stale or forged cell acts as the null object: false, 0, a null
// result and no effect. Text and byte results that are empty are null.
// Commands marked "frees" first return a block standing in the result
// record to the runtime. Not thread-safe per list: modules that share one
// guard it with a shared lock.
#ifndef ORYX_CORE_EXPORTS_LIST_COMMANDS_H_
#define ORYX_CORE_EXPORTS_LIST_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_LIST_COMMAND(name) \
  ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Lifetime. Create stores a new empty list in the cell (what it held is not
// released); Release frees a non-shared list and sets the cell to 0; Clone
// stores a deep copy of the source list; Clear -> true; Count -> int32.
ORYX_LIST_COMMAND(oryx_listCreate);
ORYX_LIST_COMMAND(oryx_listRelease);
ORYX_LIST_COMMAND(oryx_listClone);
ORYX_LIST_COMMAND(oryx_listClear);
ORYX_LIST_COMMAND(oryx_listCount);

// Append every further argument as one value -> true. AppendList: false
// and nothing appended when any argument is the list itself. Appender:
// any storable type (an unsupported one appends an empty value).
// AppendTo(target): this list empty -> true; target is this list -> false;
// else deep copies go to the target's end -> true.
ORYX_LIST_COMMAND(oryx_listAppendBin);
ORYX_LIST_COMMAND(oryx_listAppendBool);
ORYX_LIST_COMMAND(oryx_listAppendDate);
ORYX_LIST_COMMAND(oryx_listAppendDouble);
ORYX_LIST_COMMAND(oryx_listAppendFloat);
ORYX_LIST_COMMAND(oryx_listAppendInt);
ORYX_LIST_COMMAND(oryx_listAppendList);
ORYX_LIST_COMMAND(oryx_listAppendLong);
ORYX_LIST_COMMAND(oryx_listAppendMap);
ORYX_LIST_COMMAND(oryx_listAppendString);
ORYX_LIST_COMMAND(oryx_listAppender);
ORYX_LIST_COMMAND(oryx_listAppendTo);

// Insert(position, values...) -> bool: false, list unchanged, for an
// invalid position (or, for InsertList, a self-reference). Insertter: any
// storable type (an unsupported one inserts an empty value).
ORYX_LIST_COMMAND(oryx_listInsertBin);
ORYX_LIST_COMMAND(oryx_listInsertBool);
ORYX_LIST_COMMAND(oryx_listInsertDate);
ORYX_LIST_COMMAND(oryx_listInsertDouble);
ORYX_LIST_COMMAND(oryx_listInsertFloat);
ORYX_LIST_COMMAND(oryx_listInsertInt);
ORYX_LIST_COMMAND(oryx_listInsertList);
ORYX_LIST_COMMAND(oryx_listInsertLong);
ORYX_LIST_COMMAND(oryx_listInsertMap);
ORYX_LIST_COMMAND(oryx_listInsertString);
ORYX_LIST_COMMAND(oryx_listInsertter);

// Set(position, value) -> bool: false for a position outside 1..count (or,
// for SetList, the list itself). Setter: an unsupported type leaves the
// value as it was and gives true.
ORYX_LIST_COMMAND(oryx_listSetBin);
ORYX_LIST_COMMAND(oryx_listSetBool);
ORYX_LIST_COMMAND(oryx_listSetDate);
ORYX_LIST_COMMAND(oryx_listSetDouble);
ORYX_LIST_COMMAND(oryx_listSetFloat);
ORYX_LIST_COMMAND(oryx_listSetInt);
ORYX_LIST_COMMAND(oryx_listSetList);
ORYX_LIST_COMMAND(oryx_listSetLong);
ORYX_LIST_COMMAND(oryx_listSetMap);
ORYX_LIST_COMMAND(oryx_listSetString);
ORYX_LIST_COMMAND(oryx_listSetter);

// Get(position): the value converted to the suffix's type, 0 for an invalid
// position. GetString: the value's text form (null when invalid). GetBin
// (frees): the bytes of a byte-string value, null otherwise. GetList and
// GetMap: a new object cell with the shared container itself or a deep
// copy the module owns (a new empty container for an invalid position or
// another tag). Getter (frees): any-type result, word 0x80000000 when
// invalid. GetType: the tag (0 when invalid). IsNullValue: tag 0 (true
// when invalid).
ORYX_LIST_COMMAND(oryx_listGetBool);
ORYX_LIST_COMMAND(oryx_listGetDate);
ORYX_LIST_COMMAND(oryx_listGetDouble);
ORYX_LIST_COMMAND(oryx_listGetFloat);
ORYX_LIST_COMMAND(oryx_listGetInt);
ORYX_LIST_COMMAND(oryx_listGetLong);
ORYX_LIST_COMMAND(oryx_listGetString);
ORYX_LIST_COMMAND(oryx_listGetBin);
ORYX_LIST_COMMAND(oryx_listGetList);
ORYX_LIST_COMMAND(oryx_listGetMap);
ORYX_LIST_COMMAND(oryx_listGetter);
ORYX_LIST_COMMAND(oryx_listGetType);
ORYX_LIST_COMMAND(oryx_listIsNullValue);

// Delete(position, optional count: 1 when left out, -1 to the end) -> bool.
ORYX_LIST_COMMAND(oryx_listDelete);

// Forms. JoinString(separator) (frees): text forms joined, null for an
// empty list. ToBinary, ToBase64, ToJSON(optional styled), toString
// (frees). FromBinary(bytes), FromBase64(text), FromJSON(text) -> bool:
// an empty or null argument, or Base64 that does not decode, gives false
// and leaves the list unchanged; otherwise the content is replaced (left
// empty when the form is bad).
ORYX_LIST_COMMAND(oryx_listJoinString);
ORYX_LIST_COMMAND(oryx_listToBinary);
ORYX_LIST_COMMAND(oryx_listFromBinary);
ORYX_LIST_COMMAND(oryx_listToBase64);
ORYX_LIST_COMMAND(oryx_listFromBase64);
ORYX_LIST_COMMAND(oryx_listToJSON);
ORYX_LIST_COMMAND(oryx_listFromJSON);
ORYX_LIST_COMMAND(oryx_listtoString);

#undef ORYX_LIST_COMMAND

#endif  // ORYX_CORE_EXPORTS_LIST_COMMANDS_H_
