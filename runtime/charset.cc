/*
 * Converts text both ways through one iconv loop that empties a fixed buffer on each pass until no
 * input is left.
 */
#include "runtime/charset.h"

#include <errno.h>
#include <iconv.h>

namespace oryx::rt {
namespace {

std::string Convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  // Without a converter the text comes back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, sizeof buf - o_left);
    // E2BIG only means that the buffer is full, so the loop goes on. Given "A\xFFB" as UTF-8, the
    // result is "A?B".
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');  // an unconvertible byte: skip it
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string ToGbk(const std::string& utf8) { return Convert(utf8, "UTF-8", "GB18030"); }
std::string ToUtf8(const std::string& gbk) { return Convert(gbk, "GB18030", "UTF-8"); }

}  // namespace oryx::rt
