/*
 * Turns the two definition files into constant row arrays at compile time, then into linked
 * records at run time. Build walks the rows of one revision, parses their defaults into argument
 * records and collects the command numbers of each type; MakeLibraryRecord wraps the result with
 * version data and the caller's functions. The records hold raw pointers into storage that is
 * never freed, so much of the code is about keeping addresses stable while containers grow.
 */
#include "oryxlib/core/exports/library_tables.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace oryx {

const char kUnavailableCommand[] = "oryx_commandUnavailable";

namespace {

// The identifier by which module programs name this library.
const char kLibraryIdentifier[] = "AA50CDD5A14C4C5DB81BAE05DE4DDE6D";
// "Oryx互联网服务器套件" (GBK); the version digits follow.
const char kDisplayNameStem[] = "Oryx\xBB\xA5\xC1\xAA\xCD\xF8\xB7\xFE\xCE\xF1\xC6\xF7\xCC\xD7\xBC\xFE";

// The definition file is included twice, and each pass turns one kind of row into initializers and
// the other into nothing. The # operator stores the command's name as text, so no function has to
// be linked here.
#define ORYX_COMMAND(number, category, type, also, english, chinese, state, level, defaults, command) \
  {number, category, type, also, english, chinese, state, level, defaults, #command},
#define ORYX_EARLIER_COMMAND(...)
constexpr CommandRow kRows[] = {
#include "oryxlib/core/exports/command_table.def"
};
#undef ORYX_COMMAND
#undef ORYX_EARLIER_COMMAND

#define ORYX_COMMAND(...)
#define ORYX_EARLIER_COMMAND(number, category, type, also, english, chinese, state, level, defaults, command) \
  {number, category, type, also, english, chinese, state, level, defaults, #command},
constexpr CommandRow kEarlierRows[] = {
#include "oryxlib/core/exports/command_table.def"
};
#undef ORYX_COMMAND
#undef ORYX_EARLIER_COMMAND

#define ORYX_TYPE(number, chinese, english, state) {number, chinese, english, state},
constexpr TypeRow kTypes[] = {
#include "oryxlib/core/exports/type_table.def"
};
#undef ORYX_TYPE

constexpr int32_t kEarlierCount = 638;

// Runs at compile time. CommandRowOf and the users of CommandRows index by number without
// searching, so a row out of place has to stop the build. Types count from 1, hence t + 1.
constexpr bool RowsInOrder() {
  for (int32_t k = 0; k < static_cast<int32_t>(sizeof kRows / sizeof kRows[0]); ++k) {
    if (kRows[k].number != k) return false;
  }
  for (int32_t t = 0; t < static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]); ++t) {
    if (kTypes[t].number != t + 1) return false;
  }
  // Earlier rows are found by search, so their order is free and only their range matters.
  for (const CommandRow& row : kEarlierRows) {
    if (row.number < 0 || row.number >= kEarlierCount) return false;
  }
  return true;
}
static_assert(sizeof kRows / sizeof kRows[0] == kLibraryCommandCount, "one row per command number");
static_assert(sizeof kTypes / sizeof kTypes[0] == kLibraryTypeCount, "one row per type");
static_assert(RowsInOrder(), "rows in number order");

// Records of one revision, with the storage they point into.
struct Tables {
  std::vector<CommandRecord> commands;
  std::vector<TypeRecord> types;
  // Deques, because adding at the end does not move existing elements. Pointers from data() and
  // c_str() stay valid, even for short strings kept inside the string object itself.
  std::deque<std::vector<ArgumentRecord>> arguments;
  std::deque<std::string> texts;
  std::vector<std::vector<int32_t>> members;
};

// Arguments described by a defaults column.
std::vector<ArgumentRecord> ParseDefaults(const char* column, std::deque<std::string>* texts) {
  // For "port=i:80|on=b:1" the first item is "port=i:80": eq is 4, the type letter sits at 5, the
  // colon at 6 and the value "80" starts at 7. The rest, "on=b:1", is handled in the next round.
  std::vector<ArgumentRecord> out;
  std::string rest = column;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    const std::string item = rest.substr(0, bar);
    rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    const size_t eq = item.find('=');
    // Skips a malformed item but keeps parsing the others. An item such as "x=t:" passes, since
    // its size 4 equals eq + 3, and yields an empty text rather than a null pointer.
    if (eq == std::string::npos || item.size() < eq + 3 || item[eq + 2] != ':') continue;
    const std::string& label = texts->emplace_back(item.substr(0, eq));
    const std::string value = item.substr(eq + 3);
    ArgumentRecord a{};
    a.name = label.c_str();
    a.flags = kArgHasDefault;
    switch (item[eq + 1]) {
      case 'i':
        a.type = kHostInt;
        a.default_value = std::atoi(value.c_str());
        break;
      case 'b':
        a.type = kHostBool;
        a.default_value = value == "1" ? 1 : 0;
        break;
      case 't':
        a.type = kHostText;
        a.default_value = reinterpret_cast<intptr_t>(texts->emplace_back(value).c_str());
        break;
      default:
        // Continues the while loop, so an item with an unknown type letter adds no argument.
        continue;
    }
    out.push_back(a);
  }
  return out;
}

