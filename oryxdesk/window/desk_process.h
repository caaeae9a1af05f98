// The state one oryxdesk process keeps for its whole life: the native
// side's state (DeskApp: the application directory, the history cache,
// the control centre), the bytes of "oryx.bin" and the archive opened from
// them, the web context that every window's view shares, and the exit
// code.
//
// Life: main makes the DeskApp and the DeskProcess -> the first window runs
// RunFirstWindowSteps() -> windows use web_context() -> Quit(code) ends the
// main loop -> main returns exit_code(). Neither is ever destroyed before
// the process ends.
//
// Thread safety: none; the GTK main thread only.
#ifndef ORYX_ORYXDESK_WINDOW_DESK_PROCESS_H_
#define ORYX_ORYXDESK_WINDOW_DESK_PROCESS_H_

#include <webkit2/webkit2.h>

#include <string>

#include "oryxdesk/archive/ui_archive.h"
#include "oryxdesk/desk_app.h"

namespace oryx {
namespace desk {

// The UI archive's file name in the application directory.
inline constexpr char kUiArchiveFileName[] = "oryx.bin";

class DeskProcess {
 public:
  // `app` must outlive the process object. `copy_console`: copy the page's
  // console to standard output.
  DeskProcess(DeskApp* app, bool copy_console);
  DeskProcess(const DeskProcess&) = delete;
  DeskProcess& operator=(const DeskProcess&) = delete;

  DeskApp& app() { return *app_; }
  bool copy_console() const { return copy_console_; }

  // The once-per-process steps, run by the first window before its page
  // loads: "oryx.bin" is read whole from the application directory (a
  // missing or unreadable file gives no bytes) and the archive is opened
  // from those bytes (closing any open one first); then the native side
  // starts (DeskApp::Start). Their outcome is not reported here: a page
  // that then cannot load says why. Later calls do nothing.
  void RunFirstWindowSteps();
  bool first_window_done() const { return first_window_done_; }

  const UiArchive& archive() const { return archive_; }
  // Why the archive is not open, in UTF-8 ("" when it is).
  const std::string& archive_problem() const { return archive_problem_; }

  // The web context of every window, made on first use: no data kept on
  // disk, the web-process sandbox on, the "this" and "res" schemes
  // answered (app_scheme.h).
  WebKitWebContext* web_context();

  // Ends the main loop; the first code given is the process's exit code.
  void Quit(int exit_code);
  int exit_code() const { return exit_code_; }
  bool quitting() const { return quitting_; }

 private:
  static void OnThisRequest(WebKitURISchemeRequest* request, gpointer self);
  static void OnResRequest(WebKitURISchemeRequest* request, gpointer self);

  DeskApp* app_;
  bool copy_console_;
  bool first_window_done_ = false;
  std::string ui_archive_bytes_;  // read once; the archive's items point into it
  UiArchive archive_;
  std::string archive_problem_;
  WebKitWebContext* web_context_ = nullptr;
  bool quitting_ = false;
  int exit_code_ = 0;
};

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_WINDOW_DESK_PROCESS_H_
