/*
 * Exports the list commands, which take the list in argument 0 and, where one is needed, a
 * position in argument 1. The typed commands are generated by macros and differ only in the store
 * function or getter they pass to the shared Append, Insert, Set and At helpers. The any-type
 * commands use StoreAny or the value's own conversions instead. A missing list gives false, an
 * empty value or empty text, depending on the result type.
 */
#include "oryxlib/core/exports/list_commands.h"

#include <vector>

#include "oryxlib/core/exports/container_args.h"

namespace oryx {
namespace {

using detail::ListArg;
using detail::StoreFn;

// Null when argument 0 gives no list; callers have to test it.
VList* Self(int32_t argc, HostArg* args) { return ListArg(argc, args, 0); }

// The value at the position in argument 1, or null.
VXValue* At(int32_t argc, HostArg* args) {
  VList* list = Self(argc, args);
  return list ? list->At(detail::IntArg(argc, args, 1)) : nullptr;
}

// Starts at first so that the list in argument 0, and a position if there is one, are not
// compared.
bool AnySelf(VList* list, int32_t argc, HostArg* args, int32_t first) {
  for (int32_t i = first; i < argc; ++i) {
    if (detail::IsSelf(args[i], list)) return true;
  }
  return false;
}

// The self check covers all arguments before anything is stored, so a refusal leaves the list
// unchanged. With no values after the list, nothing is added and the answer is true.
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
  // argc is tested here because args[1] is read directly below. The self check starts at 2, after
  // the position.
  if (!list || argc < 2 || (check_self && AnySelf(list, argc, args, 2))) {
    SetBoolResult(r, false);
    return;
  }
  // All values are gathered first and handed over in one call, so they share one position and one
  // verdict and keep their argument order.
  std::vector<VXValue> values;
  for (int32_t i = 2; i < argc; ++i) {
    values.emplace_back();
    store(values.back(), args[i]);
  }
  bool ok = list->Insert(args[1].value.i32, values);
  // Only a refused insert clears the gathered values here; after a successful one they are left
  // alone.
  if (!ok) {
    for (VXValue& v : values) v.Clear();
  }
  SetBoolResult(r, ok);
}

// Overwrites the element in place, so the position must already exist. Arguments after the third
// are ignored.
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
  // The empty value still takes a place: appending a supported, an unsupported and a supported
  // argument adds three elements, so later ones do not shift.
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

// Create, Clone, Clear, Count, AppendTo and the forms (ToBinary, FromBinary,
// ToBase64, FromBase64, ToJSON, FromJSON, toString) run alike for lists
// and maps.
ORYX_CONTAINER_COMMANDS(list, oryx::VList)

ORYX_EXPORT void oryx_listRelease(HostArg*, int32_t argc, HostArg* args) {
  // Passes on the cell of argument 0 rather than the list, and leaves the result record untouched.
  oryx::ReleaseListHandle(oryx::detail::CellArg(argc, args, 0));
}

// ---- typed families -----------------------------------------------------------

// Storing a copy of a list checks that no argument is this list itself.
#define ORYX_LIST_TYPED(Suffix, store)                                                     \
  ORYX_EXPORT void oryx_listAppend##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    oryx::Append(result, argc, args, store, store == oryx::detail::StoreList);             \
  }                                                                                        \
  ORYX_EXPORT void oryx_listInsert##Suffix(HostArg* result, int32_t argc, HostArg* args) { \
    oryx::Insert(result, argc, args, store, store == oryx::detail::StoreList);             \
  }                                                                                        \
  ORYX_EXPORT void oryx_listSet##Suffix(HostArg* result, int32_t argc, HostArg* args) {    \
    oryx::Set(result, argc, args, store, store == oryx::detail::StoreList);                \
  }
// Makes an Append, Insert and Set command for each typed store. Comparing the store with StoreList
// turns the self check on for that store alone.
ORYX_TYPED_STORES(ORYX_LIST_TYPED)
#undef ORYX_LIST_TYPED

#define ORYX_LIST_GET(Suffix, put, get)                                                   \
  ORYX_EXPORT void oryx_listGet##Suffix(HostArg* result, int32_t argc, HostArg* args) {   \
    oryx::detail::PutValueNumber(result, oryx::At(argc, args), &VXValue::get, put);       \
  }
ORYX_TYPED_GETTERS(ORYX_LIST_GET)
#undef ORYX_LIST_GET

// ---- any-type -----------------------------------------------------------------

ORYX_EXPORT void oryx_listAppender(HostArg* result, int32_t argc, HostArg* args) {
  oryx::Append(result, argc, args, oryx::StoreAny, false);
}

ORYX_EXPORT void oryx_listInsertter(HostArg* result, int32_t argc, HostArg* args) {
  oryx::Insert(result, argc, args, oryx::StoreAny, false);
}

ORYX_EXPORT void oryx_listSetter(HostArg* result, int32_t argc, HostArg* args) {
  // Unlike Set, this answers whether the position exists, not whether a value was written: it is
  // still true with only two arguments. StoreAny is not used because it would empty the element on
  // an unsupported value.
  VXValue* v = oryx::At(argc, args);
  if (v && argc >= 3) v->AssignHostArg(args[2]);  // unsupported: unchanged
  oryx::SetBoolResult(result, v != nullptr);
}

ORYX_EXPORT void oryx_listGetter(HostArg* result, int32_t argc, HostArg* args) {
  // A missing list or position is answered with the empty value, so the result is written either
  // way.
  const VXValue* v = oryx::At(argc, args);
  (v ? *v : oryx::EmptyValue()).ToHostResult(result);
}

// ---- reading ------------------------------------------------------------------

ORYX_VALUE_READERS(list, oryx::Self, oryx::At)

ORYX_EXPORT void oryx_listIsNullValue(HostArg* result, int32_t argc, HostArg* args) {
  const VXValue* v = oryx::At(argc, args);
  // True for a missing list or position too, so a true answer does not prove that the element
  // exists.
  oryx::SetBoolResult(result, !v || v->tag() == oryx::VSTORETYPE_NULL);
}

// ---- deleting and merging -----------------------------------------------------

ORYX_EXPORT void oryx_listDelete(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  // Without argument 2 a single element is deleted.
  int32_t n = oryx::HasArg(argc, args, 2) ? args[2].value.i32 : 1;
  // The argc test stands before the read of args[1], and && stops there when no position was
  // given.
  oryx::SetBoolResult(result, list && argc >= 2 && list->Delete(args[1].value.i32, n));
}

// ---- forms --------------------------------------------------------------------

ORYX_EXPORT void oryx_listJoinString(HostArg* result, int32_t argc, HostArg* args) {
  VList* list = oryx::Self(argc, args);
  std::string separator = oryx::detail::KeyArg(argc, args, 1);
  std::string out;
  if (list) {
    // A flag rather than a test for empty output, because the first element may itself be empty:
    // "" and "b" joined with "," must give ",b".
    bool first = true;
    for (const VXValue& v : *list) {
      if (!first) out += separator;
      first = false;
      out += v.ToString(0);
    }
  }
  oryx::detail::PutTextResult(result, out);
}

