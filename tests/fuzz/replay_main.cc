// Corpus replay for a fuzz target when no libFuzzer is at hand: runs the
// target over every file named (or every file of every directory named),
// then over a fixed number of deterministic mutations of each, so the run
// is bounded and repeatable.
//
// Usage: replay [-mutations=N] FILE_OR_DIR...
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Collect(const std::string& path, std::vector<std::string>* files) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    files->push_back(path);
    return;
  }
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    Collect(path + "/" + e->d_name, files);
  }
  closedir(dir);
}

void Run(const std::string& input) {
  // A copy of exactly the input's size, so reads past it are caught.
  std::vector<uint8_t> copy(input.begin(), input.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

std::string Mutate(std::string s, std::mt19937* rng) {
  const int edits = 1 + (*rng)() % 4;
  for (int i = 0; i < edits; ++i) {
    const size_t pos = s.empty() ? 0 : (*rng)() % (s.size() + 1);
    switch ((*rng)() % 4) {
      case 0:
        if (pos < s.size()) s[pos] = static_cast<char>((*rng)());
        break;
      case 1:
        s.insert(pos, 1, "\r\n:; =\"-\0"[(*rng)() % 9]);
        break;
      case 2:
        if (pos < s.size()) s.erase(pos, 1 + (*rng)() % 8);
        break;
      case 3:
        s = s.substr(0, pos);
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 2000;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-mutations=", 11) == 0) {
      mutations = std::strtol(argv[i] + 11, nullptr, 10);
    } else {
      Collect(argv[i], &files);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "replay: no corpus files\n");
    return 2;
  }
  std::mt19937 rng(1);
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string input = ss.str();
    Run(input);
    for (long m = 0; m < mutations; ++m) Run(Mutate(input, &rng));
  }
  std::printf("replay: %zu inputs, %ld mutations each\n", files.size(), mutations);
  return 0;
}
