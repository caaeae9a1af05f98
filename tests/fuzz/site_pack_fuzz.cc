// Fuzz target for the site-pack reader, the parser of every pack a site
// loads (InitFromWebPack, UnPackSite, oryxserve --pack). The input is the
// pack.
//
// Invariants: a pack that parses re-encodes, entry by entry, to the very
// input; its paths hold no NUL, no control byte, no "\" outside a GBK
// character, no "." or ".." segment and none is absolute or empty; no path
// comes twice; the copying reader gives the same entries. A pack that does
// not parse has a reason.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "oryxlib/core/util/text_util.h"
#include "oryxlib/helper/site_pack.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using oryx::fuzz::Check;

std::string Le(uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The checks of a safe path written out on their own, not through
// IsSafeRelativePath.
void CheckPath(const std::string& path) {
  Check(!path.empty() && path[0] != '/', "a path is relative and not empty");
  std::string segment;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      Check(!segment.empty() && segment != "." && segment != "..", "no empty, . or .. segment");
      segment.clear();
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (oryx::IsGbkLeadByte(c) && i + 1 < path.size()) {
      segment += path.substr(i, 2);
      ++i;
      continue;
    }
    Check(c >= 0x20 && c != 0x7F && c != '\\', "no NUL, control byte or backslash");
    segment += path[i];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<oryx::SitePackSpan> spans;
  std::string error;
  const bool ok = oryx::ParseSitePack(input.data(), input.size(), &spans, &error);
  std::vector<oryx::SitePackEntry> entries;
  Check(oryx::ReadSitePack(input, &entries) == ok, "both readers agree");
  if (!ok) {
    Check(error.compare(0, 11, "site pack: ") == 0 && error.size() > 11, "a refused pack has a reason");
    return 0;
  }
  Check(entries.size() == spans.size(), "both readers give every entry");
  std::string again = "OXSITE" + Le(oryx::kSitePackVersion, 2) + Le(spans.size(), 4);
  std::set<std::string> paths;
  for (size_t i = 0; i < spans.size(); ++i) {
    const oryx::SitePackSpan& e = spans[i];
    CheckPath(e.path);
    Check(paths.insert(e.path).second, "no path comes twice");
    Check(e.offset + e.size <= input.size(), "an entry lies inside the pack");
    const std::string bytes = input.substr(e.offset, e.size);
    Check(entries[i].path == e.path && entries[i].flags == e.flags && entries[i].bytes == bytes,
          "both readers give the same entry");
    again += Le(e.path.size(), 4) + e.path + std::string(1, static_cast<char>(e.flags)) + Le(e.size, 8) + bytes;
  }
  Check(again == input, "the entries re-encode to the input");
  return 0;
}
