/*
 * Works out two directories afresh on each call, one from the kernel's link to the running
 * executable and one from the environment, and creates neither.
 */
#include "tools/common/program_dir.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace oryx::tools {

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from n.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  const std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ConfigDirectory(const std::string& tool) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/oryx/" + tool;
}

}  // namespace oryx::tools
