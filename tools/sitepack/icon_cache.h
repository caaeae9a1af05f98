// The file list's icons on a terminal: a one-cell marker per row, for a
// directory, a program (the "exe" extension or an executable file) or any
// other file. Paths are GBK.
#ifndef ORYX_TOOLS_SITEPACK_ICON_CACHE_H_
#define ORYX_TOOLS_SITEPACK_ICON_CACHE_H_

#include <string>

namespace oryx::sitepack {

class ShellIconCache {
 public:
  static constexpr char32_t kFolder = U'>';
  static constexpr char32_t kProgram = U'*';
  static constexpr char32_t kOther = U' ';

  char32_t FolderIcon() const { return kFolder; }
  char32_t IconForFile(const std::string& path) const;
};

}  // namespace oryx::sitepack

#endif  // ORYX_TOOLS_SITEPACK_ICON_CACHE_H_
