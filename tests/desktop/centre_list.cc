// oryxdesk-centre-list: what another process sees of the control centre:
// one line "TYPE PATH" per "server" record, then per "tpl" record, in the
// centre's order.
//
//   oryxdesk-centre-list NAMESPACE
//
// Exit codes: 0 listed (maybe nothing); 1 the centre could not be read;
// 2 usage.
#include <cstdio>
#include <string>

#include "oryxlib/config/control_center.h"
#include "oryxlib/core/util/file_names.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: oryxdesk-centre-list NAMESPACE\n");
    return 2;
  }
  oryx::VControlCenter centre(argv[1]);
  if (!centre.Refresh()) {
    std::fprintf(stderr, "oryxdesk-centre-list: the control centre of %s cannot be read\n", argv[1]);
    return 1;
  }
  for (const char* type : {"server", "tpl"}) {
    for (const std::string& path : centre.ListProjects(type)) {
      std::printf("%s %s\n", type, oryx::FsName(path).c_str());
    }
  }
  return 0;
}
