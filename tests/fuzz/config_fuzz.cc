// Fuzz target for the configuration store's file reader. An input holds up
// to four files separated by the line "#--": the configuration file and
// three include files ("a.conf", "b.conf", "sub/c.conf"), written into a
// temporary directory of the process (in /dev/shm when there is one, so
// that the run is bound by the reader rather than by the disk). The store reads the configuration
// file and then the include files its "include-files" value names, only
// those that lie inside that directory.
//
// Invariants: the file reads; every entry has a key without blanks at its
// ends, a non-empty value, no line end inside; keys are unique in the key
// order; reading the same files again gives the same store; the list
// splitters give trimmed items (an item of blanks only stays as it is).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "oryxlib/config/config_store.h"
#include "oryxlib/core/util/path.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using oryx::fuzz::Check;
using oryx::http_server::VServerConfig;

const char* const kFiles[] = {"config.conf", "a.conf", "b.conf", "sub/c.conf"};

void RemoveDirectory();

const std::string& Directory() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string* const dir = [] {
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/oryx-config-fuzz-XXXXXX"
                                                      : "/tmp/oryx-config-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    Check(made != nullptr, "a temporary directory");
    const std::string d = made;
    Check(oryx::PathMakeAnyDir(d + "/sub"), "its sub-directory");
    std::atexit(RemoveDirectory);
    return new std::string(d);
  }();
  return *dir;
}

// Leaves nothing behind when the process ends.
void RemoveDirectory() {
  const std::string& dir = Directory();
  for (const char* name : kFiles) unlink((dir + "/" + name).c_str());
  rmdir((dir + "/sub").c_str());
  rmdir(dir.c_str());
}

void WriteFiles(const std::string& input) {
  size_t start = 0;
  for (size_t i = 0; i < 4; ++i) {
    size_t end = start <= input.size() ? input.find("#--\n", start) : std::string::npos;
    const std::string content =
        start > input.size() ? std::string() : input.substr(start, end == std::string::npos ? end : end - start);
    std::ofstream(Directory() + "/" + kFiles[i], std::ios::binary | std::ios::trunc) << content;
    start = end == std::string::npos ? input.size() + 1 : end + 4;
  }
}

// The include list with only the items that stay inside the directory.
std::string InsideItems(const std::string& list) {
  std::vector<std::string> items;
  VServerConfig::SplitList(&items, list, ";", false);
  std::string kept;
  for (const std::string& item : items) {
    if (item.empty() || item.find(':') != std::string::npos) continue;
    if (!oryx::PathContains(Directory(), oryx::PathJoin(Directory(), item))) continue;
    kept += item + ";";
  }
  return kept;
}

void Load(VServerConfig* store) {
  Check(store->Load(Directory(), kFiles[0], false), "an existing configuration file reads");
  const std::string includes = InsideItems(store->Get("include-files"));
  store->LoadIncludeFiles(Directory(), Directory(), includes);
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFiles(std::string(reinterpret_cast<const char*>(data), size));
  VServerConfig first;
  Load(&first);
  std::vector<std::string> seen = first.key_order();
  std::sort(seen.begin(), seen.end());
  Check(std::adjacent_find(seen.begin(), seen.end()) == seen.end(), "keys are unique in the key order");
  Check(seen.size() == first.values().size(), "every value has its key in the order");
  for (const auto& [key, value] : first.values()) {
    Check(!key.empty() && !Blank(key.front()) && !Blank(key.back()) && key.front() != '#', "keys are trimmed");
    Check(!value.empty() && !Blank(value.front()) && !Blank(value.back()), "values are trimmed and not empty");
    Check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos, "no line end inside");
    std::vector<std::string> items;
    VServerConfig::SplitExtensions(&items, value, ";", true, false);
    for (const std::string& item : items) {
      const bool blanks_only = item.find_first_not_of(" \t") == std::string::npos;
      Check(blanks_only || (!Blank(item.front()) && !Blank(item.back())), "list items are trimmed");
      Check(item.find('.') == std::string::npos, "extensions lose their dots");
    }
  }
  VServerConfig second;
  Load(&second);
  Check(first.values() == second.values() && first.key_order() == second.key_order(),
        "reading the same files again gives the same store");
  first.ToString();
  return 0;
}
