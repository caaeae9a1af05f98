// oryxserve's --module PATH[,NAME[,MOUNT]]: a module library built with the
// binding, loaded, asked for its server (its export 模块), and mounted in the
// served site before the site starts.
#ifndef ORYX_RUNTIME_MODULE_MOUNTS_H_
#define ORYX_RUNTIME_MODULE_MOUNTS_H_

#include <string>

#include "oryxlib/core/host_record.h"
#include "runtime/core_library.h"

namespace oryx::rt {

// The export that hands out a module's server address (模块 in GBK).
extern const char kModuleExport[];

// One --module value, texts as given (UTF-8).
struct ModuleMount {
  std::string path;
  std::string name;   // default: the file name without "lib" and ".so"
  std::string mount;  // default: "/" + name
};

// Parses PATH[,NAME[,MOUNT]]; an empty NAME or MOUNT takes its default.
// False, with *error set, for an empty PATH or more than three parts.
bool ParseModuleMount(const std::string& value, ModuleMount* out, std::string* error);

// Loads the library (module_loader.h, which runs its start routine), calls
// its export 模块, turns the address into a server object with
// oryx_gserverGetVHTTPServer and mounts it in the site held by `site_cell`
// with oryx_httpserverLoadMod (name and mount converted to GBK). False,
// with *error naming the reason, when any step fails.
bool MountModule(const CoreLibrary& core, HostCell* site_cell, uint32_t server_type, const ModuleMount& module,
                 std::string* error);

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_MODULE_MOUNTS_H_
