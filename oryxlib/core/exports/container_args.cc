/*
 * Turns argument records into live containers, scalars and bytes, stores arguments into values,
 * and writes host blocks or object cells as results. Containers are found through
 * LiveObjectInCell, while CellArg gives the bare cell to commands that put a new object into it.
 * The text and byte writers release the block already in the result before replacing it.
 */
#include "oryxlib/core/exports/container_args.h"

#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/base64.h"

namespace oryx::detail {

VList* ListArg(int32_t argc, const HostArg* args, int32_t i) {
  if (i < 0 || i >= argc || !args) return nullptr;
  // The kind passed to the lookup must match the cast, since static_cast checks nothing at run
  // time.
  return static_cast<VList*>(LiveObjectInCell(args[i], kHostObjList));
}

VMap* MapArg(int32_t argc, const HostArg* args, int32_t i) {
  if (i < 0 || i >= argc || !args) return nullptr;
  return static_cast<VMap*>(LiveObjectInCell(args[i], kHostObjMap));
}

HostCell* CellArg(int32_t argc, const HostArg* args, int32_t i) {
  // The type is tested before the pointer is used, or a number in the record would be taken for an
  // address.
  if (i < 0 || i >= argc || !args || GetDataTypeClass(args[i].type) != 3) return nullptr;
  return ArgCell(args[i]);
}

int32_t IntArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? args[i].value.i32 : 0;
}

std::string KeyArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? std::string(ArgText(args[i])) : std::string();
}

void StoreBin(VXValue& v, const HostArg& a) { v.SetBin(a.value.ptr); }
// Any nonzero integer is stored as 1, so 5 and -1 both become 1.
void StoreBool(VXValue& v, const HostArg& a) { v.SetBool(a.value.i32 != 0 ? 1 : 0); }
void StoreDate(VXValue& v, const HostArg& a) { v.SetDate(a.value.f64); }
void StoreDouble(VXValue& v, const HostArg& a) { v.SetDouble(a.value.f64); }
void StoreFloat(VXValue& v, const HostArg& a) { v.SetFloat(a.value.f32); }
void StoreInt(VXValue& v, const HostArg& a) { v.SetInt(a.value.i32); }
void StoreLong(VXValue& v, const HostArg& a) { v.SetLong(a.value.i64); }
void StoreString(VXValue& v, const HostArg& a) { v.SetString(ArgText(a)); }
void StoreList(VXValue& v, const HostArg& a) {
  v.SetList(static_cast<VList*>(LiveObjectInCell(a, kHostObjList)));
}
void StoreMap(VXValue& v, const HostArg& a) {
  v.SetMap(static_cast<VMap*>(LiveObjectInCell(a, kHostObjMap)));
}

void PutBytesResult(HostArg* r, const std::string& bytes) {
  FreeResultBlock(r);
  SetPtrResult(r, MakeHostBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
}

void PutTextResult(HostArg* r, const std::string& text) {
  FreeResultBlock(r);
  SetPtrResult(r, MakeHostText(text));
}

void PutBase64Result(HostArg* r, const std::string& bytes) {
  FreeResultBlock(r);
  std::string text;
  // A failed encoding gives a null result, just as empty text does.
  SetPtrResult(r, Base64EncodeString(bytes, &text) ? MakeHostText(text) : nullptr);
}

namespace {

// A new object cell holding c; without a cell an owned c is deleted.
template <class C>
void PutContainerResult(HostArg* r, C* c) {
  HostCell* cell = MakeObjectCell(c);
  // Without a cell the result cannot carry the container, so an unshared one is emptied and
  // deleted here; a shared one is left alone.
  if (!cell && c && !c->IsShared()) {
    c->Clear();
    delete c;
  }
  SetPtrResult(r, cell);
}

}  // namespace

void PutListResult(HostArg* r, VList* list) { PutContainerResult(r, list); }

void PutMapResult(HostArg* r, VMap* map) { PutContainerResult(r, map); }

bool BytesArg(int32_t argc, const HostArg* args, int32_t i, std::string* out) {
  // Emptied first, so a false return leaves no earlier bytes in out.
  out->clear();
  if (!HasArg(argc, args, i)) return false;
  int32_t n = 0;
  const unsigned char* data = ArgBytes(args[i], &n);
  if (!data || n <= 0) return false;
  out->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return true;
}

bool Base64Arg(int32_t argc, const HostArg* args, int32_t i, std::string* out) {
  out->clear();
  if (!HasArg(argc, args, i)) return false;
  std::string text = ArgText(args[i]);
  // Empty text is refused before decoding, so FromBytesCommand answers false and leaves the
  // container as it was.
  if (text.empty()) return false;
  return Base64DecodeString(text, out);
}

}  // namespace oryx::detail
