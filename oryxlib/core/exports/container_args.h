// What the exported list and map families share: reading container and
// value arguments, storing typed values, writing form results, and the
// commands whose logic is the same for both containers.
//
// Containers are reached through their object cells and looked up in the
// live-object registry, so an empty, stale or forged cell reads as no
// container (null) and the command behaves as for the null object.
#ifndef ORYX_CORE_EXPORTS_CONTAINER_ARGS_H_
#define ORYX_CORE_EXPORTS_CONTAINER_ARGS_H_

#include <cstdint>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/list_map.h"

namespace oryx::detail {

// The live list (map) in argument i's cell; null when the argument is
// missing or its cell holds no live list (map).
VList* ListArg(int32_t argc, const HostArg* args, int32_t i);
VMap* MapArg(int32_t argc, const HostArg* args, int32_t i);

// The cell of argument i; null when the argument is missing or its record
// is no library-object record (a number or text is never taken for a cell).
HostCell* CellArg(int32_t argc, const HostArg* args, int32_t i);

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

// The typed command suffixes of both families with their stores and, for
// the number getters, the result setter and the value conversion. Each
// family expands them into its own exported commands.
#define ORYX_TYPED_STORES(X)             \
  X(Bin, ::oryx::detail::StoreBin)       \
  X(Bool, ::oryx::detail::StoreBool)     \
  X(Date, ::oryx::detail::StoreDate)     \
  X(Double, ::oryx::detail::StoreDouble) \
  X(Float, ::oryx::detail::StoreFloat)   \
  X(Int, ::oryx::detail::StoreInt)       \
  X(List, ::oryx::detail::StoreList)     \
  X(Long, ::oryx::detail::StoreLong)     \
  X(Map, ::oryx::detail::StoreMap)       \
  X(String, ::oryx::detail::StoreString)
#define ORYX_TYPED_GETTERS(X)                 \
  X(Bool, ::oryx::SetBoolResult, GetBool)     \
  X(Date, ::oryx::SetDoubleResult, GetDate)   \
  X(Double, ::oryx::SetDoubleResult, GetDouble) \
  X(Float, ::oryx::SetFloatResult, GetFloat)  \
  X(Int, ::oryx::SetIntResult, GetInt)        \
  X(Long, ::oryx::SetLongResult, GetLong)

// True when argument a's cell holds obj itself (a self-reference).
inline bool IsSelf(const HostArg& a, const void* obj) {
  return obj && GetDataTypeClass(a.type) == 3 && ArgObject(a) == obj;
}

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

// ---- commands both families run alike --------------------------------------
// C is VList or VMap; argument 0 is the container's cell.

template <class C>
C* ContainerArg(int32_t argc, const HostArg* args, int32_t i);
template <>
inline VList* ContainerArg<VList>(int32_t argc, const HostArg* args, int32_t i) {
  return ListArg(argc, args, i);
}
template <>
inline VMap* ContainerArg<VMap>(int32_t argc, const HostArg* args, int32_t i) {
  return MapArg(argc, args, i);
}

// Deep copies of the source's values added to the target: a list appends
// them, a map adds the keys it does not hold yet.
inline void AddCopies(VList* target, const VList& source) { target->AppendList(source); }
inline void AddCopies(VMap* target, const VMap& source) { target->Merge(source); }

// Create: a new empty container in the cell (what it held is not released).
template <class C>
void CreateCommand(int32_t argc, HostArg* args) {
  if (HostCell* cell = CellArg(argc, args, 0)) *cell = new C(false);
}

// Clone: a deep copy of the container in argument 1 (empty when dead).
template <class C>
void CloneCommand(int32_t argc, HostArg* args) {
  HostCell* cell = CellArg(argc, args, 0);
  if (!cell) return;
  auto* copy = new C(false);
  if (C* src = ContainerArg<C>(argc, args, 1)) copy->CopyFrom(*src);
  *cell = copy;
}

template <class C>
void ClearCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  if (c) c->Clear();
  SetBoolResult(r, c != nullptr);
}

template <class C>
void CountCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  SetIntResult(r, c ? c->Count() : 0);
}

// AppendTo(target): empty -> true; the target is this container or dead
// -> false; else deep copies go to the target -> true.
template <class C>
void AppendToCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  C* target = ContainerArg<C>(argc, args, 1);
  if (!c) return SetBoolResult(r, false);
  if (c->Empty()) return SetBoolResult(r, true);
  if (!target || target == c) return SetBoolResult(r, false);
  AddCopies(target, *c);
  SetBoolResult(r, true);
}

template <class C>
void ToBinaryCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  PutBytesResult(r, c ? c->ToBinaryString() : std::string());
}

// FromBinary(bytes) / FromBase64(text): reads the binary form that `read`
// takes from argument 1; false for a dead cell or no bytes.
template <class C>
void FromBytesCommand(HostArg* r, int32_t argc, HostArg* args,
                      bool (*read)(int32_t, const HostArg*, int32_t, std::string*)) {
  C* c = ContainerArg<C>(argc, args, 0);
  std::string bytes;
  SetBoolResult(r, c && read(argc, args, 1, &bytes) && c->FromBinaryString(bytes));
}

template <class C>
void ToBase64Command(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  if (!c) return PutTextResult(r, std::string());
  PutBase64Result(r, c->ToBinaryString());
}

// ToJSON(styled): argument 1 asks for the styled form.
template <class C>
void ToJsonCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  bool styled = HasArg(argc, args, 1) && ArgBool(args[1]);
  PutTextResult(r, c ? c->ToJSON(styled) : std::string());
}

template <class C>
void FromJsonCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  std::string text = KeyArg(argc, args, 1);
  SetBoolResult(r, c && !text.empty() && c->FromJSON(text));
}

