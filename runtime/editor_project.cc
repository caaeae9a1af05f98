/*
 * Lends an installed directory to the control centre for the lifetime of one object. The
 * constructor stops early when the site has its own directory or no copy is installed; otherwise
 * it saves the earlier project, then registers the copy. registered_ is set only on success and
 * tells the destructor whether there is anything to undo.
 */
#include "runtime/editor_project.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oryxlib/config/control_center.h"
#include "oryxlib/core/util/file_names.h"

namespace oryx::rt {

namespace {

// "模板编辑器" as the file system names it.
const char kEditorDirName[] = "\xE6\xA8\xA1\xE6\x9D\xBF\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8";

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string InstalledEditorDir() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string dir(self, static_cast<size_t>(n));
  // For /opt/app/bin/prog, realpath reduces the path to one under /opt/app/share/oryx/, and fails
  // when it does not exist.
  dir = dir.substr(0, dir.rfind('/')) + "/../share/oryx/" + kEditorDirName;
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved) == nullptr || !IsDirectory(resolved)) return std::string();
  return resolved;
}

EditorProject::EditorProject(const std::string& web_dir) {
  if (IsDirectory(web_dir + "/../" + kEditorDirName)) return;
  const std::string copy = InstalledEditorDir();
  if (copy.empty()) return;
  VControlCenter& centre = VControlCenter::Instance();
  previous_ = centre.GetTemplateProject();
  if (centre.RegisterTemplateProject(FromFsName(copy) + "/")) registered_ = copy;
}

EditorProject::~EditorProject() {
  if (registered_.empty()) return;
  VControlCenter& centre = VControlCenter::Instance();
  const std::string ours = FromFsName(registered_) + "/";
  if (centre.GetTemplateProject() != ours) return;  // another process registered one since
  // If the earlier project was already this copy, there is no other to bring back and the record
  // is removed.
  if (!previous_.empty() && previous_ != ours) {
    centre.RegisterTemplateProject(previous_);
  } else {
    centre.Unregister(ours);
  }
}

}  // namespace oryx::rt
