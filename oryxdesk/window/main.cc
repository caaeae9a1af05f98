// oryxdesk: the desktop site manager. Its window shows the page of the UI
// archive "oryx.bin" beside the program; the page lists the running sites
// and the history, creates and opens sites and edits their configuration,
// object mappings and page-cache settings.
//
// The command line is not read. Environment: ORYXDESK_CONSOLE=1 copies the
// page's console to standard output; ORYXDESK_NAMESPACE names the control
// centre's namespace (default: the engine's own), so that tests keep
// theirs apart. Exit codes: 0 the window was closed; 1 no display, or the
// page could not be loaded (with a line on standard error).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/window/desk_process.h"
#include "oryxdesk/window/desk_window.h"
#include "oryxlib/config/shared_memory.h"

namespace {

std::string ControlCentreNamespace() {
  const char* ns = std::getenv("ORYXDESK_NAMESPACE");
  return ns != nullptr && *ns != '\0' ? ns : oryx::kDefaultSharedNamespace;
}

// The one window; never freed (closing it ends the program).
oryx::desk::OryxHomeWindow* home_window = nullptr;

int AppMain(oryx::desk::DeskProcess* process) {
  home_window = new oryx::desk::OryxHomeWindow(process);
  if (!process->quitting()) gtk_main();
  return process->exit_code();
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "oryxdesk: cannot open the display\n");
    return 1;
  }
  const char* console = std::getenv("ORYXDESK_CONSOLE");
  static oryx::desk::DeskApp app(oryx::desk::DeskApp::ProgramDirectory(), ControlCentreNamespace());
  static oryx::desk::DeskProcess process(&app, console != nullptr && std::strcmp(console, "1") == 0);
  return AppMain(&process);
}
