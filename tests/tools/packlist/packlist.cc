// packlist: lists a site pack ("网站.oxpack") for people and the tests.
//
//   packlist PACK
//
// One line per entry: "file" or "dir", "release" or "-", the size in bytes
// and the path in UTF-8. A file that is no whole site pack prints the
// reason and exits 1; usage errors exit 2.
#include <cstdio>
#include <string>
#include <vector>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/helper/site_pack.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: packlist PACK\n", stderr);
    return 2;
  }
  std::string bytes;
  if (!oryx::ReadFile(oryx::ConvertCharset(argv[1], "UTF-8", "GBK"), &bytes).ok()) {
    std::fprintf(stderr, "packlist: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<oryx::SitePackEntry> entries;
  if (!oryx::ReadSitePack(bytes, &entries)) {
    std::fprintf(stderr, "packlist: %s is no site pack\n", argv[1]);
    return 1;
  }
  for (const oryx::SitePackEntry& e : entries) {
    const bool dir = e.flags & oryx::kPackReleasedDirectory;
    const bool release = e.flags & (oryx::kPackReleasedFile | oryx::kPackReleasedDirectory);
    std::printf("%s %s %zu %s\n", dir ? "dir" : "file", release ? "release" : "-", e.bytes.size(),
                oryx::ConvertCharset(e.path, "GBK", "UTF-8").c_str());
  }
  return 0;
}
