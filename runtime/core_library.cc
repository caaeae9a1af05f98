/*
 * Loads the core with dlopen and hands out its functions by name. Open comes first: it stores the
 * handle that Symbol and Command search and the notify entry that PublishEntries passes on. Before
 * that, lookups return null and PublishEntries does nothing.
 */
#include "runtime/core_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

#include "runtime/core_entries.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"

namespace oryx::rt {

CoreLibrary::~CoreLibrary() {
  RunExitCallbacks();
  // The library stays mapped: engine threads or static objects may still
  // refer to it until the process ends.
}

void CoreLibrary::AtExit(std::function<void()> fn) { rt::AtExit(std::move(fn)); }

void CoreLibrary::PublishEntries() const {
  auto info = reinterpret_cast<CoreInfoFn>(Symbol("GetNewInf"));
  // Both or neither, since ReadPublishedCore accepts only a complete pair.
  if (notify_ != nullptr && info != nullptr) PublishCoreEntries(notify_, info);
}

bool CoreLibrary::Open(const std::string& path) {
  std::string p = path;
  if (p.empty()) {
    const char* env = std::getenv("ORYX_LIB");
    if (!env || !*env) {
      error_ = "ORYX_LIB is not set and no library path was given";
      return false;
    }
    p = env;
  }
  // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
  // keeps the exports out of global lookup, so they are reached through the handle.
  handle_ = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
    return false;
  }
  notify_ = reinterpret_cast<ProcessNotifyFn>(dlsym(handle_, "oryx_ProcessNotifyLib"));
  if (!notify_) {
    error_ = "the library does not export oryx_ProcessNotifyLib";
    return false;
  }
  notify_(1, reinterpret_cast<intptr_t>(&RuntimeNotify), 0);
  return true;
}

CommandFn CoreLibrary::Command(const char* name) const {
  return reinterpret_cast<CommandFn>(Symbol(name));
}

void* CoreLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace oryx::rt
