/*
 * Wraps numbered engine commands in typed C++ calls. Each wrapper packs its arguments into
 * rt::Args, sends them through Run to CallEngine and reads the answer from the returned HostArg.
 * The map and list classes each own one heap cell that stands for the engine's object: the
 * constructor allocates it and runs the create command, later calls pass it first, and the
 * destructor releases the object before freeing the cell.
 */
#include "tools/logsift/engine.h"

#include <ctime>
#include <functional>

#include "oryxlib/core/util/time_util.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"

namespace oryx::logsift {
namespace {

// Type words of the two library types as this program carries them (the
// library comes first in its list).
constexpr uint32_t kMapWord = 0x10000u + kHostObjMap;
constexpr uint32_t kListWord = 0x10000u + kHostObjList;

HostCell* NewCell() {
  auto* cell = static_cast<HostCell*>(rt::Alloc(sizeof(HostCell)));
  *cell = nullptr;
  return cell;
}

// The result starts value-initialised, so the command does not see leftover stack contents in it.
// `a` has to outlive the call, which works on its data directly.
HostArg Run(int32_t number, rt::Args& a) {
  HostArg r{};
  CallEngine(number, &r, a.count(), a.data());
  return r;
}

// A map command on (map, key[, value]).
HostArg Keyed(HostCell* map, int32_t number, const std::string& key,
              const std::function<void(rt::Args&)>& value = {}) {
  // The order is fixed: map, key, then the value if there is one. GetInt sends two arguments,
  // SetInt three.
  rt::Args a;
  a.ObjectCell(map, kMapWord).Text(key);
  if (value) value(a);
  return Run(number, a);
}

// Create and release take the same single argument, the cell, and their result is dropped.
void Lifetime(int32_t number, HostCell* cell, uint32_t word) {
  rt::Args a;
  a.ObjectCell(cell, word);
  Run(number, a);
}

}  // namespace

EngineMap::EngineMap() : cell_(NewCell()) { Lifetime(kMapCreate, cell_, kMapWord); }

EngineMap::~EngineMap() {
  // The release command still needs the cell, so freeing it comes second.
  Lifetime(kMapRelease, cell_, kMapWord);
  rt::Free(cell_);
}

int32_t EngineMap::GetInt(const std::string& key) { return Keyed(cell_, kMapGetInt, key).value.i32; }
int64_t EngineMap::GetLong(const std::string& key) { return Keyed(cell_, kMapGetLong, key).value.i64; }
bool EngineMap::GetBool(const std::string& key) { return Keyed(cell_, kMapGetBool, key).value.i32 != 0; }
bool EngineMap::Exists(const std::string& key) { return Keyed(cell_, kMapExists, key).value.i32 != 0; }

void EngineMap::SetInt(const std::string& key, int32_t value) {
  Keyed(cell_, kMapSetInt, key, [value](rt::Args& a) { a.Int(value); });
}

void EngineMap::SetLong(const std::string& key, int64_t value) {
  Keyed(cell_, kMapSetLong, key, [value](rt::Args& a) { a.Long(value); });
}

void EngineMap::SetBool(const std::string& key, bool value) {
  Keyed(cell_, kMapSetBool, key, [value](rt::Args& a) { a.Bool(value); });
}

std::vector<std::string> EngineMap::Keys() {
  rt::Args a;
  a.ObjectCell(cell_, kMapWord);
  HostArg r = Run(kMapGetKeys, a);
  return rt::TakeTextArray(r);
}

void EngineMap::Clear() {
  rt::Args a;
  a.ObjectCell(cell_, kMapWord);
  Run(kMapClear, a);
}

EngineList::EngineList() : cell_(NewCell()) { Lifetime(kListCreate, cell_, kListWord); }

EngineList::~EngineList() {
  Lifetime(kListRelease, cell_, kListWord);
  rt::Free(cell_);
}

void EngineList::Append(int32_t value) {
  rt::Args a;
  a.ObjectCell(cell_, kListWord).Int(value);
  Run(kListAppender, a);
}

// `n` goes to the command unchanged; no base is shifted and no range is checked here.
int32_t EngineList::GetInt(int32_t n) {
  rt::Args a;
  a.ObjectCell(cell_, kListWord).Int(n);
  return Run(kListGetInt, a).value.i32;
}

int32_t EngineList::Count() {
  rt::Args a;
  a.ObjectCell(cell_, kListWord);
  return Run(kListCount, a).value.i32;
}

// `date` is a day number, not Unix seconds; LocalOleDate makes the conversion.
std::string EngineTimeToString(double date, const std::string& format) {
  rt::Args a;
  a.Date(date).Text(format);
  HostArg r = Run(kTimeToString, a);
  return rt::TakeText(r);
}

double LocalOleDate(int64_t unix_seconds) {
  // The offset is the one in force at that moment, not today's, so daylight saving follows the
  // record's own date.
  const int64_t local = unix_seconds + LocalOffsetSeconds(static_cast<std::time_t>(unix_seconds));
  // Day 25569 is 1 January 1970 in OLE dates. With an offset of 28800, Unix time 0 becomes 28800 /
  // 86400 + 25569 = 25569.333, which is 08:00 that day.
  return static_cast<double>(local) / 86400.0 + 25569.0;
}

std::string EngineReadTextFile(const std::string& path) {
  rt::Args a;
  a.Text(path);
  HostArg r = Run(kReadStringFile, a);
  return rt::TakeText(r);
}

}  // namespace oryx::logsift
