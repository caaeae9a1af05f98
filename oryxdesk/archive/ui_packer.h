// Building the UI archive: the page's files (markup, styles, scripts,
// pictures) in one file, "oryx.bin", that the desktop window reads whole
// and serves its "this://app/" addresses from.
//
// The format, version 1 (all integers little-endian):
//
//   offset  size  field
//   0       8     magic "ORYXUIA1"
//   8       4     item count N (at most kMaxUiArchiveItems)
//   12      4     CRC-32 (zlib's) of the N index entries that follow
//   16      ...   N index entries, in strictly ascending byte order of
//                 their names (so no name occurs twice):
//                   4  name length L (1 to kMaxUiItemName)
//                   8  item size in bytes
//                   4  CRC-32 of the item's bytes
//                   L  the name
//   ...     ...   the items' bytes, in index order, back to back; the
//                 archive ends with the last item's last byte.
//
// A name is the item's path inside the page's folder in UTF-8 with "/"
// between segments ("main.htm", "js/app.js"): no empty, "." or ".."
// segment, no leading or trailing "/", no zero byte and no "\". Items are
// stored as they are (no compression); text items are UTF-8 by
// convention. A reader accepts nothing else: a wrong magic, count, size,
// CRC or name, or a byte past the last item, makes the bytes no archive.
//
// Thread safety: pure functions; any thread.
#ifndef ORYX_ORYXDESK_ARCHIVE_UI_PACKER_H_
#define ORYX_ORYXDESK_ARCHIVE_UI_PACKER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oryx {
namespace desk {

inline constexpr char kUiArchiveMagic[] = "ORYXUIA1";  // 8 bytes, no terminator stored
inline constexpr size_t kUiArchiveHeaderSize = 16;
inline constexpr size_t kUiIndexEntryFixedSize = 16;
inline constexpr uint32_t kMaxUiArchiveItems = 65536;
inline constexpr uint32_t kMaxUiItemName = 1024;

// Whether `name` is a valid item name (see above).
bool IsValidUiItemName(std::string_view name);

struct UiArchiveItem {
  std::string name;
  std::string bytes;
};

// The archive holding `items` (in any order; they are sorted by name).
// False, with the reason in *error, when a name is invalid or occurs twice
// or there are too many items; *out is then untouched.
bool BuildUiArchive(std::vector<UiArchiveItem> items, std::string* out, std::string* error);

// Every regular file under `directory` (a file-system path), recursively,
// as an item named by its path relative to the directory. Names that start
// with "." (at any level) and symbolic links are left out. False, with the
// reason in *error, when the directory or a file cannot be read.
bool CollectUiItems(const std::string& directory, std::vector<UiArchiveItem>* items, std::string* error);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_ARCHIVE_UI_PACKER_H_
