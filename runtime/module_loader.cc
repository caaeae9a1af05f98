#include "runtime/module_loader.h"

#include <dlfcn.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/host_heap.h"

namespace oryx::rt {
namespace {

struct Queued {
  const LibraryRecord* record;
  StartRoutine start;
};

// Libraries register from inside dlopen, on the thread that holds the load
// lock, so the queue has a lock of its own. A start routine may load a
// module of its own: the load lock is recursive.
struct State {
  std::recursive_mutex load_mu;
  std::mutex queue_mu;
  std::deque<Queued> queue;
  std::mutex exit_mu;
  std::vector<std::function<void()>> exits;
};

State& state() {
  static State* s = new State;  // lives for the process; never destroyed
  return *s;
}

bool TakeQueued(Queued* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.queue_mu);
  if (s.queue.empty()) return false;
  *out = s.queue.front();
  s.queue.pop_front();
  return true;
}

bool RunQueuedStarts(const std::string& what, std::string* error) {
  Queued q{};
  while (TakeQueued(&q)) {
    if (q.start != nullptr && q.start() != 1) {
      if (error) *error = "the start routine of " + what + " failed";
      return false;
    }
  }
  return true;
}

}  // namespace

void RegisterLibrary(const LibraryRecord* record, StartRoutine start) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.queue_mu);
  s.queue.push_back(Queued{record, start});
}

intptr_t StartLibrary(const LibraryRecord& record) {
  if (record.notify == nullptr) return 0;
  return record.notify(1, reinterpret_cast<intptr_t>(&RuntimeNotify), 0);
}

void* Module::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

bool LoadModule(const std::string& path, Module* out, std::string* error) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.load_mu);
  // RTLD_NODELETE: the library stays mapped even if someone closes it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* e = dlerror();
    if (error) *error = e ? e : "cannot load " + path;
    return false;
  }
  if (!RunQueuedStarts(path, error)) return false;
  out->handle_ = handle;
  out->path_ = path;
  return true;
}

bool StartQueuedLibraries(std::string* error) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.load_mu);
  return RunQueuedStarts("a library of the program", error);
}

void AtExit(std::function<void()> fn) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.exit_mu);
  s.exits.push_back(std::move(fn));
}

void RunExitCallbacks() {
  State& s = state();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(s.exit_mu);
      if (s.exits.empty()) return;
      fn = std::move(s.exits.back());
      s.exits.pop_back();
    }
    fn();
  }
}

}  // namespace oryx::rt
