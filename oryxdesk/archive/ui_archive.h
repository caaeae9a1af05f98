// Reading the UI archive (the format is described in ui_packer.h).
//
// Life: UiArchive archive; archive.Open(bytes) -> Find(name)... -> Close()
// or destruction. The archive does not copy the bytes: they must stay
// alive and unchanged while it is open, and the views Find returns point
// into them.
//
// Thread safety: Open and Close need the caller's exclusion; Find only
// reads and may run on many threads at once.
#ifndef ORYX_ORYXDESK_ARCHIVE_UI_ARCHIVE_H_
#define ORYX_ORYXDESK_ARCHIVE_UI_ARCHIVE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oryx {
namespace desk {

class UiArchive {
 public:
  UiArchive() = default;
  UiArchive(const UiArchive&) = delete;
  UiArchive& operator=(const UiArchive&) = delete;

  // Closes what was open, then opens the archive that `bytes` holds. True
  // when the bytes are a whole, intact archive; otherwise false with the
  // reason in *error (when given) and nothing open.
  bool Open(std::string_view bytes, std::string* error = nullptr);
  void Close();
  bool is_open() const { return open_; }

  // The bytes of the item named exactly `name` (case counts); nullopt when
  // nothing is open or there is no such item. An empty item is found with
  // an empty view.
  std::optional<std::string_view> Find(std::string_view name) const;

  // The item names in index order (empty when nothing is open).
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    std::string_view name;
    std::string_view bytes;
  };
  bool open_ = false;
  std::vector<Entry> entries_;  // sorted by name
};

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_ARCHIVE_UI_ARCHIVE_H_
