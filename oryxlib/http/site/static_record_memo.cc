/*
 * Keeps per-thread copies of shared records, so a lookup touches no lock. Keep files a record
 * under its path with an epoch and expiry, and Find returns it only while both still hold,
 * dropping it otherwise. Both keep the byte total equal to the sizes of the stored records, which
 * the limits rely on.
 */
#include "oryxlib/http/site/static_record_memo.h"

#include <atomic>
#include <unordered_map>

namespace oryx {
namespace http_server {

namespace {

constexpr size_t kMaxCopies = 4096;
constexpr size_t kMaxBytes = 16 * 1024 * 1024;

struct Copy {
  uint64_t epoch = 0;
  int64_t expiry = 0;
  std::shared_ptr<const std::string> record;
};

struct Copies {
  std::unordered_map<std::string, Copy> by_path;
  size_t bytes = 0;
};

Copies& ThreadCopies() {
  thread_local Copies copies;
  return copies;
}

// Numbering starts at 1, which leaves 0 free: KeepStaticRecordCopy refuses that epoch.
std::atomic<uint64_t> g_epochs{0};

}  // namespace

uint64_t NewStaticCacheEpoch() { return g_epochs.fetch_add(1) + 1; }

std::shared_ptr<const std::string> FindStaticRecordCopy(uint64_t epoch, const std::string& path, int64_t now) {
  Copies& c = ThreadCopies();
  auto it = c.by_path.find(path);
  if (it == c.by_path.end()) return nullptr;
  if (it->second.epoch == epoch && now < it->second.expiry) return it->second.record;
  c.bytes -= it->second.record->size();
  c.by_path.erase(it);
  return nullptr;
}

void KeepStaticRecordCopy(uint64_t epoch, const std::string& path, std::shared_ptr<const std::string> record,
                          int64_t expiry) {
  if (!record || epoch == 0) return;
  Copies& c = ThreadCopies();
  if (record->size() > kMaxBytes / 4) return;
  auto it = c.by_path.find(path);
  if (it != c.by_path.end()) {
    c.bytes -= it->second.record->size();
    c.by_path.erase(it);
  }
  // One record is at most 4 MiB here, so it fits after the clear.
  if (c.by_path.size() >= kMaxCopies || c.bytes + record->size() > kMaxBytes) {
    c.by_path.clear();
    c.bytes = 0;
  }
  c.bytes += record->size();
  c.by_path[path] = Copy{epoch, expiry, std::move(record)};
}

}  // namespace http_server
}  // namespace oryx
