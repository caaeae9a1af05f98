// Argument records for module code: the few lines every view needs to call
// an engine command by number. Copy this header into your module.
//
//   oryx::HostArg r = Call(kGetParam, {Obj(kRequest, request), Text("q")});
//   std::string q = TakeText(r);
//
// Every command takes a result record, a count and the argument records
// (12 bytes: the value, then the data-type word). Texts are GBK; a text
// or byte result belongs to the caller, who hands it back with rt::Free
// (TakeText / TakeBytes do). The numbers are those of docs/commands.md.
#ifndef EXAMPLES_APP_ORYX_ARGS_H_
#define EXAMPLES_APP_ORYX_ARGS_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "binding/binding.h"
#include "oryxlib/core/host_record.h"
#include "runtime/host_heap.h"

namespace app {

// Object type words in a module: library 2 (after the runtime), type n.
constexpr uint32_t kServer = 0x20001, kRequest = 0x20002, kResponse = 0x20003, kMap = 0x20004,
                   kPool = 0x20008, kConn = 0x20009, kValidator = 0x2000F;

inline oryx::HostArg Obj(uint32_t type, void* cell) {
  oryx::HostArg a{};
  a.value.ptr = cell;
  a.type = type;
  return a;
}
inline oryx::HostArg Text(const std::string& text) { return Obj(oryx::kHostText, const_cast<char*>(text.c_str())); }
inline oryx::HostArg Int(int32_t v) {
  oryx::HostArg a{};
  a.value.i32 = v;
  a.type = oryx::kHostInt;
  return a;
}
inline oryx::HostArg Long(int64_t v) {
  oryx::HostArg a{};
  a.value.i64 = v;
  a.type = oryx::kHostLong;
  return a;
}
inline oryx::HostArg Bool(bool v) {
  oryx::HostArg a{};
  a.value.i32 = v ? 1 : 0;
  a.type = oryx::kHostBool;
  return a;
}
// A by-reference argument: the command writes the variable at `where`.
inline oryx::HostArg Ref(uint32_t type, void* where) { return Obj(type, where); }
inline oryx::HostArg Omitted() { return oryx::HostArg{}; }

// Calls command `number`; the result record it wrote.
inline oryx::HostArg Call(int32_t number, std::initializer_list<oryx::HostArg> args) {
  std::vector<oryx::HostArg> records(args);
  oryx::HostArg result{};
  oryx::binding::Call(number, &result, static_cast<int32_t>(records.size()), records.data());
  return result;
}

// A text result (or text variable), handed back to the runtime.
inline std::string TakeText(void* text) {
  if (text == nullptr) return std::string();
  std::string out(static_cast<const char*>(text));
  oryx::rt::Free(text);
  return out;
}
inline std::string TakeText(const oryx::HostArg& r) { return TakeText(r.value.ptr); }

// A byte-array result, handed back to the runtime.
inline std::string TakeBytes(const oryx::HostArg& r) {
  if (r.value.ptr == nullptr) return std::string();
  const auto* header = static_cast<const oryx::HostBytesHeader*>(r.value.ptr);
  std::string out(reinterpret_cast<const char*>(header + 1), static_cast<std::size_t>(header->length));
  oryx::rt::Free(r.value.ptr);
  return out;
}

// A byte-array argument: the header and the bytes, kept alive by the caller.
struct Bytes {
  explicit Bytes(const std::string& data) : block(sizeof(oryx::HostBytesHeader) + data.size()) {
    oryx::HostBytesHeader header{1, static_cast<int32_t>(data.size())};
    std::memcpy(block.data(), &header, sizeof(header));
    if (!data.empty()) std::memcpy(block.data() + sizeof(header), data.data(), data.size());
  }
  oryx::HostArg Arg() { return Obj(oryx::kHostBytes, block.data()); }
  std::vector<char> block;
};

// An object cell in runtime memory, freed with the scope (the engine's
// object in it is released by the command the type gives for that).
struct Cell {
  Cell() : cell(static_cast<oryx::HostCell*>(oryx::rt::Alloc(sizeof(oryx::HostCell)))) { *cell = nullptr; }
  ~Cell() { oryx::rt::Free(cell); }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  oryx::HostCell* cell;
};

}  // namespace app

#endif  // EXAMPLES_APP_ORYX_ARGS_H_
