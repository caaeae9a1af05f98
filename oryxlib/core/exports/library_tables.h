// The library's command and type tables (command_table.def and
// type_table.def) as rows, and the records of a library record built from
// them. The core library and the module binding both build their records
// here, so the two never disagree on a number.
//
// Everything returned is built once and lives for the process; the
// functions may be called from any thread.
#ifndef ORYX_CORE_EXPORTS_LIBRARY_TABLES_H_
#define ORYX_CORE_EXPORTS_LIBRARY_TABLES_H_

#include <cstdint>

#include "oryxlib/core/library_record.h"

namespace oryx {

// One row of the command table.
struct CommandRow {
  int32_t number;
  int16_t category;     // CommandCategory
  int32_t type;         // library type of a member, 0 for a global command
  int32_t also_type;    // a second type listing the command, or 0
  const char* english_name;
  const char* chinese_name;  // GBK; "" where the library gives none
  uint16_t state;
  int16_t level;
  const char* defaults;      // "label=i:INT|label=b:0|label=t:TEXT"
  const char* command;       // name of the oryx_ command serving it
};

// One row of the type table.
struct TypeRow {
  int32_t number;
  const char* chinese_name;  // GBK
  const char* english_name;
  uint32_t state;
};

// The name of the command that serves the numbers no engine command serves.
extern const char kUnavailableCommand[];

// The kLibraryCommandCount rows, row k for number k.
const CommandRow* CommandRows();
// The kLibraryTypeCount type rows, row k - 1 for type k.
const TypeRow* TypeRows();

// Which table: the current one (686 commands) or the earlier one (638,
// with 573-584 as global commands).
enum class TableRevision { kCurrent, kEarlier };

// Command count of a revision.
int32_t CommandCountOf(TableRevision revision);

// Row of number k in a revision; null outside 0 .. count - 1.
const CommandRow* CommandRowOf(TableRevision revision, int32_t k);

// Command records (CommandCountOf(revision) of them, record k for number k)
// and type records (kLibraryTypeCount) of a revision. A command record's
// name is its Chinese name, else its English name; its arguments are the
// arguments that carry a default. A type record lists its commands in
// number order.
const CommandRecord* CommandRecords(TableRevision revision);
const TypeRecord* TypeRecords(TableRevision revision);

// A library record of this library for a revision: its identifier,
// versions, display name ("Oryx互联网服务器套件" + version, GBK), the
// revision's command and type records, and the given command functions
// and notification entry. The record points into storage that lives for
// the process.
LibraryRecord MakeLibraryRecord(TableRevision revision, const char* version, const CommandFn* functions,
                                ProcessNotifyFn notify);

}  // namespace oryx

#endif  // ORYX_CORE_EXPORTS_LIBRARY_TABLES_H_
