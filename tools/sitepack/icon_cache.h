// The file list's icons on a terminal: a one-cell marker per row, by the
// file's kind: a directory, an image, text or markup, a script or program,
// an archive, or any other file. The kind comes from the file's MIME type,
// looked up by its extension in the system's MIME database (the
// "type ext ext..." lines of /etc/mime.types), or in the core's built-in
// table when that file cannot be read; an executable file without a known
// type is a program. Types are kept per extension once found.
//
// Paths are GBK. Not thread-safe (the window thread's).
#ifndef ORYX_TOOLS_SITEPACK_ICON_CACHE_H_
#define ORYX_TOOLS_SITEPACK_ICON_CACHE_H_

#include <map>
#include <string>

namespace oryx::sitepack {

class ShellIconCache {
 public:
  static constexpr char32_t kFolder = U'>';
  static constexpr char32_t kImage = U'#';
  static constexpr char32_t kText = U'=';
  static constexpr char32_t kProgram = U'*';
  static constexpr char32_t kArchive = U'@';
  static constexpr char32_t kOther = U' ';
  static constexpr char kSystemDatabase[] = "/etc/mime.types";

  // Reads the MIME database at `database` (the built-in table when it
  // cannot be read).
  explicit ShellIconCache(const std::string& database = kSystemDatabase);

  char32_t FolderIcon() const { return kFolder; }
  char32_t IconForFile(const std::string& path) const;

  // The marker of a MIME type ("image/png", "text/html", ...); kOther for
  // "" and unknown kinds.
  static char32_t IconForType(const std::string& type);
  // The type the database gives the file name's extension ("" for none).
  std::string TypeOf(const std::string& name) const;

 private:
  std::map<std::string, std::string> types_;  // lower-case extension -> type
};

}  // namespace oryx::sitepack

#endif  // ORYX_TOOLS_SITEPACK_ICON_CACHE_H_
