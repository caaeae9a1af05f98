// Loading module libraries the way the module runtime does, and the
// runtime's exit callbacks.
//
// Life of a module library: LoadModule loads it (its static initialiser
// calls RegisterLibrary) -> LoadModule runs its start routine, which calls
// StartLibrary so that its binding receives the first notification and
// binds the core -> the host calls its exports -> at host shutdown
// RunExitCallbacks runs what it registered with AtExit, last first. A
// library is never unloaded while the process runs.
//
// Thread safety: every function may be called from any thread; loads are
// serialised. Exit callbacks run on the thread that calls RunExitCallbacks.
#ifndef ORYX_RUNTIME_MODULE_LOADER_H_
#define ORYX_RUNTIME_MODULE_LOADER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "oryxlib/core/library_record.h"

namespace oryx::rt {

// A library's start routine; 1 means success.
using StartRoutine = int (*)();

// Queues a library for its start: called by the library's static
// initialiser while it is being loaded. `record` (the library's record,
// whose notification entry receives the first notification) must outlive
// the process; `start` may be null.
void RegisterLibrary(const LibraryRecord* record, StartRoutine start);

// The runtime's first notification to one library: message 1, with
// RuntimeNotify as param1 and 0 as param2, to the record's notification
// entry. Returns its answer; 0 when the record has no entry.
intptr_t StartLibrary(const LibraryRecord& record);

// A loaded module library; copyable, it only names the loaded image.
class Module {
 public:
  Module() = default;
  // An export of the library; null when it has none (or nothing is loaded).
  void* Symbol(const char* name) const;
  const std::string& path() const { return path_; }
  bool loaded() const { return handle_ != nullptr; }

 private:
  friend bool LoadModule(const std::string& path, Module* out, std::string* error);
  void* handle_ = nullptr;
  std::string path_;
};

// Loads the library at `path`, then runs the start routines of the
// libraries queued so far (those it registered), first queued first. False,
// with *error set, when the library cannot be loaded or a start routine
// answers anything but 1. Loading a library that is already loaded starts
// nothing again.
bool LoadModule(const std::string& path, Module* out, std::string* error);

// Runs the start routines of queued libraries that no LoadModule started
// (libraries linked into the program itself); false when one does not
// answer 1.
bool StartQueuedLibraries(std::string* error);

// Registers an exit callback. Callbacks run at host shutdown, the last
// registered first, each once; one registered while they run runs too.
void AtExit(std::function<void()> fn);
void RunExitCallbacks();

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_MODULE_LOADER_H_
