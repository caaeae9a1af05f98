// Module records in the runtime: what the runtime knows of a user-defined
// record type (its slots), so that freeing an array of records (code 2023)
// frees each record with what it owns, the way the module runtime does.
//
// A layout lists the slots in field order: plain values of a width, text
// and byte-array pointers (runtime blocks, freed), and pointers to nested
// records of another layout (freed with their contents). Layouts are
// registered per record type word (the array flag 0x20000000 ignored) and
// must outlive their registration.
//
// Thread safety: registration and lookup may run on any thread.
#ifndef ORYX_RUNTIME_HOST_RECORDS_H_
#define ORYX_RUNTIME_HOST_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oryx::rt {

struct RecordLayout;

struct RecordSlot {
  enum Kind { kValue, kText, kBytes, kRecord };
  Kind kind = kValue;
  size_t width = 4;                      // bytes; pointers are sizeof(void*)
  const RecordLayout* nested = nullptr;  // kRecord only
};

struct RecordLayout {
  std::vector<RecordSlot> slots;
  size_t Size() const;
};

// The record type word of the runtime's test modules: user-defined record
// class, type number n.
constexpr uint32_t RecordTypeWord(uint32_t n) { return 0x40000000u | n; }
constexpr uint32_t kRecordArrayFlag = 0x20000000u;

void RegisterRecordLayout(uint32_t type_word, const RecordLayout* layout);
void UnregisterRecordLayout(uint32_t type_word);
// The layout registered for the word (array flag ignored), or null.
const RecordLayout* FindRecordLayout(uint32_t type_word);

// Frees the texts, byte arrays and nested records a record holds, then the
// record block itself. Null is ignored; a chain that comes back is cut.
void FreeRecord(const RecordLayout& layout, void* record);
// Frees what the record holds, not the record block.
void FreeRecordContents(const RecordLayout& layout, void* record);

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_HOST_RECORDS_H_
