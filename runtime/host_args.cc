/*
 * Builds the argument list for a command call and turns its result record back into C++ values.
 * The builder methods append one record per call, in call order, and return the same Args so that
 * calls chain; Call or CallInto then hands the count and the records to the command. Blocks made
 * for texts and bytes stay in owned_ until the Args is destroyed, so it must outlive the call. The
 * Take functions copy first, then free the block and null the result's pointer.
 */
#include "runtime/host_args.h"

#include <cstring>

#include "runtime/host_heap.h"

namespace oryx::rt {

Cell::Cell() : cell_(static_cast<HostCell*>(Alloc(sizeof(HostCell)))) { *cell_ = nullptr; }
Cell::~Cell() { Free(cell_); }

Args::~Args() {
  for (void* p : owned_) Free(p);
}

static HostArg Record(uint32_t type) {
  HostArg a;
  // Clears the whole value, so a 32-bit member leaves no stray bytes beside it and an unset
  // pointer reads as null.
  std::memset(&a, 0, sizeof a);
  a.type = type;
  return a;
}

Args& Args::Object(const Cell& cell, uint32_t type_word) { return ObjectCell(cell.address(), type_word); }

// Passes the address of the cell, not the object in it. The cell is not added to owned_, so the
// caller keeps it alive.
Args& Args::ObjectCell(HostCell* cell, uint32_t type_word) {
  HostArg a = Record(type_word);
  a.value.ptr = cell;
  records_.push_back(a);
  return *this;
}

Args& Args::Bool(bool v) {
  HostArg a = Record(kHostBool);
  a.value.i32 = v ? 1 : 0;
  records_.push_back(a);
  return *this;
}

Args& Args::Int(int32_t v) {
  HostArg a = Record(kHostInt);
  a.value.i32 = v;
  records_.push_back(a);
  return *this;
}

Args& Args::Long(int64_t v) {
  HostArg a = Record(kHostLong);
  a.value.i64 = v;
  records_.push_back(a);
  return *this;
}

Args& Args::Float(float v) {
  HostArg a = Record(kHostFloat);
  a.value.f32 = v;
  records_.push_back(a);
  return *this;
}

Args& Args::Double(double v) {
  HostArg a = Record(kHostDouble);
  a.value.f64 = v;
  records_.push_back(a);
  return *this;
}

Args& Args::Date(double v) {
  HostArg a = Record(kHostDate);
  a.value.f64 = v;
  records_.push_back(a);
  return *this;
}

Args& Args::Text(const std::string& v) {
  char* block = static_cast<char*>(Alloc(v.size() + 1));
  std::memcpy(block, v.data(), v.size());
  // An empty text still gets a one-byte block holding the terminator, which keeps it distinct from
  // NullText.
  block[v.size()] = '\0';
  owned_.push_back(block);
  HostArg a = Record(kHostText);
  a.value.ptr = block;
  records_.push_back(a);
  return *this;
}

Args& Args::NullText() {
  records_.push_back(Record(kHostText));
  return *this;
}

Args& Args::Bytes(const std::string& v) {
  HostArg a = Record(kHostBytes);
  // Empty input makes no block and passes a null pointer. Three bytes give a header {1, 3}
  // followed directly by the three bytes.
  if (!v.empty()) {
    auto* block = static_cast<unsigned char*>(Alloc(sizeof(HostBytesHeader) + v.size()));
    HostBytesHeader h{1, static_cast<int32_t>(v.size())};
    std::memcpy(block, &h, sizeof h);
    std::memcpy(block + sizeof h, v.data(), v.size());
    owned_.push_back(block);
    a.value.ptr = block;
  }
  records_.push_back(a);
  return *this;
}

Args& Args::Omitted() {
  // Type 0 with a zero value still takes a place in the list, so later arguments keep their
  // positions.
  records_.push_back(Record(0));
  return *this;
}

Args& Args::Raw(const HostArg& a) {
  records_.push_back(a);
  return *this;
}

Args& Args::TextRef(char** variable) {
  HostArg a = Record(kHostText);
  a.value.ptr = variable;
  records_.push_back(a);
  return *this;
}

// The type word is the same as Int's; only the command's own parameter declaration tells that the
// value is an address.
Args& Args::IntRef(int32_t* variable) {
  HostArg a = Record(kHostInt);
  a.value.ptr = variable;
  records_.push_back(a);
  return *this;
}

Args& Args::RecordAt(void* record, uint32_t type_word) {
  HostArg a = Record(type_word);
  a.value.ptr = record;
  records_.push_back(a);
  return *this;
}

// The flag is or-ed in: 0x40000003 becomes 0x60000003.
Args& Args::RecordArray(void* array, uint32_t type_word) { return RecordAt(array, type_word | 0x20000000u); }

Args& Args::RecordArrayRef(void** variable, uint32_t type_word) { return RecordAt(variable, type_word | 0x20000000u); }

HostArg Call(CommandFn fn, Args& args) {
  HostArg r = Record(0);
  fn(&r, args.count(), args.data());
  return r;
}

// The result is passed as it stands, without clearing what it holds.
void CallInto(CommandFn fn, Args& args, HostArg* result) { fn(result, args.count(), args.data()); }

std::string TextOf(const HostArg& r) {
  return r.value.ptr ? std::string(static_cast<const char*>(r.value.ptr)) : std::string();
}

std::string TakeText(HostArg& r) {
  std::string s = TextOf(r);
  Free(r.value.ptr);
  // With the pointer nulled, a second take yields an empty string instead of freeing the block
  // twice.
  r.value.ptr = nullptr;
  return s;
}

std::string BytesOfBlock(const void* block) {
  if (!block) return std::string();
  HostBytesHeader h;
  std::memcpy(&h, block, sizeof h);
  return std::string(static_cast<const char*>(block) + sizeof h, static_cast<size_t>(h.length));
}

std::string TakeBytes(HostArg& r) {
  std::string s = BytesOfBlock(r.value.ptr);
  Free(r.value.ptr);
  r.value.ptr = nullptr;
  return s;
}

void* TakeObject(HostArg& r) {
  auto* cell = static_cast<HostCell*>(r.value.ptr);
  if (!cell) return nullptr;
  // The object pointer must be read before its cell is freed. The object itself is left alone.
  void* obj = *cell;
  Free(cell);
  r.value.ptr = nullptr;
  return obj;
}

std::vector<std::string> TakeTextArray(HostArg& r) {
  std::vector<std::string> out;
  auto* p = static_cast<unsigned char*>(r.value.ptr);
  if (!p) return out;
  int32_t dims = 0, n = 0;
  std::memcpy(&dims, p, 4);
  std::memcpy(&n, p + 4, 4);
  // The elements follow the dimension count and one 4-byte size per dimension: with one dimension
  // they start at byte 8.
  auto* slots = reinterpret_cast<char**>(p + 4 + 4 * static_cast<size_t>(dims));
  // Null elements become empty strings. The copies must be made before FreeArray releases the
  // texts.
  for (int32_t i = 0; i < n; ++i) out.emplace_back(slots[i] ? slots[i] : "");
  FreeArray(kHostText, p);
  r.value.ptr = nullptr;
  return out;
}

std::vector<int32_t> TakeIntArray(HostArg& r) {
  std::vector<int32_t> out;
  auto* p = static_cast<unsigned char*>(r.value.ptr);
  if (!p) return out;
  int32_t dims = 0, n = 0;
  std::memcpy(&dims, p, 4);
  std::memcpy(&n, p + 4, 4);
  // A negative count is taken as zero, since the cast to size_t would turn it into a huge size.
  out.resize(static_cast<size_t>(n < 0 ? 0 : n));
  if (!out.empty()) std::memcpy(out.data(), p + 4 + 4 * static_cast<size_t>(dims), out.size() * 4);
  FreeArray(kHostInt, p);
  r.value.ptr = nullptr;
  return out;
}

}  // namespace oryx::rt
