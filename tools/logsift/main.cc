// logsift: the access-log analyser on a terminal. Paste (drop) access-log
// paths on its window, or name them on the command line. The picture
// boards' addresses are kept in $XDG_CONFIG_HOME/oryx/logsift/settings.json
// (default ~/.config).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <string>

#include "tools/common/program_dir.h"
#include "tools/common/ui/curses/curses_backend.h"
#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"
#include "tools/logsift/analysis_window.h"
#include "tools/logsift/engine.h"
#include "tools/logsift/ip_location.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // numbers are written with a "." whatever the locale
  std::string error;
  if (!oryx::logsift::BindEngine(&error)) {
    std::fprintf(stderr, "logsift: cannot load the core library: %s\n", error.c_str());
    return 1;
  }
  const std::string codeset = nl_langinfo(CODESET);
  std::string dropped;
  for (int i = 1; i < argc; ++i) {
    if (!dropped.empty()) dropped += "\r\n";
    dropped += oryx::ui::LocaleToGbk(argv[i], codeset);
  }

  oryx::logsift::WindowOptions options;
  if (const char* hold = std::getenv("LOGSIFT_HOLD_LISTING_AFTER")) options.hold_listing_after = std::atoi(hold);
  options.settings_path = oryx::tools::ConfigDirectory("logsift") + "/settings.json";

  oryx::ui::CursesBackend backend;
  if (!backend.Start(&error)) {
    std::fprintf(stderr, "logsift: %s\n", error.c_str());
    return 1;
  }
  oryx::ui::Ui ui(backend);
  oryx::logsift::IpLocator locator(oryx::logsift::DefaultIpDatabasePaths());
  oryx::logsift::AnalysisWindow app(ui, locator, options);
  app.Open();
  if (!dropped.empty()) ui.Drop(app.window(), dropped);
  backend.Run(ui);
  app.Shutdown();
  return 0;
}
