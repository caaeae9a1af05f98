// Shared pieces of the exported list and map families: reading container
// and value arguments, storing typed values, and writing form results.
//
// Containers are reached through their object cells and looked up in the
// live-object registry, so an empty, stale or forged cell reads as no
// container (null) and the command behaves as for the null object.
#ifndef ORYX_CORE_EXPORTS_CONTAINER_ARGS_H_
#define ORYX_CORE_EXPORTS_CONTAINER_ARGS_H_

#include <cstdint>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"

namespace oryx::detail {

// The live list (map) in argument i's cell; null when the argument is
// missing or its cell holds no live list (map).
VList* ListArg(int32_t argc, const HostArg* args, int32_t i);
VMap* MapArg(int32_t argc, const HostArg* args, int32_t i);

// Scalar arguments; a missing argument reads as 0 / "" / the empty key.
int32_t IntArg(int32_t argc, const HostArg* args, int32_t i);
std::string KeyArg(int32_t argc, const HostArg* args, int32_t i);

// Stores argument a into v with the setter of a command-name suffix.
using StoreFn = void (*)(VXValue& v, const HostArg& a);
void StoreBin(VXValue& v, const HostArg& a);
void StoreBool(VXValue& v, const HostArg& a);
void StoreDate(VXValue& v, const HostArg& a);
void StoreDouble(VXValue& v, const HostArg& a);
void StoreFloat(VXValue& v, const HostArg& a);
void StoreInt(VXValue& v, const HostArg& a);
void StoreLong(VXValue& v, const HostArg& a);
void StoreString(VXValue& v, const HostArg& a);
// A deep copy of the container in the cell (an empty one for a dead cell).
void StoreList(VXValue& v, const HostArg& a);
void StoreMap(VXValue& v, const HostArg& a);

// True when argument a's cell holds obj itself (a self-reference).
inline bool IsSelf(const HostArg& a, const void* obj) { return obj && ArgObject(a) == obj; }

// Form results: each returns a block standing in the result to the runtime
// first, then writes a new host block (null for empty output).
void PutBytesResult(HostArg* r, const std::string& bytes);
void PutTextResult(HostArg* r, const std::string& text);
void PutBase64Result(HostArg* r, const std::string& bytes);

// A new object cell holding obj, written as an object result. When the
// runtime yields no cell, an owned (non-shared) obj is deleted and the
// result is null.
void PutListResult(HostArg* r, VList* list);
void PutMapResult(HostArg* r, VMap* map);

// The bytes of a byte-array argument / the decoded bytes of a Base64 text
// argument; false for a missing, null or empty argument or a text that
// does not decode.
bool BytesArg(int32_t argc, const HostArg* args, int32_t i, std::string* out);
bool Base64Arg(int32_t argc, const HostArg* args, int32_t i, std::string* out);

}  // namespace oryx::detail

#endif  // ORYX_CORE_EXPORTS_CONTAINER_ARGS_H_
