/*
 * Keeps a process-wide table from record type word to layout, and frees records by walking their
 * slots. One mutex guards the table; it is released before a found layout is used, so the layout
 * must stay valid on its own. Freeing goes depth first: a nested record's contents go before its
 * block.
 */
#include "runtime/host_records.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "runtime/host_heap.h"

namespace oryx::rt {
namespace {

struct Layouts {
  std::mutex mu;
  std::unordered_map<uint32_t, const RecordLayout*> by_word;
};

Layouts& TheLayouts() {
  static Layouts* l = new Layouts;  // lives for the process
  return *l;
}

void FreeContents(const RecordLayout& layout, void* record, std::vector<const void*>* seen) {
  auto* p = static_cast<unsigned char*>(record);
  for (const RecordSlot& slot : layout.slots) {
    if (slot.kind != RecordSlot::kValue) {
      void* block = nullptr;
      // Copied bytewise because slots are packed: a pointer after a 4-byte value sits at offset 4,
      // which may be misaligned.
      std::memcpy(&block, p, sizeof block);
      if (slot.kind == RecordSlot::kRecord) {
        if (block && slot.nested && std::find(seen->begin(), seen->end(), block) == seen->end()) {
          // Noted before descending, so a chain A, B, A stops at the second A and each block is
          // freed once.
          seen->push_back(block);
          FreeContents(*slot.nested, block, seen);
          Free(block);
        }
      } else {
        Free(block);
      }
    }
    p += slot.width;
  }
}

}  // namespace

size_t RecordLayout::Size() const {
  size_t n = 0;
  for (const RecordSlot& s : slots) n += s.width;
  return n;
}

void RegisterRecordLayout(uint32_t type_word, const RecordLayout* layout) {
  Layouts& l = TheLayouts();
  std::lock_guard<std::mutex> lock(l.mu);
  // Both forms share one entry: 0x60000003 is stored as 0x40000003. Registering again replaces the
  // layout.
  l.by_word[type_word & ~kRecordArrayFlag] = layout;
}

void UnregisterRecordLayout(uint32_t type_word) {
  Layouts& l = TheLayouts();
  std::lock_guard<std::mutex> lock(l.mu);
  l.by_word.erase(type_word & ~kRecordArrayFlag);
}

const RecordLayout* FindRecordLayout(uint32_t type_word) {
  Layouts& l = TheLayouts();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = l.by_word.find(type_word & ~kRecordArrayFlag);
  return it == l.by_word.end() ? nullptr : it->second;
}

void FreeRecordContents(const RecordLayout& layout, void* record) {
  if (!record) return;
  // Starting with the record itself keeps a link back to it from freeing it here.
  std::vector<const void*> seen{record};
  FreeContents(layout, record, &seen);
}

void FreeRecord(const RecordLayout& layout, void* record) {
  if (!record) return;
  FreeRecordContents(layout, record);
  Free(record);
}

}  // namespace oryx::rt
