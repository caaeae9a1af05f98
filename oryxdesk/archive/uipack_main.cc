// oryxdesk-uipack: packs a folder of page files into a UI archive.
//
//   oryxdesk-uipack OUTPUT DIRECTORY
//
// Every regular file under DIRECTORY becomes an item named by its path
// relative to it ("main.htm", "js/app.js"); names starting with "." and
// symbolic links are left out. The archive format is described in
// ui_packer.h. OUTPUT is replaced whole (never left half-written). Exit
// codes: 0 written, 1 a file could not be read or the archive not
// written, 2 usage.
#include <cstdio>
#include <string>
#include <vector>

#include "oryxdesk/archive/ui_packer.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: oryxdesk-uipack OUTPUT DIRECTORY\n");
    return 2;
  }
  std::vector<oryx::desk::UiArchiveItem> items;
  std::string error;
  std::string archive;
  if (!oryx::desk::CollectUiItems(argv[2], &items, &error) ||
      !oryx::desk::BuildUiArchive(std::move(items), &archive, &error)) {
    std::fprintf(stderr, "oryxdesk-uipack: %s\n", error.c_str());
    return 1;
  }
  const oryx::Status written = oryx::WriteFileAtomic(oryx::FromFsName(argv[1]), archive);
  if (!written.ok()) {
    std::fprintf(stderr, "oryxdesk-uipack: %s\n", written.message().c_str());
    return 1;
  }
  return 0;
}
