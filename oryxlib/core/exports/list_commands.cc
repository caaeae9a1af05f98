#include "oryxlib/core/exports/list_commands.h"

#include <vector>

#include "oryxlib/core/exports/container_args.h"

namespace oryx {
namespace {

using detail::ListArg;
using detail::StoreFn;

VList* Self(int32_t argc, HostArg* args) { return ListArg(argc, args, 0); }

// The value at the position in argument 1, or null.
VXValue* At(int32_t argc, HostArg* args) {
  VList* list = Self(argc, args);
  return list ? list->At(detail::IntArg(argc, args, 1)) : nullptr;
}

bool AnySelf(VList* list, int32_t argc, HostArg* args, int32_t first) {
  for (int32_t i = first; i < argc; ++i) {
    if (detail::IsSelf(args[i], list)) return true;
  }
  return false;
}

void Append(HostArg* r, int32_t argc, HostArg* args, StoreFn store, bool check_self) {
  VList* list = Self(argc, args);
  if (!list || (check_self && AnySelf(list, argc, args, 1))) {
    SetBoolResult(r, false);
    return;
  }
  for (int32_t i = 1; i < argc; ++i) {
    VXValue v;
    store(v, args[i]);
    list->Append(v);
  }
  SetBoolResult(r, true);
}

void Insert(HostArg* r, int32_t argc, HostArg* args, StoreFn store, bool check_self) {
  VList* list = Self(argc, args);
  if (!list || argc < 2 || (check_self && AnySelf(list, argc, args, 2))) {
    SetBoolResult(r, false);
    return;
  }
  std::vector<VXValue> values;
  for (int32_t i = 2; i < argc; ++i) {
    values.emplace_back();
    store(values.back(), args[i]);
  }
  bool ok = list->Insert(args[1].value.i32, values);
  if (!ok) {
    for (VXValue& v : values) v.Clear();
  }
  SetBoolResult(r, ok);
}

void Set(HostArg* r, int32_t argc, HostArg* args, StoreFn store, bool check_self) {
  VXValue* v = At(argc, args);
  if (!v || argc < 3 || (check_self && detail::IsSelf(args[2], Self(argc, args)))) {
    SetBoolResult(r, false);
    return;
  }
  store(*v, args[2]);
  SetBoolResult(r, true);
}

// Any-type store: an unsupported word gives an empty value.
void StoreAny(VXValue& v, const HostArg& a) {
  if (!v.AssignHostArg(a)) {
    v.Clear();
    v.Reset(VSTORETYPE_NULL);
  }
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;
using oryx::VList;
using oryx::VXValue;

// ---- lifetime ---------------------------------------------------------------

ORYX_EXPORT void oryx_listCreate(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  *oryx::ArgCell(args[0]) = new VList(false);
}

ORYX_EXPORT void oryx_listRelease(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1) return;
  oryx::ReleaseListHandle(oryx::ArgCell(args[0]));
}

ORYX_EXPORT void oryx_listClone(HostArg*, int32_t argc, HostArg* args) {
  if (argc < 1 || !oryx::ArgCell(args[0])) return;
  auto* copy = new VList(false);
  if (VList* src = oryx::detail::ListArg(argc, args, 1)) copy->CopyFrom(*src);
  *oryx::ArgCell(args[0]) = copy;
}

ORYX_EXPORT void oryx_listClear(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  if (list) list->Clear();
  oryx::SetBoolResult(result, list != nullptr);
}

ORYX_EXPORT void oryx_listCount(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  oryx::SetIntResult(result, list ? list->Count() : 0);
}

// ---- typed families -----------------------------------------------------------

#define ORYX_LIST_TYPED(Suffix, store, self)                                               \
  ORYX_EXPORT void oryx_listAppend##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    oryx::Append(result, argc, args, store, self);                                         \
  }                                                                                        \
  ORYX_EXPORT void oryx_listInsert##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    oryx::Insert(result, argc, args, store, self);                                         \
  }                                                                                        \
  ORYX_EXPORT void oryx_listSet##Suffix(HostArg* result, int32_t argc, HostArg* args) {    \
    oryx::Set(result, argc, args, store, self);                                            \
  }

ORYX_LIST_TYPED(Bin, oryx::detail::StoreBin, false)
ORYX_LIST_TYPED(Bool, oryx::detail::StoreBool, false)
ORYX_LIST_TYPED(Date, oryx::detail::StoreDate, false)
ORYX_LIST_TYPED(Double, oryx::detail::StoreDouble, false)
ORYX_LIST_TYPED(Float, oryx::detail::StoreFloat, false)
ORYX_LIST_TYPED(Int, oryx::detail::StoreInt, false)
ORYX_LIST_TYPED(List, oryx::detail::StoreList, true)
ORYX_LIST_TYPED(Long, oryx::detail::StoreLong, false)
ORYX_LIST_TYPED(Map, oryx::detail::StoreMap, false)
ORYX_LIST_TYPED(String, oryx::detail::StoreString, false)
#undef ORYX_LIST_TYPED

#define ORYX_LIST_GET(Suffix, put, get)                                                 \
  ORYX_EXPORT void oryx_listGet##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    const VXValue* v = oryx::At(argc, args);                                            \
    oryx::put(result, v ? v->get() : 0);                                                \
  }

