// Binding the core for logsift: the core library is opened through the
// runtime layer and each command number logsift calls is resolved to the
// core's command function once.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "runtime/core_library.h"
#include "tools/common/program_dir.h"
#include "tools/logsift/engine.h"

namespace oryx::logsift {
namespace {

struct CommandName {
  int32_t number;
  const char* name;
};

constexpr CommandName kCommands[] = {
    {kMapCreate, "oryx_mapCreate"},       {kMapRelease, "oryx_mapRelease"},
    {kMapGetInt, "oryx_mapGetInt"},       {kMapGetLong, "oryx_mapGetLong"},
    {kMapGetBool, "oryx_mapGetBool"},     {kMapSetInt, "oryx_mapSetInt"},
    {kMapSetLong, "oryx_mapSetLong"},     {kMapSetBool, "oryx_mapSetBool"},
    {kMapGetKeys, "oryx_mapGetKeys"},     {kMapClear, "oryx_mapClear"},
    {kListCreate, "oryx_listCreate"},     {kListRelease, "oryx_listRelease"},
    {kListGetInt, "oryx_listGetInt"},     {kListCount, "oryx_listCount"},
    {kMapExists, "oryx_mapExists"},       {kListAppender, "oryx_listAppender"},
    {kTimeToString, "oryx_globalhelperTimeToString"},
    {kReadStringFile, "oryx_globalhelperReadStringFile"},
};

constexpr int32_t kTableSize = 638;
CommandFn g_table[kTableSize] = {};

std::string CorePath() {
  if (const char* env = std::getenv("ORYX_LIB"); env && *env) return env;
  const std::string dir = tools::ProgramDirectory();
  for (const std::string& p : {dir + "/../lib/liboryx.so", dir + "/liboryx.so"}) {
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  return dir + "/../lib/liboryx.so";
}

}  // namespace

bool BindEngine(std::string* error) {
  static std::once_flag once;
  static bool bound = false;
  static std::string reason;
  std::call_once(once, [] {
    static rt::CoreLibrary core;  // the library stays loaded until the process ends
    if (!core.Open(CorePath())) {
      reason = core.error();
      return;
    }
    for (const CommandName& c : kCommands) {
      g_table[c.number] = core.Command(c.name);
      if (!g_table[c.number]) {
        reason = std::string("the core library lacks ") + c.name;
        return;
      }
    }
    bound = true;
  });
  if (!bound && error) *error = reason;
  return bound;
}

void CallEngine(int32_t number, HostArg* result, int32_t argc, HostArg* args) {
  if (number < 0 || number >= kTableSize || !g_table[number]) {
    std::fprintf(stderr, "logsift: command %d cannot be called\n", number);
    return;
  }
  g_table[number](result, argc, args);
}

}  // namespace oryx::logsift
