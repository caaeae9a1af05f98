#include "oryxlib/core/exports/shared_lock.h"

#include <climits>

namespace oryx {

VSharedLock::~VSharedLock() {
  // A boost::shared_mutex must not be destroyed while held.
  for (const auto& guard : guards_) {
    if (guard.second == GuardKind::kRead) {
      mutex_.unlock_shared();
    } else {
      mutex_.unlock();
    }
  }
}

int32_t VSharedLock::BeginRead() {
  mutex_.lock_shared();
  return Record(GuardKind::kRead);
}

int32_t VSharedLock::BeginWrite() {
  mutex_.lock();
  return Record(GuardKind::kWrite);
}

int32_t VSharedLock::Record(GuardKind kind) {
  std::lock_guard<std::mutex> lock(table_mu_);
  // Next free token after the last one, wrapping past INT32_MAX to 1; the
  // table never holds anywhere near 2^31 guards, so this ends.
  int32_t key = last_key_;
  do {
    key = key == INT32_MAX ? 1 : key + 1;
  } while (guards_.count(key) != 0);
  last_key_ = key;
  guards_.emplace(key, kind);
  return key;
}

bool VSharedLock::End(int32_t key, GuardKind kind) {
  if (key == 0) return false;
  {
    std::lock_guard<std::mutex> lock(table_mu_);
    auto it = guards_.find(key);
    if (it == guards_.end() || it->second != kind) return false;
    guards_.erase(it);
  }
  if (kind == GuardKind::kRead) {
    mutex_.unlock_shared();
  } else {
    mutex_.unlock();
  }
  return true;
}

size_t VSharedLock::LiveGuards() const {
  std::lock_guard<std::mutex> lock(table_mu_);
  return guards_.size();
}

}  // namespace oryx
