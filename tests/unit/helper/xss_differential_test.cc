// The XSS filter's removal passes against the seven patterns run by a
// backtracking regular-expression engine (tests/support/xss_regex_reference.h,
// the way the filter used to run them): for random texts built from the pieces the
// patterns look for, and for crafted ones up to 4 KB, both give the same
// text. (The engine gives up on some longer texts of the crafted kinds,
// which the passes take in their stride.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "oryxlib/helper/xss_patterns.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/xss_regex_reference.h"

namespace oryx {
namespace {

// The same texts on every run.
using Random = fuzz::Rng;

const char* const kPieces[] = {
    "<", ">", "\"", "'", "<script", "<noscript", "script", "</script>", "</noscript>", "</", "eval(", "eval",
    ")", "(", "expression(", "javascript:", "vbscript:", "view-source:", "java", "window.", "window.location",
    "window.open(", ".location", "document.", "document.cookie", "alert(", "alert", "on", "onload", "onerror=",
    "onerror", "onmouseover", "onbefore", "onbeforeunload", "onfocusin", "ondrag", "ondragend", "onresizend", "=",
    "==", " ", "\t", "\n", "\r", "\v", "\f", "a", "img", "x1_", "src", "9", "\x80", "\xD6\xD0", std::string(1, '\0').c_str(),
    ".", ":", "/",
};

std::string RandomText(Random& random, std::size_t max_pieces) {
  std::string text;
  const std::size_t count = random.Below(max_pieces + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (random.Below(16) == 0) {
      text += static_cast<char>(random.Below(256));
    } else {
      const std::size_t k = random.Below(sizeof kPieces / sizeof kPieces[0]);
      text += kPieces[k][0] == '\0' ? std::string(1, '\0') : std::string(kPieces[k]);
    }
  }
  return text.size() > 4096 ? text.substr(0, 4096) : text;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return out;
}

// Counts the texts the engine gave up on, and those the patterns changed.
void ExpectSame(const std::string& text, int* given_up, int* changed = nullptr) {
  std::string expected;
  if (!test::XssReferenceRemove(text, &expected)) {
    ++*given_up;
    std::fprintf(stderr, "gave up: %zu bytes: %s\n", text.size(), Printable(text.substr(0, 40)).c_str());
    return;
  }
  if (changed != nullptr && expected != text) ++*changed;
  const std::string got = RemoveXssPatterns(text);
  ASSERT_EQ(got, expected) << "input: " << Printable(text);
}

TEST(XssPatterns, SameAsTheRegularExpressions) {
  Random random(20261227);
  int given_up = 0, changed = 0;
  for (int i = 0; i < 6000; ++i) {
    ExpectSame(RandomText(random, i % 10 == 0 ? 900 : 24), &given_up, &changed);
    if (HasFatalFailure()) return;
  }
  EXPECT_LT(given_up, 10);
  EXPECT_GT(changed, 3000);  // the texts do meet the patterns
}

TEST(XssPatterns, CraftedTexts) {
  const std::string crafted[] = {
      "hi<script>alert(1)</script> there",
      "<noscript a>x</script>y</noscript>z",
      "<script>a</noscript>b</script>",
      "<scripts x>a</script><script>",
      "<noscriptx>a</noscript",
      "eval(eval(a))b)",
      "expression(expression(x)",
      "javascript:vbscript:view-source:javascript:x",
      "javascript:java script:",
      "<a title=\"1>2\" b='3>4'>t</a>",
      "<a \"unclosed>tail",
      "<a 'x' \"y>z",
      "<<<b>>>",
      "window.location.href window.open(x) document.cookie document.x .location alert(1)alert(2)alert(",
      "window.window.location.location",
      "<onload=x",
      "<<  img  onload  ==x",
      "<img onclick onload=1",
      "<imgonload=1",
      "<x1_onfocusin\t=\t=y",
      "<onerror=onerror==",
      "<onerror==",
      "<onerror=",
      "<ondragend=1 <ondrag end=2",
      "<onbeforeunload\n=1",
      "<img src=x onerror=prompt(1)//",
      "<\v\fonload=",
      "<onloadonclick=x <onloadx=y",
      std::string("<on\0load=1", 10),
      "\xD6\xD0<\xB0onload=1",
      "<scr<script>ipt>alert(1)</script>",
      "<img/onload=1>",
      std::string(40, '<') + "onload=",
      std::string(40, '<') + std::string(200, 'o') + "=",
      [] {
        std::string s;
        while (s.size() < 4000) s += "alert(";
        return s;
      }(),
      [] {
        std::string s;
        while (s.size() < 200) s += "<a \"";
        return s;
      }(),
      [] {
        std::string s = "<";
        while (s.size() < 4000) s += "onload";
        return s + "=";
      }(),
  };
  int given_up = 0;
  for (const std::string& text : crafted) {
    ExpectSame(text, &given_up);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(given_up, 0);
}

}  // namespace
}  // namespace oryx
