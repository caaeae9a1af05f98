// The module edge: the host argument record, the data-type words and the
// calling form of every exported command. This header is shared by the
// engine, the module binding and the runtime layer; the layout is a wire
// contract and is fixed by the static_asserts below.
//
// A record is 12 bytes, packed to 4: an 8-byte value (an int32, int64,
// float, double, or a whole pointer) and a uint32 data-type word. On 64-bit
// builds every address (texts, byte arrays, arrays, object cells) is a full
// pointer in the value field.
#ifndef ORYX_CORE_HOST_RECORD_H_
#define ORYX_CORE_HOST_RECORD_H_

#include <cstddef>
#include <cstdint>

namespace oryx {

// Data-type words of the basic types.
enum HostType : uint32_t {
  kHostNone = 0x80000000u,      // results only: an any-type result with no value
  kHostBool = 0x80000002u,
  kHostDate = 0x80000003u,      // double, OLE automation date
  kHostText = 0x80000004u,      // char* to a NUL-terminated GBK text, null = ""
  kHostBytes = 0x80000005u,     // pointer to a host byte array, null = empty
  kHostRoutine = 0x80000006u,   // address of a module routine
  kHostInt = 0x80000301u,
  kHostLong = 0x80000401u,
  kHostFloat = 0x80000501u,
  kHostDouble = 0x80000601u,
};

// Library-defined object types (low 16 bits of a class-3 word).
enum HostObjectType : uint32_t {
  kHostObjMap = 4,
  kHostObjList = 5,
};

#pragma pack(push, 4)
struct HostArg {
  union {
    int32_t i32;
    int64_t i64;
    float f32;
    double f64;
    void* ptr;
    intptr_t word;
  } value;
  uint32_t type;
};
#pragma pack(pop)

static_assert(sizeof(HostArg) == 12, "host argument record is 12 bytes");
static_assert(offsetof(HostArg, value) == 0, "value at offset 0");
static_assert(offsetof(HostArg, type) == 8, "data-type word at offset 8");
static_assert(sizeof(void*) == 8, "the module edge is laid out for 64-bit");

// An object cell holds one native object pointer.
using HostCell = void*;
static_assert(sizeof(HostCell) == sizeof(void*), "object cell is pointer-sized");

// Host byte array: int32 1, int32 length, then the bytes.
struct HostBytesHeader {
  int32_t one;
  int32_t length;
};
static_assert(sizeof(HostBytesHeader) == 8, "byte array header is 8 bytes");

// Host array: int32 dimension count, one int32 per dimension, then the
// elements. Text and object-cell elements are pointer-sized slots, int32
// elements 4 bytes. Arrays the engine makes are one-dimensional.

// Notification callback of the runtime: code, param1, param2.
using HostNotifyFn = intptr_t (*)(int32_t code, intptr_t p1, intptr_t p2);

// Notification codes the engine sends to the runtime.
enum HostNotifyCode : int32_t {
  kNotifyFreeArray = 2023,  // p1 = data-type word, p2 = array block
  kNotifyAlloc = 2024,      // p1 = byte count; result = block address
  kNotifyFree = 2025,       // p1 = block address
};

// Every exported command: result record, argument count, argument records.
using CommandFn = void (*)(HostArg* result, int32_t argc, HostArg* args);

// The registration entry.
using ProcessNotifyFn = intptr_t (*)(int32_t message, intptr_t p1, intptr_t p2);

}  // namespace oryx

#endif  // ORYX_CORE_HOST_RECORD_H_
