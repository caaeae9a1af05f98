/*
 * Splits a module option into path, name and mount, then carries the library it names through to a
 * mounted server. Parsing touches neither the disk nor the core, so a bad option is reported
 * before anything is loaded. Mounting is a chain in which each step needs the result of the one
 * before: library, export, raw address, server cell, mount. The first failure ends the chain with
 * its own message.
 */
#include "runtime/module_mounts.h"

#include <cstdint>
#include <vector>

#include "runtime/charset.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"

namespace oryx::rt {

const char kModuleExport[] = "\xC4\xA3\xBF\xE9";  // 模块

namespace {

using ModuleExportFn = intptr_t (*)();

// "/opt/libshop.so" gives "shop". The size checks keep a bare prefix or suffix from being cut to
// nothing, so "lib.so" gives "lib".
std::string DefaultName(const std::string& path) {
  // Without a slash, rfind returns npos, and adding 1 wraps to 0, which keeps the whole path.
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  if (name.size() > 3 && name.compare(0, 3, "lib") == 0) name.erase(0, 3);
  return name;
}

}  // namespace

bool ParseModuleMount(const std::string& value, ModuleMount* out, std::string* error) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    // Empty parts are kept, so "a.so,,/x" gives three parts and the default name "a"; parts[0]
    // exists even for an empty value.
    parts.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() > 3) {
    *error = "--module takes PATH[,NAME[,MOUNT]], not '" + value + "'";
    return false;
  }
  if (parts[0].empty()) {
    *error = "--module needs the path of a module library";
    return false;
  }
  out->path = parts[0];
  out->name = parts.size() > 1 && !parts[1].empty() ? parts[1] : DefaultName(parts[0]);
  out->mount = parts.size() > 2 && !parts[2].empty() ? parts[2] : "/" + out->name;
  // Reached when the path ends in a slash and no name is given. *out is already filled by then, so
  // callers must go by the result.
  if (out->name.empty()) {
    *error = "--module " + value + ": the module needs a name";
    return false;
  }
  return true;
}

bool MountModule(const CoreLibrary& core, HostCell* site_cell, uint32_t server_type, const ModuleMount& module,
                 std::string* error) {
  const std::string what = "module " + module.path;
  Module library;
  std::string reason;
  if (!LoadModule(module.path, &library, &reason)) {
    *error = "cannot load " + what + ": " + reason;
    return false;
  }
  auto server_address = reinterpret_cast<ModuleExportFn>(library.Symbol(kModuleExport));
  if (server_address == nullptr) {
    *error = what + " has no export " + ToUtf8(kModuleExport);
    return false;
  }
  const intptr_t address = server_address();
  if (address == 0) {
    *error = what + " handed out no server";
    return false;
  }

  CommandFn wrap = core.Command("oryx_gserverGetVHTTPServer");
  CommandFn load = core.Command("oryx_httpserverLoadMod");
  if (wrap == nullptr || load == nullptr) {
    *error = "the core library cannot mount modules";
    return false;
  }
  Args handle;
  handle.Long(address);
  HostArg wrapped = Call(wrap, handle);
  auto* module_cell = static_cast<HostCell*>(wrapped.value.ptr);
  if (module_cell == nullptr) {
    *error = what + ": the core made no server object of its address";
    return false;
  }
  Args mount;
  mount.ObjectCell(site_cell, server_type)
      .ObjectCell(module_cell, server_type)
      .Text(ToGbk(module.name))
      .Text(ToGbk(module.mount));
  const bool mounted = Call(load, mount).value.i32 != 0;
  // Released before the result is tested, so that a refused mount frees the cell too.
  Free(module_cell);
  if (!mounted) {
    *error = "the site refused " + what + " as '" + module.name + "' at " + module.mount +
             " (an empty or repeated name, a server mounted twice, or a server of another core)";
    return false;
  }
  return true;
}

}  // namespace oryx::rt
