/*
 * Parses a UI archive in one forward pass, then answers lookups by binary search. Open moves a
 * Cursor over the header, the index and the item bytes; the index is gathered first because an
 * item's position follows only from the sizes before it. Entries are published after every check
 * has passed, and the strict name order enforced on the way is what Find relies on.
 */
#include "oryxdesk/archive/ui_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "oryxdesk/archive/ui_archive_detail.h"
#include "oryxdesk/archive/ui_packer.h"

namespace oryx {
namespace desk {
namespace {

bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// Little-endian fields read off the front of a view; every read checks
// what remains.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}
  size_t remaining() const { return rest_.size(); }
  // On failure neither *out nor the position changes. The view handed out points into the original
  // bytes.
  bool Take(size_t n, std::string_view* out) {
    if (n > rest_.size()) return false;
    *out = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  // Builds the value from the last byte down, so the host's byte order does not matter: 2C 01 00
  // 00 gives 0x012C = 300. The unsigned char cast keeps bytes from 0x80 up from being
  // sign-extended.
  template <typename T>
  bool Read(T* value) {
    std::string_view field;
    if (!Take(sizeof(T), &field)) return false;
    uint64_t v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(field[i]);
    *value = static_cast<T>(v);
    return true;
  }

 private:
  std::string_view rest_;
};

}  // namespace

bool UiArchive::Open(std::string_view bytes, std::string* error) {
  Close();
  Cursor cursor(bytes);
  std::string_view magic;
  uint32_t count = 0;
  uint32_t index_crc = 0;
  // The tests run left to right and stop at the first failure, so input too short for the header
  // gets this same reason.
  if (!cursor.Take(8, &magic) || magic != std::string_view(kUiArchiveMagic, 8) || !cursor.Read(&count) ||
      !cursor.Read(&index_crc)) {
    return Fail(error, "no UI archive (wrong magic)");
  }
  if (count > kMaxUiArchiveItems) return Fail(error, "too many items");

  struct Pending {
    std::string_view name;
    uint64_t size;
    uint32_t crc;
  };
  std::vector<Pending> pending;
  // Each entry takes its fixed fields and at least one name byte.
  if (static_cast<uint64_t>(count) * (kUiIndexEntryFixedSize + 1) > cursor.remaining()) {
    return Fail(error, "index past the end");
  }
  pending.reserve(count);
  // Offset of the first index entry: 8 magic bytes and two 4-byte fields make 16.
  const size_t index_start = bytes.size() - cursor.remaining();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    Pending p{};
    if (!cursor.Read(&length) || !cursor.Read(&p.size) || !cursor.Read(&p.crc)) {
      return Fail(error, "index past the end");
    }
    if (length == 0 || length > kMaxUiItemName || !cursor.Take(length, &p.name)) {
      return Fail(error, "bad name length");
    }
    if (!IsValidUiItemName(p.name)) return Fail(error, "bad item name");
    // Strictly less, so a repeated name is refused as well as a misplaced one.
    if (!pending.empty() && !(pending.back().name < p.name)) return Fail(error, "names out of order");
    pending.push_back(p);
  }
  const size_t index_end = bytes.size() - cursor.remaining();
  if (UiArchiveCrc(bytes.substr(index_start, index_end - index_start)) != index_crc) {
    return Fail(error, "index CRC mismatch");
  }

  std::vector<Entry> entries;
  entries.reserve(count);
  for (const Pending& p : pending) {
    std::string_view item;
    // Compared in 64 bits before the cast, so a huge size cannot shrink to a plausible one where
    // size_t is narrower.
    if (p.size > cursor.remaining() || !cursor.Take(static_cast<size_t>(p.size), &item)) {
      return Fail(error, "item past the end");
    }
    if (UiArchiveCrc(item) != p.crc) return Fail(error, "item CRC mismatch");
    entries.push_back(Entry{p.name, item});
  }
  if (cursor.remaining() != 0) return Fail(error, "bytes after the last item");

  entries_ = std::move(entries);
  open_ = true;
  return true;
}

void UiArchive::Close() {
  open_ = false;
  entries_.clear();
}

std::optional<std::string_view> UiArchive::Find(std::string_view name) const {
  // Lands on the first entry not less than name, which may be another item: with "a" and "c"
  // stored, "b" stops at "c". Hence the equality test.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it == entries_.end() || it->name != name) return std::nullopt;
  return it->bytes;
}

std::vector<std::string> UiArchive::Names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const Entry& e : entries_) names.emplace_back(e.name);
  return names;
}

}  // namespace desk
}  // namespace oryx
