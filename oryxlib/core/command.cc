/*
 * Blocks are obtained and released through one stored function pointer, which the exported entry
 * at the end sets and NotifyHost calls. The makers size a block, ask HostAlloc for it, fill it,
 * and return null when none comes. Arrays begin with an int32 dimension count and one int32 size
 * per dimension, the layout GetHostArrayElements walks. Until the pointer is registered,
 * allocations give null and releases do nothing.
 */
#include "oryxlib/core/command.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace oryx {
namespace {

std::atomic<HostNotifyFn> g_callback{nullptr};
std::atomic<bool> g_seeded{false};

}  // namespace

intptr_t NotifyHost(int32_t code, intptr_t p1, intptr_t p2) {
  // Loaded once into a local, so the null test and the call use the same pointer; the acquire
  // pairs with the release store at registration.
  HostNotifyFn fn = g_callback.load(std::memory_order_acquire);
  return fn ? fn(code, p1, p2) : 0;
}

void* HostAlloc(size_t n) {
  // The size travels as a signed intptr_t, so a larger request would arrive negative.
  if (n > static_cast<size_t>(std::numeric_limits<intptr_t>::max())) return nullptr;
  return reinterpret_cast<void*>(NotifyHost(kNotifyAlloc, static_cast<intptr_t>(n), 0));
}

void HostFree(void* block) {
  if (block) NotifyHost(kNotifyFree, reinterpret_cast<intptr_t>(block), 0);
}

char* HostDupTextN(const char* data, int64_t n) {
  if (data == nullptr || n < 1) return nullptr;
  char* block = static_cast<char*>(HostAlloc(static_cast<size_t>(n) + 1));
  if (!block) return nullptr;
  std::memcpy(block, data, static_cast<size_t>(n));
  block[n] = '\0';
  return block;
}

char* HostDupText(const char* text) {
  if (text == nullptr) return nullptr;
  return HostDupTextN(text, static_cast<int64_t>(std::strlen(text)));
}

// The length comes from strlen, so the copy ends at the first zero byte: the bytes a, b, 0, c
// become "ab".
char* MakeHostText(const std::string& text) { return HostDupText(text.c_str()); }

char* MakeHostTextC(const char* text) { return HostDupText(text ? text : ""); }

void* MakeHostBytes(const void* data, int64_t length) {
  if (length <= 0 || length > std::numeric_limits<int32_t>::max()) return nullptr;
  auto* block = static_cast<unsigned char*>(HostAlloc(sizeof(HostBytesHeader) + static_cast<size_t>(length)));
  if (!block) return nullptr;
  HostBytesHeader header{1, static_cast<int32_t>(length)};
  std::memcpy(block, &header, sizeof header);
  if (data) {
    std::memcpy(block + sizeof header, data, static_cast<size_t>(length));
  } else {
    std::memset(block + sizeof header, 0, static_cast<size_t>(length));
  }
  return block;
}

// Returns the start of the block, not the first slot, which lies 8 bytes in. With 8-byte pointers,
// n = 3 takes 8 + 24 = 32 bytes.
void** MakeHostArray(int32_t n) {
  if (n < 0) n = 0;
  size_t bytes = 8 + static_cast<size_t>(n) * sizeof(void*);
  auto* block = static_cast<unsigned char*>(HostAlloc(bytes));
  if (!block) return nullptr;
  int32_t header[2] = {1, n};
  std::memcpy(block, header, sizeof header);
  std::memset(block + 8, 0, bytes - 8);
  return reinterpret_cast<void**>(block);
}

void* MakeHostIntArray(const int32_t* values, int32_t n) {
  if (n < 0) n = 0;
  const size_t bytes = 8 + static_cast<size_t>(n) * sizeof(int32_t);
  auto* block = static_cast<unsigned char*>(HostAlloc(bytes));
  if (!block) return nullptr;
  const int32_t header[2] = {1, n};
  std::memcpy(block, header, sizeof header);
  if (n > 0) std::memcpy(block + 8, values, static_cast<size_t>(n) * sizeof(int32_t));
  return block;
}

void* GetHostArrayElements(void* array, int32_t* count) {
  if (!array) {
    if (count) *count = 0;
    return nullptr;
  }
  auto* p = static_cast<unsigned char*>(array);
  int32_t dims = 0;
  std::memcpy(&dims, p, 4);
  if (dims < 0) dims = 0;
  int64_t n = 1;
  for (int32_t i = 0; i < dims; ++i) {
    int32_t size = 0;
    std::memcpy(&size, p + 4 + 4 * i, 4);
    n *= size < 0 ? 0 : size;
    // Once 0, the product stays 0 for the remaining sizes: 70000 x 70000 = 4900000000 exceeds an
    // int32, so the count becomes 0. Testing after each step also keeps the int64 product from
    // overflowing.
    if (n > std::numeric_limits<int32_t>::max()) n = 0;
  }
  if (count) *count = static_cast<int32_t>(n);
  return p + 4 + 4 * static_cast<size_t>(dims);
}

// The top two bits choose the class: 0x80000000 gives 1, 0x40000000 gives 2, and a nonzero word
// with both bits clear or both set gives 3.
int GetDataTypeClass(uint32_t word) {
  if (word == 0) return 0;
  switch (word >> 30) {
    case 2: return 1;
    case 1: return 2;
    default: return 3;
  }
}

void SeedRandom() {
  bool expected = false;
  // The exchange succeeds for one caller only, so later calls do not restart the rand sequence.
  if (g_seeded.compare_exchange_strong(expected, true)) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
  }
}

const unsigned char* ArgBytes(const HostArg& a, int32_t* length) {
  *length = 0;
  if (!a.value.ptr) return nullptr;
  HostBytesHeader header;
  std::memcpy(&header, a.value.ptr, sizeof header);
  if (header.length <= 0) return nullptr;
  *length = header.length;
  return static_cast<const unsigned char*>(a.value.ptr) + sizeof header;
}

void FreeResultBlock(HostArg* r) {
  if (r->value.ptr) {
    HostFree(r->value.ptr);
    r->value.ptr = nullptr;
  }
}

void SetTextVariable(const HostArg& a, const std::string& text) {
  auto* variable = static_cast<char**>(a.value.ptr);
  if (!variable) return;
  HostFree(*variable);
  *variable = MakeHostText(text);
}

HostCell* MakeObjectCell(void* obj) {
  auto* cell = static_cast<HostCell*>(HostAlloc(sizeof(HostCell)));
  if (cell) *cell = obj;
  return cell;
}

}  // namespace oryx

ORYX_EXPORT intptr_t oryx_ProcessNotifyLib(int32_t message, intptr_t p1, intptr_t /*p2*/) {
  switch (message) {
    case 1:
      oryx::g_callback.store(reinterpret_cast<oryx::HostNotifyFn>(p1), std::memory_order_release);
      return 0;
    case 6:
      return 0;
    default:
      return -1;
  }
}
