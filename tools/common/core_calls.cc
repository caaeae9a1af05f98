/*
 * Wraps commands of the core shared library as C++ functions and small owning classes. A wrapper
 * packs its inputs into rt::Args in the order the command takes them, CallCore finds the command
 * by name and runs it, and the wrapper reads the number, text, array or object out of the returned
 * HostArg. BindCore is the one place that opens the library, so it has to succeed before any
 * wrapper is used, constructors included. CoreMap, CoreList and CoreSite each hold one core object
 * in a cell, created by the constructor and released by the destructor.
 */
#include "tools/common/core_calls.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "runtime/core_library.h"
#include "tools/common/program_dir.h"

namespace oryx::tools {
namespace {

rt::CoreLibrary& Library() {
  static rt::CoreLibrary core;  // stays loaded until the process ends
  return core;
}

std::string LibraryPath() {
  // A non-empty ORYX_LIB wins and is not tested for access, so a wrong path there shows up as a
  // failure to open and the other places are not tried.
  if (const char* env = std::getenv("ORYX_LIB"); env && *env) return env;
  const std::string dir = ProgramDirectory();
  for (const std::string& p : {dir + "/../lib/liboryx.so", dir + "/liboryx.so"}) {
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  // Neither candidate is readable. The first is returned all the same, so that opening it fails
  // and yields an error text to report.
  return dir + "/../lib/liboryx.so";
}

// Serves commands whose only argument is the object and whose result is not needed, such as
// create, clear and release.
void Lifetime(const char* command, const rt::Cell& cell, uint32_t word) {
  rt::Args a;
  a.Object(cell, word);
  CallCore(command, a);
}

bool CallBool(const char* command, rt::Args& a) { return CallCore(command, a).value.i32 != 0; }
std::string CallText(const char* command, rt::Args& a) {
  HostArg r = CallCore(command, a);
  return rt::TakeText(r);
}
std::vector<std::string> CallTexts(const char* command, rt::Args& a) {
  HostArg r = CallCore(command, a);
  return rt::TakeTextArray(r);
}

}  // namespace

bool BindCore(std::string* error) {
  static std::once_flag once;
  static bool bound = false;
  static std::string reason;
  // Runs once for the process, and the outcome is kept in statics. Later calls, from any thread,
  // get the first result again: a failure is not retried, and a change to ORYX_LIB after the first
  // call has no effect.
  std::call_once(once, [] {
    bound = Library().Open(LibraryPath());
    if (!bound) reason = Library().error();
  });
  if (!bound && error) *error = reason;
  return bound;
}

HostArg CallCore(const char* command, rt::Args& args) {
  CommandFn fn = Library().Command(command);
  // Looked up by name on each call. A missing command is reported on stderr and gives an empty
  // HostArg, so the tool carries on and the caller is not told apart from the message.
  if (!fn) {
    std::fprintf(stderr, "oryx tools: the core library lacks %s\n", command);
    return HostArg{};
  }
  return rt::Call(fn, args);
}

// ---- CoreMap ---------------------------------------------------------------------

CoreMap::CoreMap() { Lifetime("oryx_mapCreate", cell_, kMapWord); }
CoreMap::~CoreMap() { Lifetime("oryx_mapRelease", cell_, kMapWord); }

void CoreMap::Clear() { Lifetime("oryx_mapClear", cell_, kMapWord); }

int32_t CoreMap::Count() {
  rt::Args a;
  a.Object(cell_, kMapWord);
  return CallCore("oryx_mapCount", a).value.i32;
}

bool CoreMap::Exists(const std::string& key) {
  rt::Args a;
  a.Object(cell_, kMapWord).Text(key);
  return CallBool("oryx_mapExists", a);
}

// Uses the map as a set: the value is the constant true and only the key carries information, to
// be asked for with Exists or listed with Keys.
void CoreMap::SetTrue(const std::string& key) {
  rt::Args a;
  a.Object(cell_, kMapWord).Text(key).Bool(true);
  CallCore("oryx_mapSetter", a);
}

bool CoreMap::Delete(const std::string& key) {
  rt::Args a;
  a.Object(cell_, kMapWord).Text(key);
  return CallBool("oryx_mapDelete", a);
}

std::vector<std::string> CoreMap::Keys() {
  rt::Args a;
  a.Object(cell_, kMapWord);
  return CallTexts("oryx_mapGetKeys", a);
}

bool CoreMap::FromJSON(const std::string& text) {
  rt::Args a;
  a.Object(cell_, kMapWord).Text(text).Bool(false);
  return CallBool("oryx_mapFromJSON", a);
}

std::string CoreMap::ToJSON(bool styled) {
  rt::Args a;
  a.Object(cell_, kMapWord).Bool(styled);
  return CallText("oryx_mapToJSON", a);
}

// Asks for the type of the value first and fetches it only when it is a list. Otherwise the result
// is false and out keeps the object it had. Each of the two calls gets its own argument list.
bool CoreMap::GetList(const std::string& key, CoreList* out) {
  rt::Args t;
  t.Object(cell_, kMapWord).Text(key);
  if (CallCore("oryx_mapGetType", t).value.i32 != 12) return false;  // VSTORETYPE_LIST
  rt::Args a;
  a.Object(cell_, kMapWord).Text(key);
  HostArg r = CallCore("oryx_mapGetList", a);
  out->Adopt(rt::TakeObject(r));
  return true;
}

bool CoreMap::GetMap(const std::string& key, CoreMap* out) {
  rt::Args t;
  t.Object(cell_, kMapWord).Text(key);
  if (CallCore("oryx_mapGetType", t).value.i32 != 11) return false;  // VSTORETYPE_MAP
  rt::Args a;
  a.Object(cell_, kMapWord).Text(key);
  HostArg r = CallCore("oryx_mapGetMap", a);
  out->Adopt(rt::TakeObject(r));
  return true;
}

// The wrapper already owns the map its constructor made, so that one is released before the cell
// takes the new pointer. In the other order the new map would be released and the old one lost.
// From here on the destructor releases the adopted map.
void CoreMap::Adopt(void* map) {
  Lifetime("oryx_mapRelease", cell_, kMapWord);
  cell_.set(map);
}

bool CoreMap::FillFromPairs(const std::vector<std::pair<std::string, const rt::Cell*>>& pairs, uint32_t word) {
  rt::Args a;
  a.Object(cell_, kMapWord);
  // Keys and values are laid out flat after the map itself, so two pairs make five arguments: map,
  // key, value, key, value. One word describes every value, so a single call can only take values
  // of one object type.
  for (const auto& [key, value] : pairs) a.Text(key).Object(*value, word);
  return CallBool("oryx_mapCreateByDatas", a);
}

// ---- CoreList --------------------------------------------------------------------

CoreList::CoreList() { Lifetime("oryx_listCreate", cell_, kListWord); }
CoreList::~CoreList() { Lifetime("oryx_listRelease", cell_, kListWord); }

void CoreList::Clear() { Lifetime("oryx_listClear", cell_, kListWord); }

void CoreList::Append(const std::string& text) {
  rt::Args a;
  a.Object(cell_, kListWord).Text(text);
  CallCore("oryx_listAppender", a);
}

int32_t CoreList::Count() {
  rt::Args a;
  a.Object(cell_, kListWord);
  return CallCore("oryx_listCount", a).value.i32;
}

std::string CoreList::GetString(int32_t n) {
  rt::Args a;
  a.Object(cell_, kListWord).Int(n);
  return CallText("oryx_listGetString", a);
}

// Follows the same order as CoreMap::Adopt, for the same reason.
void CoreList::Adopt(void* list) {
  Lifetime("oryx_listRelease", cell_, kListWord);
  cell_.set(list);
}

// ---- CoreSite --------------------------------------------------------------------

CoreSite::CoreSite() { Lifetime("oryx_httpserverCreate", cell_, kServerWord); }
CoreSite::~CoreSite() { Lifetime("oryx_httpserverRelease", cell_, kServerWord); }

// The constructor only creates the server object and reports nothing. The root directory is given
// here, and this result is the one to check before asking for paths or configuration values.
bool CoreSite::Init(const std::string& root) {
  rt::Args a;
  a.Object(cell_, kServerWord).Text(root);
  return CallBool("oryx_httpserverInit", a);
}

std::string CoreSite::DirPath(int32_t kind) {
  rt::Args a;
  a.Object(cell_, kServerWord).Int(kind);
  return CallText("oryx_httpserverGetDirPath", a);
}

std::string CoreSite::FilePath(int32_t kind, const std::string& relative) {
  rt::Args a;
  a.Object(cell_, kServerWord).Int(kind).Text(relative);
  return CallText("oryx_httpserverGetFilePath", a);
}

std::string CoreSite::ConfigValue(const std::string& key) {
  rt::Args a;
  a.Object(cell_, kServerWord).Text(key);
  return CallText("oryx_httpserverGetConfigValue", a);
}

// ---- helpers and paths -----------------------------------------------------------

std::string CoreReadTextFile(const std::string& path) {
  rt::Args a;
  a.Text(path);
  return CallText("oryx_globalhelperReadStringFile", a);
}

bool CoreWriteTextFile(const std::string& path, const std::string& content, const std::string& charset) {
  rt::Args a;
  a.Text(path).Text(content);
  // An empty charset is not passed as empty text but left out, so the command gets two arguments
  // instead of three and the choice is the core's.
  if (!charset.empty()) a.Text(charset);
  return CallBool("oryx_globalhelperWriteStringFile", a);
}

std::string CoreFormat(const std::string& tmpl, const std::vector<std::string>& values) {
  rt::Args a;
  a.Text(tmpl);
  // One argument for each value after the template, in order: three values make a call with four
  // arguments.
  for (const std::string& v : values) a.Text(v);
  return CallText("oryx_globalhelperCreateString", a);
}

std::string CorePathJoin(const std::string& x, const std::string& y) {
  rt::Args a;
  a.Text(x).Text(y);
  return CallText("oryx_globalpathJoin", a);
}

std::string CorePathParent(const std::string& path) {
  rt::Args a;
  a.Text(path);
  return CallText("oryx_globalpathGetParentPath", a);
}

std::string CorePathExt(const std::string& path, bool lower) {
  rt::Args a;
  a.Text(path).Bool(lower);
  return CallText("oryx_globalpathGetFileExt", a);
}

std::string CorePathFormat(const std::string& path) {
  rt::Args a;
  a.Text(path);
  return CallText("oryx_globalpathFormat", a);
}

bool CorePathIsFile(const std::string& path) {
  rt::Args a;
  a.Text(path);
  return CallBool("oryx_globalpathIsFile", a);
}

bool CorePathIsDir(const std::string& path) {
  rt::Args a;
  a.Text(path);
  return CallBool("oryx_globalpathIsDir", a);
}

bool CoreMakeDirs(const std::string& dir) {
  rt::Args a;
  a.Text(dir);
  return CallBool("oryx_globalpathMakeAnyDir", a);
}

std::vector<std::string> CoreDirList(const std::string& dir) {
  rt::Args a;
  a.Text(dir);
  return CallTexts("oryx_globalpathGetDirList", a);
}

std::vector<std::string> CoreFileList(const std::string& dir) {
  rt::Args a;
  // The second parameter is marked as omitted, which keeps its place in the call without giving it
  // a value.
  a.Text(dir).Omitted();
  return CallTexts("oryx_globalpathGetFileList", a);
}

bool CorePackSite(const std::string& root, std::string* bytes) {
  rt::Args a;
  a.Text(root);
  HostArg r = CallCore("oryx_globalhelperPackSite", a);
  *bytes = rt::TakeBytes(r);
  // Success is judged by the bytes alone, so an empty result counts as failure. The caller's
  // string has been overwritten by then in either case.
  return !bytes->empty();
}

}  // namespace oryx::tools
