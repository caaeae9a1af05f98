// module_probe [--core LIB] MODULE: loads a module library the way a host
// does and reports what happened, one "key=value" line each.
//
//   --core LIB   first loads LIB as the host's core and publishes its two
//                entries, as oryxserve does
//
//   host_notify=TEXT  (with --core) the variable as the host published it
//   server=N     what the export 模块 returned
//   again=N      what it returned when called a second time
//   live=0|1     (with --core) whether the host's core knows that server
//   memfd=N      how many cores were loaded from memory (memfd mappings)
//   fne=0|1      whether a library named oryx.fne is mapped
//   published=0|1  whether the two variables now name a loaded core
//   notify=TEXT info=TEXT  the two variables as they are now
//   ledger=N     runtime blocks still live after the exit callbacks ran
//
// Exit 0; 3 when the module cannot be loaded or has no export 模块. A
// binding that cannot bind its core ends the process itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "runtime/core_entries.h"
#include "runtime/core_library.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"

namespace {

// Distinct mapped files whose path contains `part`.
int Mapped(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos) files.insert(line.substr(slash));
  }
  return static_cast<int>(files.size());
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string core_path;
  std::string module_path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--core" && i + 1 < argc) {
      core_path = argv[++i];
    } else {
      module_path = a;
    }
  }
  if (module_path.empty()) {
    std::fprintf(stderr, "usage: module_probe [--core LIB] MODULE\n");
    return 2;
  }
  oryx::rt::CoreLibrary core;
  if (!core_path.empty()) {
    if (!core.Open(core_path)) {
      std::fprintf(stderr, "module_probe: %s\n", core.error().c_str());
      return 3;
    }
    core.PublishEntries();
    std::printf("host_notify=%s\n", Env(oryx::rt::kNotifyVariable));
  }
  oryx::rt::Module module;
  std::string error;
  if (!oryx::rt::LoadModule(module_path, &module, &error)) {
    std::fprintf(stderr, "module_probe: %s\n", error.c_str());
    return 3;
  }
  auto server_of = reinterpret_cast<intptr_t (*)()>(module.Symbol("\xC4\xA3\xBF\xE9"));  // 模块
  if (server_of == nullptr) {
    std::fprintf(stderr, "module_probe: no export\n");
    return 3;
  }
  const intptr_t server = server_of();
  std::printf("server=%lld\n", static_cast<long long>(server));
  std::printf("again=%lld\n", static_cast<long long>(server_of()));
  if (!core_path.empty()) {
    oryx::rt::Cell cell;
    cell.set(reinterpret_cast<void*>(server));
    oryx::rt::Args args;
    args.Object(cell, 0x20001);
    const oryx::HostArg r = oryx::rt::Call(core.Command("oryx_httpserverGetPointAddr"), args);
    std::printf("live=%d\n", r.value.i64 == server && server != 0 ? 1 : 0);
  }
  std::printf("memfd=%d\n", Mapped("/memfd:OryxCore"));
  std::printf("fne=%d\n", Mapped("/oryx.fne") > 0 ? 1 : 0);
  oryx::ProcessNotifyFn notify = nullptr;
  oryx::CoreInfoFn info = nullptr;
  std::printf("published=%d\n", oryx::rt::ReadPublishedCore(&notify, &info) ? 1 : 0);
  std::printf("notify=%s\ninfo=%s\n", Env(oryx::rt::kNotifyVariable), Env(oryx::rt::kInfoVariable));
  oryx::rt::RunExitCallbacks();
  std::printf("ledger=%zu\n", oryx::rt::LiveBlocks());
  return 0;
}
