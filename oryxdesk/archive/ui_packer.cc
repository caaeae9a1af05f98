/*
 * Builds a UI archive and gathers its items from a directory tree. CollectUiItems turns files into
 * named items, and BuildUiArchive sorts and checks them, then writes header, index and contents.
 * The name rule and the CRC are shared with the reader, so a change to either affects which
 * archives it accepts.
 */
#include "oryxdesk/archive/ui_packer.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "oryxdesk/archive/ui_archive_detail.h"
#include "oryxlib/core/binary_buffer.h"

namespace oryx {
namespace desk {

// Walks the name one '/' segment at a time. Empty segments are refused, which rules out "/a",
// "a//b" and "a/", while "a/b" passes; refusing "." and ".." keeps names from stepping through
// directories.
bool IsValidUiItemName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUiItemName) return false;
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

uint32_t UiArchiveCrc(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as uInt; feed large items in pieces.
  while (!bytes.empty()) {
    // Pieces of at most 1 GiB fit uInt, and passing the running crc back in gives the same result
    // as one call over everything.
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

// Takes items by value, so sorting leaves the caller's list alone. *out is assigned only on
// success; error is written without a null check and must point to a string.
bool BuildUiArchive(std::vector<UiArchiveItem> items, std::string* out, std::string* error) {
  if (items.size() > kMaxUiArchiveItems) {
    *error = "too many items (" + std::to_string(items.size()) + ")";
    return false;
  }
  // The reader demands this order, and it puts equal names side by side, so comparing neighbours
  // below finds every duplicate.
  std::sort(items.begin(), items.end(),
            [](const UiArchiveItem& a, const UiArchiveItem& b) { return a.name < b.name; });
  for (size_t i = 0; i < items.size(); ++i) {
    if (!IsValidUiItemName(items[i].name)) {
      *error = "invalid item name \"" + items[i].name + "\"";
      return false;
    }
    if (i > 0 && items[i].name == items[i - 1].name) {
      *error = "item \"" + items[i].name + "\" occurs twice";
      return false;
    }
  }

  // The index is built on its own because its CRC is written ahead of it. Field order must match
  // the reader's: name length, size, CRC, name.
  VBinaryWriter index;
  for (const UiArchiveItem& item : items) {
    index.WriteInt32(static_cast<int32_t>(item.name.size()))
        .WriteInt64(static_cast<int64_t>(item.bytes.size()))
        .WriteInt32(static_cast<int32_t>(UiArchiveCrc(item.bytes)))
        .WriteBytes(item.name.data(), item.name.size());
  }
  const std::string index_bytes = index.ToString();

  VBinaryWriter archive;
  archive.WriteBytes(kUiArchiveMagic, 8)
      .WriteInt32(static_cast<int32_t>(items.size()))
      .WriteInt32(static_cast<int32_t>(UiArchiveCrc(index_bytes)))
      .WriteBytes(index_bytes.data(), index_bytes.size());
  // Contents follow in index order without gaps, since the index stores sizes and no offsets.
  for (const UiArchiveItem& item : items) archive.WriteBytes(item.bytes.data(), item.bytes.size());
  *out = archive.ToString();
  return true;
}

// Appends to *items in directory order, which is unspecified, and does not check names;
// BuildUiArchive does both sorting and checking. After a failure, items already appended stay.
bool CollectUiItems(const std::string& directory, std::vector<UiArchiveItem>* items, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root(directory);
  if (!fs::is_directory(root, ec)) {
    *error = directory + ": not a directory";
    return false;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string leaf = entry.path().filename().string();
    if (!leaf.empty() && leaf[0] == '.') {
      // Without this the walk would still descend into a skipped dot directory and collect its
      // files.
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // The link test is needed because is_regular_file follows links and would accept a link to a
    // file.
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      *error = entry.path().string() + ": cannot be read";
      return false;
    }
    // Names are relative to root with '/' on every platform: root "ui" and file "ui/img/a.png"
    // give "img/a.png".
    items->push_back(UiArchiveItem{entry.path().lexically_relative(root).generic_string(), std::move(bytes)});
  }
  // Reached with ec set when the walk could not start or could not advance.
  if (ec) {
    *error = directory + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace desk
}  // namespace oryx
