// The desktop site manager's native side: the state one program keeps for
// its whole life and the state of its one page.
//
// Life: the program makes one DeskApp with its own directory
// (DeskApp::ProgramDirectory) -> Start() once, before the page loads (it
// registers the program's directory as a running "server" project and its
// "editor/" directory as the "tpl" project in the control centre) -> the
// page's script calls reach DispatchScriptCall (script_dispatch.h) with
// this DeskApp and the window's DeskPage -> the DeskApp is destroyed at
// exit, which lets the project go.
//
// Files beside the program (under the application directory): the site
// templates "template/chinese" and "template/english", the page's default
// configuration template "config/config-tpl.json" and the history
// "config/history.dat".
//
// Thread safety: none. Every call runs on the one thread that runs the
// window (the GTK main thread), one at a time.
#ifndef ORYX_ORYXDESK_DESK_APP_H_
#define ORYX_ORYXDESK_DESK_APP_H_

#include <string>

#include "oryxlib/config/control_center.h"

namespace oryx {
namespace desk {

class DeskApp {
 public:
  // `app_directory`: the GBK path of the program's directory; it is kept in
  // PathFormat form with a trailing "/". `shm_namespace`: the namespace of
  // the control centre's named objects (tests give their own).
  explicit DeskApp(const std::string& app_directory,
                   const std::string& shm_namespace = kDefaultSharedNamespace);
  DeskApp(const DeskApp&) = delete;
  DeskApp& operator=(const DeskApp&) = delete;

  // The directory of the program's files (the UI archive "oryx.bin",
  // template/, config/): FilesDirectory of the running program's directory.
  static std::string ProgramDirectory();
  // `program_dir` (as GetAppDir gives it, with a trailing "/") when it
  // holds "oryx.bin" (a build tree), else program_dir/../share/oryx/ when
  // that does (an installed layout), else `program_dir`.
  static std::string FilesDirectory(const std::string& program_dir);

  // The once-per-process steps that need no window: the application
  // directory becomes a "server" project that this process holds, and
  // its "editor/" directory the "tpl" project. Their outcome is not
  // reported (the page works without the control centre). A second call
  // does nothing. Returns false when it had already run.
  bool Start();
  bool started() const { return started_; }

  const std::string& app_directory() const { return app_directory_; }
  // app_directory() joined with a relative path ("config/history.dat").
  std::string AppPath(const std::string& relative) const;

  VControlCenter& centre() { return centre_; }
  const VProjectLink& project_link() const { return link_; }

  // The history text last read or saved; empty at start.
  std::string& history_cache() { return history_cache_; }

 private:
  std::string app_directory_;
  VControlCenter centre_;
  VProjectLink link_;
  bool started_ = false;
  std::string history_cache_;
};

// What the page told the native side about the site it works on
// (setup_website); one per window, empty at first.
struct DeskPage {
  std::string setup_first_text;  // kept; read by nothing
  std::string site_root;         // where save_cache_setting and save_mapping_files write
  std::string site_language;     // "英文" (GBK) for an English site
};

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_DESK_APP_H_
