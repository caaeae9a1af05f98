// sitepack: chooses what a site's pack leaves out and releases, saves the
// choices to "www-pack.conf" and writes the site pack "网站.oxpack".
//
//   sitepack
//
// Asks for the site's "配置.conf" or "config.conf" at once and ends when
// none opens. The last opened site is remembered in
// $XDG_CONFIG_HOME/oryx/sitepack/config.dat (default ~/.config).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/common/core_calls.h"
#include "tools/common/program_dir.h"
#include "tools/common/ui/curses/curses_backend.h"
#include "tools/common/ui/ui.h"
#include "tools/sitepack/packer_window.h"

int main() {
  std::setlocale(LC_ALL, "");
  std::string error;
  if (!oryx::tools::BindCore(&error)) {
    std::fprintf(stderr, "sitepack: cannot load the core library: %s\n", error.c_str());
    return 1;
  }
  oryx::ui::CursesBackend backend;
  if (!backend.Start(&error)) {
    std::fprintf(stderr, "sitepack: %s\n", error.c_str());
    return 1;
  }
  oryx::ui::Ui ui(backend);
  // The file-name boundary takes file names as UTF-8 on disk; the config
  // path is built from the environment and used as it is.
  oryx::sitepack::PackerWindow app(ui, oryx::tools::ConfigDirectory("sitepack") + "/config.dat");
  app.Open();
  backend.Run(ui);
  return 0;
}
