// The engine's side of the module command form: the registered runtime
// callback, allocation of memory that is handed to the runtime, and the
// small helpers every exported family uses to read arguments and write
// results.
//
// Blocks made here belong to the runtime once they are handed out. All
// helpers tolerate a missing callback (no block): they then return null and
// write nothing. Thread safety: the callback is written once at
// registration and read from any thread afterwards.
#ifndef ORYX_CORE_COMMAND_H_
#define ORYX_CORE_COMMAND_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

// Registration entry of the core library: message 1 stores p1 as the
// runtime callback and answers 0; message 6 answers 0; others answer -1.
ORYX_EXPORT intptr_t oryx_ProcessNotifyLib(int32_t message, intptr_t p1, intptr_t p2);

namespace oryx {

// Calls the registered runtime callback; 0 when none is registered.
intptr_t NotifyHost(int32_t code, intptr_t p1, intptr_t p2);

// A runtime block of n bytes, or null (no callback, or the runtime had none).
void* HostAlloc(size_t n);
// Returns a block to the runtime; null is ignored.
void HostFree(void* block);

// Texts handed to the runtime. Empty texts are null pointers.
char* HostDupText(const char* text);
char* HostDupTextN(const char* data, int64_t n);
char* MakeHostText(const std::string& text);
char* MakeHostTextC(const char* text);

// Host byte array {1, length, bytes}; null for length 0 or an absurd length.
void* MakeHostBytes(const void* data, int64_t length);

// Host array {1, n} followed by n pointer-sized slots, zeroed.
void** MakeHostArray(int32_t n);
// Host array {1, n} followed by n int32 elements copied from `values`
// (4 bytes each); a count of 0 still gives an array. Null without a block.
void* MakeHostIntArray(const int32_t* values, int32_t n);
// First element of a host array and, when asked, its element count (the
// product of its sizes). Null array: null, count 0.
void* GetHostArrayElements(void* array, int32_t* count = nullptr);

// Class of a data-type word: 0 none, 1 basic, 2 module record, 3 library object.
int GetDataTypeClass(uint32_t word);
// Library object type number of a class-3 word (its low 16 bits).
inline uint32_t HostObjectTypeOf(uint32_t word) { return word & 0xFFFFu; }

// Seeds the C library generator once per process.
void SeedRandom();

// Argument access. The index is checked against argc; an argument past the
// count, or one the module left out (word 0), reads as empty.
inline bool HasArg(int32_t argc, const HostArg* args, int32_t i) {
  return i >= 0 && i < argc && args != nullptr && args[i].type != 0;
}
inline const char* ArgText(const HostArg& a) {
  return a.value.ptr ? static_cast<const char*>(a.value.ptr) : "";
}
inline bool ArgBool(const HostArg& a) { return a.value.i32 != 0; }
// The object in an object argument's cell; null for an empty cell.
inline void* ArgObject(const HostArg& a) {
  HostCell* cell = static_cast<HostCell*>(a.value.ptr);
  return cell ? *cell : nullptr;
}
inline HostCell* ArgCell(const HostArg& a) { return static_cast<HostCell*>(a.value.ptr); }
// A whole address from an argument record: a 32-bit integer record is
// zero-extended, every other record gives its 8-byte value.
inline intptr_t ArgAddress(const HostArg& a) {
  if (a.type == kHostInt) return static_cast<intptr_t>(static_cast<uint32_t>(a.value.i32));
  return a.value.word;
}
// Bytes of a host byte array argument; length 0 for null.
const unsigned char* ArgBytes(const HostArg& a, int32_t* length);

// A by-reference text argument (a pointer to the module variable's text
// pointer): the old text goes back to the runtime and the variable gets a
// copy of `text` (null for ""). A null variable pointer is ignored.
void SetTextVariable(const HostArg& a, const std::string& text);

// Result writers.
inline void SetBoolResult(HostArg* r, bool v) { r->value.i64 = 0; r->value.i32 = v ? 1 : 0; }
inline void SetIntResult(HostArg* r, int32_t v) { r->value.i64 = 0; r->value.i32 = v; }
inline void SetLongResult(HostArg* r, int64_t v) { r->value.i64 = v; }
inline void SetDoubleResult(HostArg* r, double v) { r->value.f64 = v; }
inline void SetFloatResult(HostArg* r, float v) { r->value.i64 = 0; r->value.f32 = v; }
inline void SetPtrResult(HostArg* r, void* p) { r->value.ptr = p; }
// Returns a block already standing in the result to the runtime.
void FreeResultBlock(HostArg* r);
// A new object cell holding obj, for an object result; null without a block.
HostCell* MakeObjectCell(void* obj);

}  // namespace oryx

#endif  // ORYX_CORE_COMMAND_H_
