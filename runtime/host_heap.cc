#include "runtime/host_heap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "runtime/host_records.h"

namespace oryx::rt {
namespace {

// The ledger is exact but sharded by block address, so that threads
// allocating and freeing at the same time rarely wait on one another.
constexpr size_t kShards = 64;

// What the ledger keeps of a block: its size, its place in allocation
// order and the command that was running when it was made.
struct Entry {
  size_t size;
  uint64_t order;
  int32_t command;
  const char* name;
};

struct alignas(64) Shard {
  std::mutex mu;
  std::unordered_map<const void*, Entry> blocks;
  size_t bytes = 0;
};

struct Ledger {
  Shard shards[kShards];
  std::atomic<int> fail_countdown{0};
  std::atomic<uint64_t> next_order{0};
};

// The command this thread runs for its caller (CommandScope).
thread_local int32_t t_command = -1;
thread_local const char* t_command_name = nullptr;

Ledger& ledger() {
  static Ledger* l = new Ledger;  // lives for the process; never destroyed
  return *l;
}

Shard& ShardOf(const void* block) {
  const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
  return ledger().shards[((a >> 4) * 0x9E3779B97F4A7C15ull) >> 58];
}

// True when the fault injection says this allocation fails.
bool InjectedFailure() {
  std::atomic<int>& countdown = ledger().fail_countdown;
  int n = countdown.load(std::memory_order_relaxed);
  while (n > 0) {
    if (countdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

}  // namespace

void* Alloc(size_t n) {
  if (InjectedFailure()) return nullptr;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) return nullptr;
  Shard& s = ShardOf(p);
  std::lock_guard<std::mutex> lock(s.mu);
  s.blocks.emplace(p, Entry{n, ledger().next_order.fetch_add(1, std::memory_order_relaxed), t_command,
                            t_command_name});
  s.bytes += n;
  return p;
}

void Free(void* block) {
  if (!block) return;
  {
    Shard& s = ShardOf(block);
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.blocks.find(block);
    if (it == s.blocks.end()) std::abort();  // not ours: a double free or a stray pointer
    s.bytes -= it->second.size;
    s.blocks.erase(it);
  }
  std::free(block);
}

size_t BlockSize(const void* block) {
  Shard& s = ShardOf(block);
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.blocks.find(block);
  return it == s.blocks.end() ? 0 : it->second.size;
}

size_t LiveBlocks() {
  size_t n = 0;
  for (Shard& s : ledger().shards) {
    std::lock_guard<std::mutex> lock(s.mu);
    n += s.blocks.size();
  }
  return n;
}

size_t LiveBytes() {
  size_t n = 0;
  for (Shard& s : ledger().shards) {
    std::lock_guard<std::mutex> lock(s.mu);
    n += s.bytes;
  }
  return n;
}

CommandScope::CommandScope(int32_t number) : outer_number_(t_command), outer_name_(t_command_name) {
  t_command = number;
  t_command_name = nullptr;
}

CommandScope::CommandScope(const char* name) : outer_number_(t_command), outer_name_(t_command_name) {
  t_command = -1;
  t_command_name = name;
}

CommandScope::~CommandScope() {
  t_command = outer_number_;
  t_command_name = outer_name_;
}

std::vector<LiveBlock> OldestLiveBlocks(size_t n) {
  std::vector<Entry> all;
  for (Shard& s : ledger().shards) {
    std::lock_guard<std::mutex> lock(s.mu);
    for (const auto& block : s.blocks) all.push_back(block.second);
  }
  const size_t kept = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                    [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::vector<LiveBlock> out;
  for (size_t i = 0; i < kept; ++i) out.push_back(LiveBlock{all[i].size, all[i].command, all[i].name});
  return out;
}

std::string DescribeLiveBlocks(size_t n) {
  std::string text;
  for (const LiveBlock& b : OldestLiveBlocks(n)) {
    if (!text.empty()) text += ", ";
    text += std::to_string(b.size) + " bytes (";
    if (b.name != nullptr) {
      text += b.name;
    } else if (b.command >= 0) {
      text += "command " + std::to_string(b.command);
    } else {
      text += "no command";
    }
    text += ")";
  }
  return text;
}

void FailAllocationAfter(int n) { ledger().fail_countdown.store(n < 0 ? 0 : n); }

void FreeArray(uint32_t type_word, void* array) {
  if (!array) return;
  auto* p = static_cast<unsigned char*>(array);
  int32_t dims = 0;
  std::memcpy(&dims, p, 4);
  int64_t n = 1;
  for (int32_t i = 0; i < dims; ++i) {
    int32_t size = 0;
    std::memcpy(&size, p + 4 + 4 * i, 4);
    n *= size;
  }
  bool pointer_elements = type_word == kHostText || type_word == kHostBytes ||
                          (type_word & 0xC0000000u) == 0 || (type_word & 0xC0000000u) == 0xC0000000u;
  auto* slots = reinterpret_cast<void**>(p + 4 + 4 * static_cast<size_t>(dims));
  if (pointer_elements) {
    for (int64_t i = 0; i < n; ++i) Free(slots[i]);
  } else if ((type_word & 0xC0000000u) == 0x40000000u) {
    // Module records: each element is a record with what it holds.
    const RecordLayout* layout = FindRecordLayout(type_word);
    for (int64_t i = 0; i < n; ++i) {
      if (layout) {
        FreeRecord(*layout, slots[i]);
      } else {
        Free(slots[i]);
      }
    }
  }
  Free(array);
}

intptr_t RuntimeNotify(int32_t code, intptr_t p1, intptr_t p2) {
  switch (code) {
    case kNotifyAlloc:
      return reinterpret_cast<intptr_t>(Alloc(static_cast<size_t>(p1)));
    case kNotifyFree:
      Free(reinterpret_cast<void*>(p1));
      return 0;
    case kNotifyFreeArray:
      FreeArray(static_cast<uint32_t>(p1), reinterpret_cast<void*>(p2));
      return 0;
    default:
      return 0;
  }
}

}  // namespace oryx::rt
