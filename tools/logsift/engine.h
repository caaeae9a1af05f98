// logsift's way to the engine: the core library's commands it calls, by
// their numbers in the library's command table, and owners of the maps and
// lists it keeps in the engine.
//
// BindEngine binds the core once per process; every other call needs it
// bound. EngineMap and EngineList are not thread-safe (one user at a time,
// as the engine's maps and lists); the free functions may run on any
// thread.
#ifndef ORYX_TOOLS_LOGSIFT_ENGINE_H_
#define ORYX_TOOLS_LOGSIFT_ENGINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/core/host_record.h"

namespace oryx::logsift {

enum EngineCommand : int32_t {
  kMapCreate = 29,
  kMapRelease = 30,
  kMapGetInt = 35,
  kMapGetLong = 36,
  kMapGetBool = 39,
  kMapSetInt = 43,
  kMapSetLong = 44,
  kMapSetBool = 47,
  kMapGetKeys = 51,
  kMapClear = 53,
  kListCreate = 54,
  kListRelease = 55,
  kListGetInt = 60,
  kListCount = 91,
  kMapExists = 134,
  kListAppender = 189,
  kTimeToString = 221,
  kReadStringFile = 251,
};

// Binds the core library logsift carries (once; later calls answer as the
// first did). When no core can be bound the binding ends the process with
// its own message; false with a reason is left for a binding that returns.
bool BindEngine(std::string* error);
// Calls command `number` with a zeroed result record.
void CallEngine(int32_t number, HostArg* result, int32_t argc, HostArg* args);

// A VMap of the engine, created with the object and released with it.
class EngineMap {
 public:
  EngineMap();
  ~EngineMap();
  EngineMap(const EngineMap&) = delete;
  EngineMap& operator=(const EngineMap&) = delete;

  int32_t GetInt(const std::string& key);  // 0 when absent
  void SetInt(const std::string& key, int32_t value);
  int64_t GetLong(const std::string& key);
  void SetLong(const std::string& key, int64_t value);
  bool GetBool(const std::string& key);
  void SetBool(const std::string& key, bool value);
  bool Exists(const std::string& key);
  // The keys in the order the map hands them out.
  std::vector<std::string> Keys();
  void Clear();

 private:
  HostCell* cell_;
};

// A VList of the engine holding int32 values.
class EngineList {
 public:
  EngineList();
  ~EngineList();
  EngineList(const EngineList&) = delete;
  EngineList& operator=(const EngineList&) = delete;

  void Append(int32_t value);
  // Value at 1-based position n; 0 outside the list.
  int32_t GetInt(int32_t n);
  int32_t Count();

 private:
  HostCell* cell_;
};

// The date (an OLE automation date of local calendar fields) formatted
// with a strftime-style format by the engine.
std::string EngineTimeToString(double date, const std::string& format);
// The OLE date of an instant's calendar fields in the local time zone.
double LocalOleDate(int64_t unix_seconds);

// A text file's content in GBK, converted by the engine from the charset it
// detects (UTF-8 among them); empty for a missing, unreadable or empty
// file. `path` is GBK.
std::string EngineReadTextFile(const std::string& path);

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_ENGINE_H_