Tables* Build(TableRevision revision) {
  auto* t = new Tables;  // lives for the process: records point into it
  const int32_t count = CommandCountOf(revision);
  t->commands.reserve(static_cast<size_t>(count));
  // One extra slot lets type numbers, which start at 1, index directly; slot 0 stays empty.
  t->members.resize(kLibraryTypeCount + 1);
  for (int32_t k = 0; k < count; ++k) {
    const CommandRow& row = *CommandRowOf(revision, k);
    CommandRecord r{};
    r.name = row.chinese_name[0] != '\0' ? row.chinese_name : row.english_name;
    r.english_name = row.english_name;
    r.category = row.category;
    r.state = row.state;
    r.level = row.level;
    std::vector<ArgumentRecord>& args = t->arguments.emplace_back(ParseDefaults(row.defaults, &t->texts));
    r.argument_count = static_cast<int32_t>(args.size());
    r.arguments = args.empty() ? nullptr : args.data();
    t->commands.push_back(r);
    // k only rises, so each type's list comes out in number order. A command naming a second type
    // is entered in that list as well.
    if (row.type > 0) t->members[static_cast<size_t>(row.type)].push_back(k);
    if (row.also_type > 0) t->members[static_cast<size_t>(row.also_type)].push_back(k);
  }
  // A separate pass, because push_back may move a list's storage: data() may be taken only once
  // all commands have been entered.
  for (const TypeRow& type : kTypes) {
    const std::vector<int32_t>& list = t->members[static_cast<size_t>(type.number)];
    TypeRecord r{};
    r.name = type.chinese_name;
    r.english_name = type.english_name;
    r.command_count = static_cast<int32_t>(list.size());
    r.commands = list.empty() ? nullptr : list.data();
    r.state = type.state;
    t->types.push_back(r);
  }
  return t;
}

// The first call builds both revisions, whichever is asked for. Static initialization makes
// concurrent first callers wait for the finished tables.
const Tables& TablesOf(TableRevision revision) {
  static const Tables* current = Build(TableRevision::kCurrent);
  static const Tables* earlier = Build(TableRevision::kEarlier);
  return revision == TableRevision::kEarlier ? *earlier : *current;
}

// "Oryx互联网服务器套件" + version, kept for the process.
const char* DisplayName(const char* version) {
  // The lock guards the growth of the deque. The returned pointer stays good after unlocking,
  // since later additions leave earlier strings in place. Every call adds a string, even for a
  // repeated version.
  static std::mutex mu;
  static auto* names = new std::deque<std::string>;
  std::lock_guard<std::mutex> lock(mu);
  return names->emplace_back(std::string(kDisplayNameStem) + version).c_str();
}

}  // namespace

const CommandRow* CommandRows() { return kRows; }
const TypeRow* TypeRows() { return kTypes; }

int32_t CommandCountOf(TableRevision revision) {
  return revision == TableRevision::kEarlier ? kEarlierCount : kLibraryCommandCount;
}

const CommandRow* CommandRowOf(TableRevision revision, int32_t k) {
  if (k < 0 || k >= CommandCountOf(revision)) return nullptr;
  // The earlier table is stored as differences: a number with its own earlier row gets that one,
  // and the others fall through to the current row. Number 638 is already null for the earlier
  // revision, whose last is 637.
  if (revision == TableRevision::kEarlier) {
    for (const CommandRow& row : kEarlierRows) {
      if (row.number == k) return &row;
    }
  }
  return &kRows[k];
}

const CommandRecord* CommandRecords(TableRevision revision) { return TablesOf(revision).commands.data(); }
const TypeRecord* TypeRecords(TableRevision revision) { return TablesOf(revision).types.data(); }

// The functions pointer is stored, not the array, so the caller must keep the array alive as long
// as the record is used, with a slot for each number below command_count.
LibraryRecord MakeLibraryRecord(TableRevision revision, const char* version, const CommandFn* functions,
                                ProcessNotifyFn notify) {
  LibraryRecord r{};
  r.format = kLibraryRecordFormat;
  r.identifier = kLibraryIdentifier;
  r.version_major = 1;
  r.version_minor = 7;
  r.build = 51;
  r.runtime_major = 5;
  r.runtime_minor = 0;
  r.support_major = 3;
  r.support_minor = 0;
  r.display_name = DisplayName(version);
  r.language = 1;
  r.state = 0x80000100u;
  r.type_count = kLibraryTypeCount;
  r.types = TypeRecords(revision);
  r.command_count = CommandCountOf(revision);
  r.commands = CommandRecords(revision);
  r.functions = functions;
  r.notify = notify;
  return r;
}

}  // namespace oryx
