// oryxdesk-project-holder: plays another program that runs sites: holds
// each DIR as a running "server" project of the control centre, prints
// "ready" and keeps them until standard input ends.
//
//   oryxdesk-project-holder [--namespace NS] DIR...
//
// Exit codes: 0 after standard input ended; 1 a project could not be
// registered; 2 usage.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/config/control_center.h"
#include "oryxlib/core/util/file_names.h"
#include "tests/tools/oryxdesk-call/namespace_option.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string ns = TakeNamespaceOption(&args);
  if (args.empty()) {
    std::fprintf(stderr, "usage: oryxdesk-project-holder [--namespace NS] DIR...\n");
    return 2;
  }
  oryx::VControlCenter centre(ns);
  std::vector<std::unique_ptr<oryx::VProjectLink>> links;
  for (const std::string& dir : args) {
    links.push_back(std::make_unique<oryx::VProjectLink>(std::string(), &centre));
    links.back()->SetProject(oryx::FromFsName(dir), true);
    if (!links.back()->Register()) {
      std::fprintf(stderr, "oryxdesk-project-holder: cannot register %s\n", dir.c_str());
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