ORYX_LIST_GET(Bool, SetBoolResult, GetBool)
ORYX_LIST_GET(Date, SetDoubleResult, GetDate)
ORYX_LIST_GET(Double, SetDoubleResult, GetDouble)
ORYX_LIST_GET(Float, SetFloatResult, GetFloat)
ORYX_LIST_GET(Int, SetIntResult, GetInt)
ORYX_LIST_GET(Long, SetLongResult, GetLong)
#undef ORYX_LIST_GET

// ---- any-type -----------------------------------------------------------------

ORYX_EXPORT void oryx_listAppender(HostArg* result, int32_t argc, HostArg* args) {
  oryx::Append(result, argc, args, oryx::StoreAny, false);
}

ORYX_EXPORT void oryx_listInsertter(HostArg* result, int32_t argc, HostArg* args) {
  oryx::Insert(result, argc, args, oryx::StoreAny, false);
}

ORYX_EXPORT void oryx_listSetter(HostArg* result, int32_t argc, HostArg* args) {
  VXValue* v = oryx::At(argc, args);
  if (v && argc >= 3) v->AssignHostArg(args[2]);  // unsupported: unchanged
  oryx::SetBoolResult(result, v != nullptr);
}

ORYX_EXPORT void oryx_listGetter(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::At(argc, args);
  (v ? *v : oryx::EmptyValue()).ToHostResult(result);
}

// ---- reading ------------------------------------------------------------------

ORYX_EXPORT void oryx_listGetString(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::At(argc, args);
  oryx::SetPtrResult(result, v ? v->ToHostText() : nullptr);
}

ORYX_EXPORT void oryx_listGetBin(HostArg* result, int32_t argc, HostArg* args) {
  oryx::FreeResultBlock(result);
  const VXValue* v = oryx::At(argc, args);
  oryx::SetPtrResult(result, v ? v->GetBinAsHostBytes() : nullptr);
}

ORYX_EXPORT void oryx_listGetList(HostArg* result, int32_t argc, HostArg* args) {
  if (!oryx::Self(argc, args)) return oryx::SetPtrResult(result, nullptr);
  const VXValue* v = oryx::At(argc, args);
  oryx::detail::PutListResult(result, v ? v->GetListCopy() : new VList(false));
}

ORYX_EXPORT void oryx_listGetMap(HostArg* result, int32_t argc, HostArg* args) {
  if (!oryx::Self(argc, args)) return oryx::SetPtrResult(result, nullptr);
  const VXValue* v = oryx::At(argc, args);
  oryx::detail::PutMapResult(result, v ? v->GetMapCopy() : new oryx::VMap(false));
}

ORYX_EXPORT void oryx_listGetType(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::At(argc, args);
  oryx::SetIntResult(result, v ? v->tag() : 0);
}

ORYX_EXPORT void oryx_listIsNullValue(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::At(argc, args);
  oryx::SetBoolResult(result, !v || v->tag() == oryx::VSTORETYPE_NULL);
}

// ---- deleting and merging -----------------------------------------------------

ORYX_EXPORT void oryx_listDelete(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  int32_t n = oryx::HasArg(argc, args, 2) ? args[2].value.i32 : 1;
  oryx::SetBoolResult(result, list && argc >= 2 && list->Delete(args[1].value.i32, n));
}

ORYX_EXPORT void oryx_listAppendTo(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  VList* target = oryx::detail::ListArg(argc, args, 1);
  if (!list) return oryx::SetBoolResult(result, false);
  if (list->Empty()) return oryx::SetBoolResult(result, true);
  if (!target || target == list) return oryx::SetBoolResult(result, false);
  target->AppendList(*list);
  oryx::SetBoolResult(result, true);
}

// ---- forms --------------------------------------------------------------------

ORYX_EXPORT void oryx_listJoinString(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  std::string separator = oryx::detail::KeyArg(argc, args, 1);
  std::string out;
  if (list) {
    bool first = true;
    for (const VXValue& v : *list) {
      if (!first) out += separator;
      first = false;
      out += v.ToString(0);
    }
  }
  oryx::detail::PutTextResult(result, out);
}

ORYX_EXPORT void oryx_listToBinary(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  oryx::detail::PutBytesResult(result, list ? list->ToBinaryString() : std::string());
}

ORYX_EXPORT void oryx_listFromBinary(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  std::string bytes;
  bool ok = list && oryx::detail::BytesArg(argc, args, 1, &bytes) && list->FromBinaryString(bytes);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_listToBase64(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  if (!list) return oryx::detail::PutTextResult(result, std::string());
  oryx::detail::PutBase64Result(result, list->ToBinaryString());
}

ORYX_EXPORT void oryx_listFromBase64(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  std::string bytes;
  bool ok = list && oryx::detail::Base64Arg(argc, args, 1, &bytes) && list->FromBinaryString(bytes);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_listToJSON(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  bool styled = oryx::HasArg(argc, args, 1) && oryx::ArgBool(args[1]);
  oryx::detail::PutTextResult(result, list ? list->ToJSON(styled) : std::string());
}

ORYX_EXPORT void oryx_listFromJSON(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  std::string text = oryx::detail::KeyArg(argc, args, 1);
  oryx::SetBoolResult(result, list && !text.empty() && list->FromJSON(text));
}

ORYX_EXPORT void oryx_listtoString(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  oryx::detail::PutTextResult(result, list ? list->ToString(0) : std::string());
}
