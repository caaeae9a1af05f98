#include "oryxlib/template/engine/template_string.h"

#include <unordered_map>

#include "oryxlib/template/engine/arena.h"
#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/engine_mutex.h"

namespace oryx {
namespace tpl {

namespace {

uint32_t Load32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
         (static_cast<uint32_t>(u[3]) << 24);
}

constexpr uint32_t kMul = 0x5bd1e995;
constexpr int kShift = 24;

uint32_t Mix(uint32_t k) {
  k *= kMul;
  k ^= k >> kShift;
  k *= kMul;
  return k;
}

// A tail byte counts as a signed 8-bit value, sign-extended.
uint32_t SignedByte(char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))); }

// Registry of id -> text. Created on the first registration, never freed.
struct IdRegistry {
  std::unordered_map<TemplateId, TemplateString, TemplateIdHasher> entries;
};

IdRegistry* g_registry = nullptr;
UnsafeArena* g_registry_arena = nullptr;
EngineMutex g_registry_mutex(EngineMutex::kProcessLifetime);

}  // namespace

uint64_t TextHash64(const char* text, size_t length) {
  uint32_t h1 = 0xc86b14f7u ^ static_cast<uint32_t>(length);
  uint32_t h2 = 0x650f5c4du;
  const char* p = text;
  size_t left = length;
  while (left >= 8) {
    h1 *= kMul;
    h1 ^= Mix(Load32(p));
    h2 *= kMul;
    h2 ^= Mix(Load32(p + 4));
    p += 8;
    left -= 8;
  }
  if (left >= 4) {
    h1 *= kShift;  // the shift count, not the multiplier
    h1 ^= Mix(Load32(p));
    p += 4;
    left -= 4;
  }
  if (left == 3) h2 ^= SignedByte(p[2]) << 16;
  if (left >= 2) h2 ^= SignedByte(p[1]) << 8;
  if (left >= 1) h2 ^= SignedByte(p[0]);
  h2 *= kMul;
  h1 ^= h2 >> 18;
  h1 *= kMul;
  h2 ^= h1 >> 22;
  h2 *= kMul;
  h1 ^= h2 >> 17;
  h1 *= kMul;
  return (static_cast<uint64_t>(h1) << 32) | h2;
}

namespace {

// The ids this thread has seen registered, one per slot of a small
// direct-mapped table (0 is never an id). Entries are never removed from the
// registry, so an id found here needs no lock: names that a thread stores
// again and again (a page's row variables) skip the registry entirely.
constexpr size_t kSeenSlots = 256;
thread_local TemplateId t_seen_ids[kSeenSlots];

TemplateId* SeenSlot(TemplateId id) { return &t_seen_ids[TemplateIdHasher()(id) % kSeenSlots]; }

}  // namespace

void TemplateString::Register() const {
  if (!IsTemplateIdInitialized(id_)) CheckFailed("IsTemplateIdInitialized(id_)");
  TemplateId* seen = SeenSlot(id_);
  if (*seen == id_) return;
  {
    EngineReaderMutexLock lock(&g_registry_mutex);
    if (g_registry != nullptr && g_registry->entries.count(id_) != 0) {
      *seen = id_;
      return;
    }
  }
  EngineWriterMutexLock lock(&g_registry_mutex);
  if (g_registry == nullptr) g_registry = new IdRegistry;
  if (g_registry_arena == nullptr) g_registry_arena = new UnsafeArena(1024);
  if (g_registry->entries.count(id_) == 0) {  // else inserted by another thread in the gap
    if (is_immutable_) {
      g_registry->entries.emplace(id_, *this);
    } else {
      const char* copy = g_registry_arena->Duplicate(ptr_, length_);
      g_registry->entries.emplace(id_, TemplateString(copy, length_, true, id_));
    }
  }
  *seen = id_;
}

TemplateString TemplateString::FromId(TemplateId id) {
  if (!IsTemplateIdInitialized(id)) id = kEmptyTemplateString.id;
  EngineReaderMutexLock lock(&g_registry_mutex);
  if (g_registry != nullptr) {
    auto it = g_registry->entries.find(id);
    if (it != g_registry->entries.end()) return it->second;
  }
  return TemplateString(kEmptyTemplateString);
}

void RegisterStaticTemplateString(StaticTemplateString* sts) {
  if (sts->id == 0) sts->id = TemplateIdOf(sts->ptr, sts->length);
  TemplateString(*sts).Register();
}

const StaticTemplateString kEmptyTemplateString = {"", 0, kEmptyTemplateId};

namespace {
// The empty string's start-up registration.
struct EmptyStringRegistration {
  EmptyStringRegistration() { TemplateString(kEmptyTemplateString).Register(); }
} g_empty_string_registration;
}  // namespace

}  // namespace tpl
}  // namespace oryx
