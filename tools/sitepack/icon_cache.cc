#include "tools/sitepack/icon_cache.h"

#include <sys/stat.h>

#include "oryxlib/core/util/file_names.h"

namespace oryx::sitepack {

char32_t ShellIconCache::IconForFile(const std::string& path) const {
  struct stat st;
  if (::stat(FsName(path).c_str(), &st) != 0) return kOther;
  if (S_ISDIR(st.st_mode)) return FolderIcon();
  const size_t dot = path.rfind('.');
  const bool exe = dot != std::string::npos && path.find('/', dot) == std::string::npos &&
                   (path.compare(dot, std::string::npos, ".exe") == 0 || path.compare(dot, std::string::npos, ".EXE") == 0);
  return exe || (st.st_mode & S_IXUSR) ? kProgram : kOther;
}

}  // namespace oryx::sitepack
