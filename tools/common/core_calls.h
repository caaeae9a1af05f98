// The tools' way to the engine, as a module program reaches it: the core
// library opened through the runtime layer, and its commands called by
// name in the module command form. Typed wrappers for what sitepack and
// logmonitor use: maps, lists, the site server, text files, text
// templates, paths and the site pack.
//
// BindCore binds once per process; everything else needs it bound. Texts
// are GBK. Not thread-safe: the tools call the engine from their UI thread.
#ifndef ORYX_TOOLS_COMMON_CORE_CALLS_H_
#define ORYX_TOOLS_COMMON_CORE_CALLS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/core/host_record.h"
#include "runtime/host_args.h"

namespace oryx::tools {

// Opens the core library (ORYX_LIB, else ../lib/liboryx.so beside the
// program, else liboryx.so beside it). False with the reason.
bool BindCore(std::string* error);
// Calls the named command; a zeroed result when the core lacks it.
HostArg CallCore(const char* command, rt::Args& args);

inline constexpr uint32_t kMapWord = 0x10000u + kHostObjMap;
inline constexpr uint32_t kListWord = 0x10000u + kHostObjList;
inline constexpr uint32_t kServerWord = 0x7101;

class CoreList;

// A VMap of the engine, created with the object and released with it.
class CoreMap {
 public:
  CoreMap();
  ~CoreMap();
  CoreMap(const CoreMap&) = delete;
  CoreMap& operator=(const CoreMap&) = delete;

  const rt::Cell& cell() const { return cell_; }
  void Clear();
  int32_t Count();
  bool Exists(const std::string& key);
  void SetTrue(const std::string& key);
  bool Delete(const std::string& key);
  std::vector<std::string> Keys();
  bool FromJSON(const std::string& text);
  std::string ToJSON(bool styled);
  // The list (map) under the key, a copy, into `out`; false when none
  // stands there.
  bool GetList(const std::string& key, CoreList* out);
  bool GetMap(const std::string& key, CoreMap* out);
  // Replaces this map's object by the one a command handed back.
  void Adopt(void* map);
  // CreateByDatas: clears the map, then key -> a copy of the object (a
  // list or map, of the data-type word) for each pair.
  bool FillFromPairs(const std::vector<std::pair<std::string, const rt::Cell*>>& pairs, uint32_t word);

 private:
  rt::Cell cell_;
};

// A VList of the engine holding texts.
class CoreList {
 public:
  CoreList();
  ~CoreList();
  CoreList(const CoreList&) = delete;
  CoreList& operator=(const CoreList&) = delete;

  const rt::Cell& cell() const { return cell_; }
  void Clear();
  void Append(const std::string& text);
  int32_t Count();
  // Text at 1-based position n; "" outside the list.
  std::string GetString(int32_t n);
  // Replaces this list's object by the one a command handed back.
  void Adopt(void* list);

 private:
  rt::Cell cell_;
};

// A site server object (oryx_httpserverCreate ... Release).
class CoreSite {
 public:
  CoreSite();
  ~CoreSite();
  CoreSite(const CoreSite&) = delete;
  CoreSite& operator=(const CoreSite&) = delete;

  bool Init(const std::string& root);
  // Kinds: 0 root, 1 temporary, 3 configuration, 5 module, 6 log.
  std::string DirPath(int32_t kind);
  std::string FilePath(int32_t kind, const std::string& relative);
  std::string ConfigValue(const std::string& key);

 private:
  rt::Cell cell_;
};

// oryx_globalhelperReadStringFile: the content in GBK ("" for none).
std::string CoreReadTextFile(const std::string& path);
// oryx_globalhelperWriteStringFile with a charset ("" writes as given).
bool CoreWriteTextFile(const std::string& path, const std::string& content, const std::string& charset);
// oryx_globalhelperCreateString with text values.
std::string CoreFormat(const std::string& tmpl, const std::vector<std::string>& values);

std::string CorePathJoin(const std::string& a, const std::string& b);
std::string CorePathParent(const std::string& path);
std::string CorePathExt(const std::string& path, bool lower);
std::string CorePathFormat(const std::string& path);
bool CorePathIsFile(const std::string& path);
bool CorePathIsDir(const std::string& path);
// oryx_globalpathMakeAnyDir: the directory and its missing parents.
bool CoreMakeDirs(const std::string& dir);
std::vector<std::string> CoreDirList(const std::string& dir);
std::vector<std::string> CoreFileList(const std::string& dir);

// PackSite (command 619): the pack's bytes; false when the core made none.
bool CorePackSite(const std::string& root, std::string* bytes);

}  // namespace oryx::tools

#endif  // ORYX_TOOLS_COMMON_CORE_CALLS_H_
