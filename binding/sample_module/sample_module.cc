// The module skeleton: globals, start routine and the export 模块.
#include "binding/sample_module/sample_module.h"

#include "binding/binding.h"
#include "oryxlib/core/export.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"

namespace {

// Commands of the site server type used here.
constexpr int32_t kBaseCreate = 95;         // 创建对象
constexpr int32_t kBaseRelease = 96;        // 析构对象
constexpr int32_t kSubscribeInitFunc = 109; // 订阅初始化函数
constexpr int32_t kGetPointAddr = 657;      // 取内存地址

oryx::HostCell* g_server_cell = nullptr;

oryx::HostArg ServerArg() {
  oryx::HostArg a{};
  a.value.ptr = g_server_cell;
  a.type = kServerObject;
  return a;
}

// A server command with a freshly zeroed result record.
oryx::HostArg CallOnServer(int32_t command, const oryx::HostArg* extra = nullptr) {
  oryx::HostArg args[2] = {ServerArg(), extra ? *extra : oryx::HostArg{}};
  oryx::HostArg result{};
  oryx::binding::Call(command, &result, extra ? 2 : 1, args);
  return result;
}

void ModuleInitThunk(intptr_t server) { ModuleInit(server); }

void CreateModuleGlobals() {
  g_server_cell = static_cast<oryx::HostCell*>(oryx::rt::Alloc(sizeof(oryx::HostCell)));
  *g_server_cell = nullptr;
  CallOnServer(kBaseCreate);  // the engine writes the new server into the cell
}

void ReleaseModuleGlobals() {
  CallOnServer(kBaseRelease);
  oryx::rt::Free(g_server_cell);
  g_server_cell = nullptr;
}

int ModuleLibraryStartup() {
  oryx::binding::StartRuntime();  // binds the core: the commands work from here on
  CreateModuleGlobals();
  oryx::rt::AtExit(&ReleaseModuleGlobals);
  ModuleOnStartup();
  return 1;
}

// Queued while the library loads; the loader runs the start routine.
[[maybe_unused]] const bool kRegistered =
    (oryx::rt::RegisterLibrary(&oryx::binding::Library(), &ModuleLibraryStartup), true);

}  // namespace

oryx::HostCell* ModuleServerCell() { return g_server_cell; }

// The export 模块 (GBK bytes C4 A3 BF E9): subscribes ModuleInitThunk and
// returns the server's address, the value command 657 gives.
ORYX_EXPORT intptr_t ModuleServerAddress() __asm__("\xC4\xA3\xBF\xE9");

intptr_t ModuleServerAddress() {
  oryx::HostArg routine{};
  routine.value.ptr = reinterpret_cast<void*>(&ModuleInitThunk);
  routine.type = oryx::kHostRoutine;
  CallOnServer(kSubscribeInitFunc, &routine);
  return static_cast<intptr_t>(CallOnServer(kGetPointAddr).value.i64);
}
