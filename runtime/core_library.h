// Loading the core library the way the module runtime does: dlopen, then
// register the runtime callback through oryx_ProcessNotifyLib(1, ...).
//
// Command(name) finds an exported command; null when the library does not
// export it. Exit callbacks (AtExit here or in module_loader.h: one list
// per process) run, last first, when the CoreLibrary is destroyed. The
// library itself is never closed.
#ifndef ORYX_RUNTIME_CORE_LIBRARY_H_
#define ORYX_RUNTIME_CORE_LIBRARY_H_

#include <functional>
#include <string>

#include "oryxlib/core/host_record.h"

namespace oryx::rt {

class CoreLibrary {
 public:
  CoreLibrary() = default;
  ~CoreLibrary();
  CoreLibrary(const CoreLibrary&) = delete;
  CoreLibrary& operator=(const CoreLibrary&) = delete;

  // Opens the library at path (the ORYX_LIB environment value when path is
  // empty) and registers the callback. False with error() set on failure.
  bool Open(const std::string& path = std::string());
  const std::string& error() const { return error_; }

  CommandFn Command(const char* name) const;
  void* Symbol(const char* name) const;
  ProcessNotifyFn notify() const { return notify_; }

  // Sets the two environment variables that let module bindings share this
  // core (core_entries.h); call before starting threads.
  void PublishEntries() const;

  void AtExit(std::function<void()> fn);

 private:
  void* handle_ = nullptr;
  ProcessNotifyFn notify_ = nullptr;
  std::string error_;
};

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_CORE_LIBRARY_H_
