#include "oryxlib/core/callback_params.h"

#include <mutex>
#include <unordered_map>

namespace oryx {
namespace {

// Address -> length of every registered string. The same string may be
// registered by nested guards, hence the multimap.
struct Registry {
  std::mutex mu;
  std::unordered_multimap<uint64_t, std::size_t> strings;
};

// Never destroyed: guards may end during process exit.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

uint64_t Key(const char* data) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)); }

}  // namespace

ScopedCallbackParam::ScopedCallbackParam(const std::string& bytes)
    : data_(bytes.data()), size_(bytes.size()) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.strings.emplace(Key(data_), size_);
}

ScopedCallbackParam::~ScopedCallbackParam() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto range = r.strings.equal_range(Key(data_));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == size_) {
      r.strings.erase(it);
      break;
    }
  }
}

bool ReadCallbackParam(uint64_t address, std::string* out) {
  out->clear();
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.strings.find(address);
  if (it == r.strings.end()) return false;
  // The guard that registered it cannot end while the lock is held.
  out->assign(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), it->second);
  return true;
}

}  // namespace oryx
