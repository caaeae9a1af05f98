// The end-to-end test module: the sample module's skeleton with routines of
// its own, every command called by number through the binding.
//
//   ModuleInit       logs "test module init" (112) and subscribes the views
//                    /hello and /cache (100)
//   /hello           "test module hello " + the request path inside the
//                    module (118 for the objects, 10, then 119)
//   /cache           a local cache (268, 271): a text stored through the
//                    export oryx_CacheSetText, read back through the export
//                    oryx_CacheGetText and through command 274, a counter
//                    raised through the export oryx_CacheIncr and through
//                    command 282: "stored=1 export=V number=V exists=1
//                    incr=5,12"
//   /leak            reads the parameter "x" (12) and keeps the text: the
//                    block oryxserve's exit line reports
//   exit callback    "test module: exit callback" on standard error
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/binding.h"
#include "binding/cache_exports.h"
#include "binding/sample_module/sample_module.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"

namespace {

using oryx::HostArg;
using oryx::HostCell;

constexpr uint32_t kRequestObject = 0x20002;
constexpr uint32_t kResponseObject = 0x20003;
constexpr uint32_t kCacheObject = 0x2000C;

enum Command : int32_t {
  kGetPath = 10,
  kGetParam = 12,
  kRegistPathFunc = 100,
  kGetVHTTPServer = 110,
  kWriteLog = 112,
  kGetVHTTPServerObjects = 118,
  kWriteText = 119,
  kCacheCreate = 268,
  kCacheRelease = 269,
  kCacheCreateLocal = 271,
  kCacheGetText = 274,
  kCacheIncr = 282,
};

HostArg Record(uint32_t type, void* ptr) {
  HostArg a{};
  a.value.ptr = ptr;
  a.type = type;
  return a;
}
HostArg Text(const std::string& text) { return Record(oryx::kHostText, const_cast<char*>(text.c_str())); }
HostArg Int(int32_t v) {
  HostArg a{};
  a.value.i32 = v;
  a.type = oryx::kHostInt;
  return a;
}
HostArg Long(int64_t v) {
  HostArg a{};
  a.value.i64 = v;
  a.type = oryx::kHostLong;
  return a;
}

HostArg Call(int32_t command, std::initializer_list<HostArg> args) {
  std::vector<HostArg> records(args);
  HostArg result{};
  oryx::binding::Call(command, &result, static_cast<int32_t>(records.size()), records.data());
  return result;
}

// A text result, returned to the runtime.
std::string TakeText(HostArg r) {
  if (r.value.ptr == nullptr) return std::string();
  std::string text(static_cast<const char*>(r.value.ptr));
  oryx::rt::Free(r.value.ptr);
  return text;
}

// Object cells the engine hands out; freed when done.
struct Cells {
  HostCell* request = nullptr;
  HostCell* response = nullptr;
  ~Cells() {
    oryx::rt::Free(request);
    oryx::rt::Free(response);
  }
};

bool Answer(intptr_t request, intptr_t response, const std::string& text) {
  Cells c;
  Call(kGetVHTTPServerObjects, {Long(request), Long(response), Record(kRequestObject, &c.request),
                                Record(kResponseObject, &c.response)});
  Call(kWriteText, {Record(kResponseObject, c.response), Text(text)});
  return true;
}

bool HelloView(intptr_t request, intptr_t response) {
  Cells c;
  Call(kGetVHTTPServerObjects, {Long(request), Long(response), Record(kRequestObject, &c.request)});
  HostArg whole{};
  whole.type = oryx::kHostBool;  // false: the path without the query
  const std::string path = TakeText(Call(kGetPath, {Record(kRequestObject, c.request), whole}));
  return Answer(request, response, "test module hello " + path);
}

bool CacheView(intptr_t request, intptr_t response) {
  auto* cache = static_cast<HostCell*>(oryx::rt::Alloc(sizeof(HostCell)));
  *cache = nullptr;
  const HostArg handle = Record(kCacheObject, cache);
  Call(kCacheCreate, {handle});
  Call(kCacheCreateLocal, {handle, Int(1)});

  const std::string key = "greeting";
  const std::string value = "hello from the cache";
  HostArg set[4] = {handle, Text(key), Text(value), Int(60)};
  HostArg stored{};
  oryx_CacheSetText(&stored, 4, set);
  HostArg get[2] = {handle, Text(key)};
  HostArg by_export{};
  oryx_CacheGetText(&by_export, 2, get);
  HostArg exists{};
  oryx_CacheExists(&exists, 2, get);
  const std::string counter = "counter";
  HostArg incr[4] = {handle, Text(counter), Int(5), Int(60)};
  HostArg first{};
  oryx_CacheIncr(&first, 4, incr);
  const HostArg second = Call(kCacheIncr, {handle, Text(counter), Int(7), Int(60)});

  const std::string answer = "stored=" + std::to_string(stored.value.i32) + " export=" + TakeText(by_export) +
                             " number=" + TakeText(Call(kCacheGetText, {handle, Text(key)})) +
                             " exists=" + std::to_string(exists.value.i32) + " incr=" +
                             std::to_string(first.value.i64) + "," + std::to_string(second.value.i64);
  Call(kCacheRelease, {handle});
  oryx::rt::Free(cache);
  return Answer(request, response, answer);
}

// A view that keeps the text a command gave it (a module's leak).
bool LeakView(intptr_t request, intptr_t response) {
  Cells c;
  Call(kGetVHTTPServerObjects, {Long(request), Long(response), Record(kRequestObject, &c.request)});
  Call(kGetParam, {Record(kRequestObject, c.request), Text("x")});  // never freed
  return Answer(request, response, "kept");
}

// A view whose code fails: what the module's user gets is the site's.
bool BrokenView(intptr_t, intptr_t) { throw std::runtime_error("test module view broke"); }

HostArg Routine(bool (*view)(intptr_t, intptr_t)) {
  return Record(oryx::kHostRoutine, reinterpret_cast<void*>(view));
}

}  // namespace

void ModuleInit(intptr_t server) {
  auto* cell = static_cast<HostCell*>(Call(kGetVHTTPServer, {Long(server)}).value.ptr);
  const HostArg self = Record(kServerObject, cell);
  Call(kWriteLog, {self, Text("test module init")});
  Call(kRegistPathFunc, {self, Routine(&HelloView), Text("/hello")});
  Call(kRegistPathFunc, {self, Routine(&CacheView), Text("/cache")});
  Call(kRegistPathFunc, {self, Routine(&BrokenView), Text("/broken")});
  Call(kRegistPathFunc, {self, Routine(&LeakView), Text("/leak")});
  oryx::rt::Free(cell);
}

void ModuleOnStartup() {
  oryx::rt::AtExit([] { std::fprintf(stderr, "test module: exit callback\n"); });
}
