#include "runtime/host_heap.h"

#include "runtime/host_records.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace oryx::rt {
namespace {

struct Ledger {
  std::mutex mu;
  std::unordered_map<const void*, size_t> blocks;
  size_t bytes = 0;
  int fail_countdown = 0;
};

Ledger& ledger() {
  static Ledger* l = new Ledger;  // lives for the process; never destroyed
  return *l;
}

}  // namespace

void* Alloc(size_t n) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mu);
  if (l.fail_countdown > 0 && --l.fail_countdown == 0) return nullptr;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) return nullptr;
  l.blocks.emplace(p, n);
  l.bytes += n;
  return p;
}

void Free(void* block) {
  if (!block) return;
  Ledger& l = ledger();
  {
    std::lock_guard<std::mutex> lock(l.mu);
    auto it = l.blocks.find(block);
    if (it == l.blocks.end()) std::abort();  // not ours: a double free or a stray pointer
    l.bytes -= it->second;
    l.blocks.erase(it);
  }
  std::free(block);
}

size_t BlockSize(const void* block) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = l.blocks.find(block);
  return it == l.blocks.end() ? 0 : it->second;
}

size_t LiveBlocks() {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mu);
  return l.blocks.size();
}

size_t LiveBytes() {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mu);
  return l.bytes;
}

void FailAllocationAfter(int n) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> lock(l.mu);
  l.fail_countdown = n < 0 ? 0 : n;
}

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
