#include "runtime/host_heap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "runtime/host_records.h"

namespace oryx::rt {
namespace {

// Every block carries its ledger entry in a header in front of it, and is
// kept on the list of the shard of the thread that allocated it. A thread
// takes a shard at its first allocation and gives it back when it ends; the
// shard and the blocks on it stay (blocks outlive their thread) and the next
// new thread takes it over. So an allocation or a free by the same thread
// takes only its own shard's lock, which nobody else holds but a free from
// another thread or a walk of the ledger.
struct Shard;

struct Links {
  Links* prev;
  Links* next;
};

struct Header : Links {
  Shard* shard;
  size_t size;
  uint64_t tick;  // Tick(): the order across shards
  uint64_t seq;   // the order within the shard
  const char* name;
  int32_t command;
  uint32_t magic;  // MagicOf(this) while live, cleared by Free
};
static_assert(sizeof(Header) % alignof(std::max_align_t) == 0, "blocks keep malloc's alignment");

uint32_t MagicOf(const Header* h) {
  return 0x6F727978u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) >> 4);
}

// A shard's lock: nearly always taken by the shard's own thread alone, so
// taking it is one exchange and giving it back one store; a waiter yields.
class ShardLock {
 public:
  void lock() {
    while (taken_.exchange(true, std::memory_order_acquire)) {
      while (taken_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { taken_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> taken_{false};
};

struct alignas(64) Shard {
  ShardLock mu;
  Links blocks{&blocks, &blocks};  // circular, oldest first
  size_t count = 0;
  size_t bytes = 0;
  uint64_t next_seq = 0;
  uint64_t last_tick = 0;  // ticks never go back within a shard
  uint32_t index = 0;  // its place in the registry, to break ties between shards
};

// Every shard ever made, and those whose thread has ended. Only taking a
// shard and walking the ledger lock it.
struct Registry {
  std::mutex mu;
  std::vector<Shard*> shards;
  std::vector<Shard*> unowned;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives for the process; never destroyed
  return *r;
}

// Fault injection, on its own cache line: allocations only read it until
// it is armed.
struct alignas(64) FailCountdown {
  std::atomic<int> n{0};
};
FailCountdown g_fail_countdown;

// What this thread runs for its caller (CommandScope) and the shard it
// allocates in.
struct ThreadState {
  int32_t command = -1;
  const char* command_name = nullptr;
  Shard* shard = nullptr;
};
thread_local ThreadState t_state;

thread_local bool t_ending = false;  // the thread's shard has been given back

// Gives the thread's shard back to the registry when the thread ends.
struct ShardLease {
  Shard* shard = nullptr;
  ~ShardLease() {
    t_ending = true;
    t_state.shard = nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.unowned.push_back(shard);
  }
};

// The shard for this thread's first allocation. A thread that allocates
// again after giving its shard back (a destructor at its end) shares the
// first shard: every change of a shard is made under its lock, so sharing
// costs only waiting.
Shard* TakeShard() {
  Registry& r = registry();
  Shard* s;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (t_ending && !r.shards.empty()) {
      s = r.shards.front();
    } else if (r.unowned.empty() || t_ending) {
      s = new Shard;  // kept for the process, like the registry
      s->index = static_cast<uint32_t>(r.shards.size());
      r.shards.push_back(s);
    } else {
      s = r.unowned.back();
      r.unowned.pop_back();
    }
  }
  t_state.shard = s;
  if (!t_ending) {
    thread_local ShardLease lease;
    lease.shard = s;
  }
  return s;
}

// True when the fault injection says this allocation fails.
bool InjectedFailure() {
  std::atomic<int>& countdown = g_fail_countdown.n;
  int n = countdown.load(std::memory_order_relaxed);
  while (n > 0) {
    if (countdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

// A reading that orders blocks made by different threads: the processor's
// time-stamp counter where there is one (a third of the cost of reading the
// steady clock), else the steady clock.
uint64_t Tick() {
#if defined(__x86_64__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

Header* HeaderOf(const void* block) {
  return const_cast<Header*>(static_cast<const Header*>(block) - 1);
}

bool IsLive(const Header* h) { return h->magic == MagicOf(h); }

// A free of something that is not a live block: a double free or a stray
// pointer. Going on would corrupt the ledger and the heap.
[[noreturn]] void NotALiveBlock(const void* block) {
  std::fprintf(stderr, "oryx runtime: free of %p, which is not a live runtime block\n", block);
  std::abort();
}

// A copy of a live block's entry, taken under its shard's lock.
struct Entry {
  uint64_t tick;
  uint32_t shard;
  uint64_t seq;
  LiveBlock block;
};

}  // namespace

void* Alloc(size_t n) {
  if (InjectedFailure()) return nullptr;
  if (n > std::numeric_limits<size_t>::max() - sizeof(Header) - 1) return nullptr;
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + (n == 0 ? 1 : n)));
  if (!h) return nullptr;
  ThreadState& t = t_state;
  Shard* s = t.shard ? t.shard : TakeShard();
  h->shard = s;
  h->size = n;
  const uint64_t tick = Tick();
  h->name = t.command_name;
  h->command = t.command;
  h->magic = MagicOf(h);
  {
    std::lock_guard<ShardLock> lock(s->mu);
    h->seq = s->next_seq++;
    h->tick = std::max(tick, s->last_tick);
    s->last_tick = h->tick;
    h->prev = s->blocks.prev;
    h->next = &s->blocks;
    s->blocks.prev->next = h;
    s->blocks.prev = h;
    ++s->count;
    s->bytes += n;
  }
  return h + 1;
}

void Free(void* block) {
  if (!block) return;
  Header* h = HeaderOf(block);
  if (!IsLive(h)) NotALiveBlock(block);
  Shard* s = h->shard;
  {
    std::lock_guard<ShardLock> lock(s->mu);
    if (!IsLive(h)) NotALiveBlock(block);  // another thread freed it meanwhile
    h->magic = 0;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    --s->count;
    s->bytes -= h->size;
  }
  std::free(h);
}

size_t BlockSize(const void* block) {
  if (!block) return 0;
  const Header* h = HeaderOf(block);
  return IsLive(h) ? h->size : 0;
}

namespace {

// Calls visit(shard) for every shard, each under its lock.
template <typename Visit>
void ForEachShard(Visit visit) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (Shard* s : r.shards) {
    std::lock_guard<ShardLock> shard_lock(s->mu);
    visit(*s);
  }
}

}  // namespace

size_t LiveBlocks() {
  size_t n = 0;
  ForEachShard([&n](const Shard& s) { n += s.count; });
  return n;
}

size_t LiveBytes() {
  size_t n = 0;
  ForEachShard([&n](const Shard& s) { n += s.bytes; });
  return n;
}

CommandScope::CommandScope(int32_t number) : outer_number_(t_state.command), outer_name_(t_state.command_name) {
  t_state.command = number;
  t_state.command_name = nullptr;
}

CommandScope::CommandScope(const char* name) : outer_number_(t_state.command), outer_name_(t_state.command_name) {
  t_state.command = -1;
  t_state.command_name = name;
}

CommandScope::~CommandScope() {
  t_state.command = outer_number_;
  t_state.command_name = outer_name_;
}

std::vector<LiveBlock> OldestLiveBlocks(size_t n) {
  std::vector<Entry> all;
  ForEachShard([&all](const Shard& s) {
    for (const Links* l = s.blocks.next; l != &s.blocks; l = l->next) {
      const auto* h = static_cast<const Header*>(l);
      all.push_back(Entry{h->tick, s.index, h->seq, LiveBlock{h->size, h->command, h->name}});
    }
  });
  const size_t kept = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                    [](const Entry& a, const Entry& b) {
                      if (a.tick != b.tick) return a.tick < b.tick;
                      if (a.shard != b.shard) return a.shard < b.shard;
                      return a.seq < b.seq;
                    });
  std::vector<LiveBlock> out;
  for (size_t i = 0; i < kept; ++i) out.push_back(all[i].block);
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

void FailAllocationAfter(int n) { g_fail_countdown.n.store(n < 0 ? 0 : n); }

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
