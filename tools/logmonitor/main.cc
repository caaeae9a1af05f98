// logmonitor: run in a site's root directory, follows its request, general
// or error log in a new console (see monitor_window.h).
//
//   logmonitor
#include <clocale>
#include <cstdio>
#include <string>

#include "tools/common/core_calls.h"
#include "tools/common/spawn.h"
#include "tools/common/ui/curses/curses_backend.h"
#include "tools/common/ui/ui.h"
#include "tools/logmonitor/monitor_window.h"

// Binds the core library and starts the terminal before any window exists, returning 1 when either
// fails. The backend and the Ui are declared before the window object, so they outlive the run
// callback that refers to them.
int main() {
  std::setlocale(LC_ALL, "");
  std::string error;
  if (!oryx::tools::BindCore(&error)) {
    std::fprintf(stderr, "logmonitor: cannot load the core library: %s\n", error.c_str());
    return 1;
  }
  oryx::ui::CursesBackend backend;
  if (!backend.Start(&error)) {
    std::fprintf(stderr, "logmonitor: %s\n", error.c_str());
    return 1;
  }
  oryx::ui::Ui ui(backend);
  oryx::logmonitor::MonitorOptions options;
  options.run = [&](const oryx::logmonitor::ConsoleCommand& c, std::string* why) {
    if (c.kind != oryx::logmonitor::ConsoleKind::kThisTerminal) return oryx::tools::StartProgram(c.argv, why);
    const int rc = backend.LendTerminal([&] { return oryx::tools::RunProgram(c.argv, why); });
    // The other program had the terminal, so the window must be drawn again.
    ui.Invalidate();
    // Only a negative result is a failure; 0 and above leads to no error box.
    return rc >= 0;
  };
  oryx::logmonitor::MonitorWindow app(ui, std::move(options));
  app.Open();
  backend.Run(ui);
  return 0;
}
