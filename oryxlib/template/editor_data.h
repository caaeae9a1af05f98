// EditorData: the template editor's unsaved work. Per template file (its
// resolved path, GBK) it keeps the edited text (in the page charset), the
// cursor's row and column and, when the editor page made the entry, a copy
// of the render data the page was made with.
//
// Bounded, because the texts come from browsers: at most kMaxEntries
// files and kMaxTextBytes per text. A change beyond either is refused and
// changes nothing. Entries are never removed; they live as long as the
// object (the editor server's life).
//
// Thread safety: every operation holds the object's own mutex for its
// whole lookup and update; results are copies.
#ifndef ORYX_TEMPLATE_EDITOR_DATA_H_
#define ORYX_TEMPLATE_EDITOR_DATA_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace oryx {

class VMap;

class EditorData {
 public:
  static constexpr size_t kMaxEntries = 1024;
  static constexpr size_t kMaxTextBytes = size_t{4} << 20;

  EditorData();
  ~EditorData();
  EditorData(const EditorData&) = delete;
  EditorData& operator=(const EditorData&) = delete;

  // Sets the text, row and column of `path`, making its entry when it has
  // none (the other members of an entry stay). False, nothing changed, for
  // an empty path, a text longer than kMaxTextBytes, or a new path while
  // kMaxEntries entries exist.
  bool Sync(const std::string& path, const std::string& text, int32_t row, int32_t column);

  // The entry of `path` as the editor page opens it. With an entry: *text,
  // *row and *column are the entry's. Without one: *text stays as passed
  // (the page's choice of text) and becomes the text of a new entry with
  // row 0, column 0 and a copy of `data` (may be null), when the limits
  // allow; *row and *column are 0. False when the path has no entry
  // afterwards.
  bool Open(const std::string& path, const VMap* data, std::string* text, int32_t* row, int32_t* column);

  // The text of `path`; false (nothing written) when it has no entry.
  bool GetText(const std::string& path, std::string* text) const;

  size_t size() const;

 private:
  struct Entry {
    Entry();
    ~Entry();
    Entry(Entry&&) noexcept;
    Entry& operator=(Entry&&) = delete;
    std::string text;
    int32_t row = 0;
    int32_t column = 0;
    std::unique_ptr<VMap> data;  // the editor page's render data, deep copy
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace oryx

#endif  // ORYX_TEMPLATE_EDITOR_DATA_H_