template <class C>
void ToStringCommand(HostArg* r, int32_t argc, HostArg* args) {
  C* c = ContainerArg<C>(argc, args, 0);
  PutTextResult(r, c ? c->ToString(0) : std::string());
}

// Defines the exported commands that run alike in both families; `family`
// is the name part after "oryx_" (list, map), C the container type.
#define ORYX_CONTAINER_COMMANDS(family, C)                                                          \
  ORYX_EXPORT void oryx_##family##Create(::oryx::HostArg*, int32_t argc, ::oryx::HostArg* args) {   \
    ::oryx::detail::CreateCommand<C>(argc, args);                                                   \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##Clone(::oryx::HostArg*, int32_t argc, ::oryx::HostArg* args) {    \
    ::oryx::detail::CloneCommand<C>(argc, args);                                                    \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##Clear(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) {  \
    ::oryx::detail::ClearCommand<C>(r, argc, args);                                                 \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##Count(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) {  \
    ::oryx::detail::CountCommand<C>(r, argc, args);                                                 \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##AppendTo(::oryx::HostArg* r, int32_t argc,                        \
                                           ::oryx::HostArg* args) {                                 \
    ::oryx::detail::AppendToCommand<C>(r, argc, args);                                              \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##ToBinary(::oryx::HostArg* r, int32_t argc,                        \
                                           ::oryx::HostArg* args) {                                 \
    ::oryx::detail::ToBinaryCommand<C>(r, argc, args);                                              \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##FromBinary(::oryx::HostArg* r, int32_t argc,                      \
                                             ::oryx::HostArg* args) {                               \
    ::oryx::detail::FromBytesCommand<C>(r, argc, args, ::oryx::detail::BytesArg);                   \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##ToBase64(::oryx::HostArg* r, int32_t argc,                        \
                                           ::oryx::HostArg* args) {                                 \
    ::oryx::detail::ToBase64Command<C>(r, argc, args);                                              \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##FromBase64(::oryx::HostArg* r, int32_t argc,                      \
                                             ::oryx::HostArg* args) {                               \
    ::oryx::detail::FromBytesCommand<C>(r, argc, args, ::oryx::detail::Base64Arg);                  \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##ToJSON(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) { \
    ::oryx::detail::ToJsonCommand<C>(r, argc, args);                                                \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##FromJSON(::oryx::HostArg* r, int32_t argc,                        \
                                           ::oryx::HostArg* args) {                                 \
    ::oryx::detail::FromJsonCommand<C>(r, argc, args);                                              \
  }                                                                                                 \
  ORYX_EXPORT void oryx_##family##toString(::oryx::HostArg* r, int32_t argc,                        \
                                           ::oryx::HostArg* args) {                                 \
    ::oryx::detail::ToStringCommand<C>(r, argc, args);                                              \
  }

// ---- reading one value ------------------------------------------------------
// v is the value the family's command found (null: none). have_self is
// false when argument 0 holds no live container.

// A typed getter's result: the conversion of v, or 0.
template <typename T>
void PutValueNumber(HostArg* r, const VXValue* v, T (VXValue::*get)() const, void (*put)(HostArg*, T)) {
  put(r, v ? (v->*get)() : T());
}
// The text form as a new host text (no block is returned first).
inline void PutValueText(HostArg* r, const VXValue* v) { SetPtrResult(r, v ? v->ToHostText() : nullptr); }
// Frees: the byte array of a Bin value, null for any other.
inline void PutValueBytes(HostArg* r, const VXValue* v) {
  FreeResultBlock(r);
  SetPtrResult(r, v ? v->GetBinAsHostBytes() : nullptr);
}
// A new cell with a copy of the value's list (map), or of an empty one;
// null without a live container.
inline void PutValueList(HostArg* r, bool have_self, const VXValue* v) {
  if (!have_self) return SetPtrResult(r, nullptr);
  PutListResult(r, v ? v->GetListCopy() : new VList(false));
}
inline void PutValueMap(HostArg* r, bool have_self, const VXValue* v) {
  if (!have_self) return SetPtrResult(r, nullptr);
  PutMapResult(r, v ? v->GetMapCopy() : new VMap(false));
}
inline void PutValueType(HostArg* r, const VXValue* v) { SetIntResult(r, v ? v->tag() : 0); }

// Defines GetString, GetBin, GetList, GetMap and GetType of a family:
// `self(argc, args)` gives its live container or null, `lookup(argc,
// args)` the value the command names or null.
#define ORYX_VALUE_READERS(family, self, lookup)                                                      \
  ORYX_EXPORT void oryx_##family##GetString(::oryx::HostArg* r, int32_t argc,                         \
                                            ::oryx::HostArg* args) {                                  \
    ::oryx::detail::PutValueText(r, lookup(argc, args));                                              \
  }                                                                                                   \
  ORYX_EXPORT void oryx_##family##GetBin(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) {   \
    ::oryx::detail::PutValueBytes(r, lookup(argc, args));                                             \
  }                                                                                                   \
  ORYX_EXPORT void oryx_##family##GetList(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) {  \
    ::oryx::detail::PutValueList(r, self(argc, args) != nullptr, lookup(argc, args));                 \
  }                                                                                                   \
  ORYX_EXPORT void oryx_##family##GetMap(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) {   \
    ::oryx::detail::PutValueMap(r, self(argc, args) != nullptr, lookup(argc, args));                  \
  }                                                                                                   \
  ORYX_EXPORT void oryx_##family##GetType(::oryx::HostArg* r, int32_t argc, ::oryx::HostArg* args) {  \
    ::oryx::detail::PutValueType(r, lookup(argc, args));                                              \
  }

}  // namespace oryx::detail

#endif  // ORYX_CORE_EXPORTS_CONTAINER_ARGS_H_
