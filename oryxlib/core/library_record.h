// The library record: how a library of commands introduces itself to the
// module runtime, with the description of its commands and types. The core
// library hands out its own record through its export "GetNewInf"; a
// library built with the module binding carries one of the same layout.
// This header is shared by the engine, the binding and the runtime layer.
//
// The layout is the runtime's: every field that holds an address is
// pointer-sized, every other field keeps its width; the static_asserts fix
// it. Records are read-only data that live as long as the image holding
// them, so a reader may keep pointers into them for the life of the process.
#ifndef ORYX_CORE_LIBRARY_RECORD_H_
#define ORYX_CORE_LIBRARY_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "oryxlib/core/host_record.h"

namespace oryx {

// Number of library commands (0-685; 642 is not used) and of types.
constexpr int32_t kLibraryCommandCount = 686;
constexpr int32_t kLibraryTypeCount = 30;
constexpr int32_t kUnusedCommand = 642;

// Record format number of a library record.
constexpr uint32_t kLibraryRecordFormat = 0x1312D65u;

// Global command categories (member commands carry -1).
enum CommandCategory : int16_t {
  kCategoryMember = -1,
  kCategoryServerUtility = 2,  // 服务器辅助
  kCategoryObjectFactory = 3,  // 对象工厂
  kCategoryPath = 4,           // 路径处理
};

// Command state flags.
enum CommandState : uint16_t {
  kStateHidden = 0x0004,         // not shown to module authors
  kStateSpecial = 0x0008,
  kStateRepeatLast = 0x0020,     // the last argument may be repeated
  kStateArrayResult = 0x0040,    // the result is an array of the result type
  kStateCopy = 0x0080,           // BaseClone
  kStateDestructor = 0x0100,     // BaseRelease
  kStateConstructor = 0x0200,    // BaseCreate
  kStateCommand = 0x8000,        // every other command
};

// Argument flags.
enum ArgumentFlag : uint32_t {
  kArgHasDefault = 1,
  kArgMayOmit = 2,
  kArgByReference = 4,
  kArgArrayVariable = 8,
  kArgArrayData = 32,
};

struct ArgumentRecord {
  const char* name;
  const char* explanation;
  int16_t reserved[2];
  uint32_t type;             // data-type word
  intptr_t default_value;    // an integer, or the address of a default text
  uint32_t flags;            // ArgumentFlag bits
};

struct CommandRecord {
  const char* name;          // Chinese name (GBK)
  const char* english_name;
  const char* explanation;
  int16_t category;          // CommandCategory
  uint16_t state;            // CommandState bits
  uint32_t result_type;      // data-type word; 0 when not described
  uint16_t reserved;
  int16_t level;             // 1, or 2
  int16_t reserved2[2];
  int32_t argument_count;    // described arguments
  const ArgumentRecord* arguments;
};

struct TypeRecord {
  const char* name;          // Chinese name (GBK)
  const char* english_name;
  const char* explanation;
  int32_t command_count;
  const int32_t* commands;   // the type's command numbers
  uint32_t state;            // 0x80000000, or 0x80000001
  uint32_t reserved[8];
};

struct LibraryRecord {
  uint32_t format;           // kLibraryRecordFormat
  const char* identifier;    // names the library in module programs
  int32_t version_major;
  int32_t version_minor;
  int32_t build;
  int32_t runtime_major;     // runtime version required
  int32_t runtime_minor;
  int32_t support_major;     // the runtime's core support library required
  int32_t support_minor;
  const char* display_name;  // GBK
  const char* explanation;
  int32_t language;
  uint32_t state;
  int32_t type_count;
  const TypeRecord* types;
  int32_t command_count;
  const CommandRecord* commands;
  const CommandFn* functions;  // command_count functions, slot k serving command k
  ProcessNotifyFn notify;      // the library's notification entry
};

static_assert(sizeof(ArgumentRecord) == 40, "argument record layout");
static_assert(offsetof(ArgumentRecord, type) == 20 && offsetof(ArgumentRecord, default_value) == 24,
              "argument record layout");
static_assert(sizeof(CommandRecord) == 56, "command record layout");
static_assert(offsetof(CommandRecord, category) == 24 && offsetof(CommandRecord, level) == 34 &&
                  offsetof(CommandRecord, argument_count) == 40 && offsetof(CommandRecord, arguments) == 48,
              "command record layout");
static_assert(sizeof(TypeRecord) == 80, "type record layout");
static_assert(offsetof(TypeRecord, command_count) == 24 && offsetof(TypeRecord, commands) == 32 &&
                  offsetof(TypeRecord, state) == 40,
              "type record layout");
static_assert(offsetof(LibraryRecord, identifier) == 8 && offsetof(LibraryRecord, display_name) == 48 &&
                  offsetof(LibraryRecord, types) == 80 && offsetof(LibraryRecord, command_count) == 88 &&
                  offsetof(LibraryRecord, commands) == 96 && offsetof(LibraryRecord, functions) == 104 &&
                  offsetof(LibraryRecord, notify) == 112 && sizeof(LibraryRecord) == 120,
              "library record layout");

// The core's information entry, exported as "GetNewInf".
using CoreInfoFn = const LibraryRecord* (*)();

}  // namespace oryx

#endif  // ORYX_CORE_LIBRARY_RECORD_H_
