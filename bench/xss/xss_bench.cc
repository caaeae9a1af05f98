// The XSS filter's mode 1 on long hostile texts: milliseconds per MB at
// 250 KB and at 1 MB (the ratio is 1 for time in proportion to the text),
// and the seven patterns run by Boost.Regex at the sizes it manages.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "oryxlib/helper/text_filters.h"
#include "tests/support/xss_regex_reference.h"

namespace {

std::string Repeat(const std::string& piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text.substr(0, size);
}

// Milliseconds per MB of `run` over `text`, best of three; -1 when `run`
// gave up.
double MsPerMb(const std::string& text, const std::function<bool(const std::string&)>& run) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(text)) return -1;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best / (static_cast<double>(text.size()) / (1 << 20));
}

}  // namespace

int main() {
  const auto filter = [](const std::string& text) { return !oryx::XSSClearText(text, 1).empty(); };
  const auto regex = [](const std::string& text) {
    std::string out;
    return oryx::test::XssReferenceRemove(text, &out);
  };
  const auto cell = [](double ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms < 0 ? "gave up" : "%.0f ms/MB", ms);
    return std::string(text);
  };
  const char* const pieces[] = {"alert(", "<a \"", "<onload"};
  std::printf("%-10s %14s %14s %7s %18s %18s\n", "text", "oryx 250 KB", "oryx 1 MB", "ratio", "regex 4 KB",
              "regex 16 KB");
  for (const char* piece : pieces) {
    const double small = MsPerMb(Repeat(piece, 250 * 1024), filter);
    const double large = MsPerMb(Repeat(piece, 1024 * 1024), filter);
    const double regex4 = MsPerMb(Repeat(piece, 4 * 1024), regex);
    const double regex16 = MsPerMb(Repeat(piece, 16 * 1024), regex);
    std::printf("%-10s %9.1f ms/MB %9.1f ms/MB %7.2f %18s %18s\n", piece, small, large, large / small,
                cell(regex4).c_str(), cell(regex16).c_str());
  }
  return 0;
}
