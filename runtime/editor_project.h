// The template editor's files for a program that serves a site in edit
// mode: when the site has no "模板编辑器" directory beside its `web`
// directory, the copy installed with the program (../share/oryx/模板编辑器
// next to the executable) is registered as the control centre's "tpl"
// project for as long as the object lives, so that the site's start finds
// it. On destruction the centre's earlier template project comes back (or
// the record goes) unless another process registered one meanwhile.
//
// The control centre is machine-wide state in named shared memory
// (/dev/shm), not state of the site, so the program reaches it directly.
//
// Thread safety: one thread.
#ifndef ORYX_RUNTIME_EDITOR_PROJECT_H_
#define ORYX_RUNTIME_EDITOR_PROJECT_H_

#include <string>

namespace oryx::rt {

class EditorProject {
 public:
  // `web_dir`: the site's web directory as the file system names it
  // (UTF-8). Registers the installed copy when needed and present.
  explicit EditorProject(const std::string& web_dir);
  ~EditorProject();
  EditorProject(const EditorProject&) = delete;
  EditorProject& operator=(const EditorProject&) = delete;

  // The installed copy registered as the template project (UTF-8), or ""
  // when none was registered.
  const std::string& registered() const { return registered_; }

 private:
  std::string registered_;  // UTF-8
  std::string previous_;    // the centre's template project before (GBK)
};

// The installed editor copy next to the running program (UTF-8); "" when
// it is not there.
std::string InstalledEditorDir();

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_EDITOR_PROJECT_H_
