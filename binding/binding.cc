#include "binding/binding.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "binding/core_library_holder.h"
#include "binding/core_resource.h"
#include "binding/forwarders.h"
#include "binding/revision.h"
#include "oryxlib/core/exports/library_tables.h"
#include "runtime/core_entries.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"

namespace oryx::binding {
namespace {

// The failure texts go to standard error, which a terminal reads as UTF-8.
const char kFailureTitle[] = "加载ORYX失败";
const char kCannotRelease[] = "无法释放ORYX框架到临时目录！";
const char kNoCore[] = "无法从资源文件中加载ORYX动态库！您可以将 oryx.fne 拷贝到运行目录中";
const char kCannotLoadFne[] = "加载运行目录下的 oryx.fne 库失败";

struct BindingState {
  std::mutex mu;
  std::atomic<bool> loaded{false};
  ProcessNotifyFn core_notify = nullptr;
  CoreInfoFn core_info = nullptr;
  CoreLibraryHolder holder;  // the core this binding loaded, if any
};

BindingState& state() {
  static BindingState* s = new BindingState;  // lives for the process
  return *s;
}

// Ends the process: title and message on one standard-error line, exit 1.
[[noreturn]] void Fail(const char* message, const std::string& detail) {
  std::string line = std::string(kFailureTitle) + ": " + message;
  if (!detail.empty()) line += " (" + detail + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(1);
}

std::string ProgramDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string dir(self, static_cast<size_t>(n));
  return dir.substr(0, dir.rfind('/'));
}

// The core's record, when it can serve this binding's table.
const LibraryRecord* UsableRecord(CoreInfoFn info) {
  const LibraryRecord* record = info ? info() : nullptr;
  if (record == nullptr || record->functions == nullptr || record->command_count < kCommandCount) return nullptr;
  return record;
}

// Loads this binding's own core (its packed image, else "oryx.fne" beside
// the program); ends the process when it cannot.
void LoadOwnCore(BindingState& s) {
  const char* failure = kCannotRelease;
  std::string image;
  bool whole = false;
  if (ReadCoreResource(&image, &whole)) {
    if (!whole) Fail(kCannotRelease, "the packed core is shorter than its stated size");
    if (!IsLoadableImage(image)) Fail(kCannotRelease, "the packed core is no shared object of this machine");
    const std::string file_name = std::string("OryxCore.") + kVersion + ".dll";
    if (!s.holder.LoadFromBytes(file_name, image.data(), image.size())) Fail(kCannotRelease, s.holder.error());
  } else {
    const std::string path = ProgramDirectory() + "/oryx.fne";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) Fail(kNoCore, path);
    failure = kCannotLoadFne;
    if (!s.holder.LoadFromPath(path)) Fail(kCannotLoadFne, s.holder.error());
  }
  s.core_notify = reinterpret_cast<ProcessNotifyFn>(s.holder.GetProcAddress(kNotifyExport));
  s.core_info = reinterpret_cast<CoreInfoFn>(s.holder.GetProcAddress("GetNewInf"));
  if (s.core_notify == nullptr || s.core_info == nullptr) {
    Fail(failure, std::string("the library exports no ") + (s.core_notify ? "GetNewInf" : kNotifyExport));
  }
  if (UsableRecord(s.core_info) == nullptr) Fail(failure, "the library has no command table for this binding");
}

void LoadCoreLibrary() {
  BindingState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.loaded.load(std::memory_order_acquire)) return;
  bool shared = false;
  if constexpr (kSharesCore) {
    // A core published by the host or an earlier binding is shared: nothing
    // is read, written or loaded.
    shared = rt::ReadPublishedCore(&s.core_notify, &s.core_info) && UsableRecord(s.core_info) != nullptr;
  }
  if (!shared) {
    LoadOwnCore(s);
    if constexpr (kSharesCore) rt::PublishCoreEntries(s.core_notify, s.core_info);
  }
  detail::FillTable(UsableRecord(s.core_info)->functions);
  s.loaded.store(true, std::memory_order_release);
}

// The standard library's generator is seeded at static start-up, as the
// module runtime's libraries expect; nothing in the binding draws from it.
[[maybe_unused]] const bool kSeeded = [] {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  return true;
}();

}  // namespace

int32_t CommandCount() { return kCommandCount; }

const LibraryRecord& Library() {
  static const LibraryRecord record =
      MakeLibraryRecord(kTableRevision, kVersion, detail::Forwarders(), &BindingProcessNotifyLib);
  return record;
}

intptr_t BindingProcessNotifyLib(int32_t message, intptr_t p1, intptr_t p2) {
  BindingState& s = state();
  if (!s.loaded.load(std::memory_order_acquire)) LoadCoreLibrary();
  return s.core_notify(message, p1, p2);
}

intptr_t StartRuntime() { return rt::StartLibrary(Library()); }

bool CoreBound() { return state().loaded.load(std::memory_order_acquire); }

CommandFn Command(int32_t k) { return k >= 0 && k < kCommandCount ? detail::Forwarders()[k] : nullptr; }

void Call(int32_t k, HostArg* result, int32_t argc, HostArg* args) {
  CommandFn forwarder = Command(k);
  if (forwarder == nullptr) {
    detail::ReportNotCallable(k);
    return;
  }
  rt::CommandScope scope(k);  // blocks the core makes for this call name it
  forwarder(result, argc, args);
}

}  // namespace oryx::binding
