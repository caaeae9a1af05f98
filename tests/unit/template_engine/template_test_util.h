// Helpers of the template tests: parse and expand a text in one call, GBK
// forms of the Chinese report texts written here in UTF-8, and a wait for a
// condition with a deadline.
#ifndef ORYX_TESTS_UNIT_TEMPLATE_ENGINE_TEMPLATE_TEST_UTIL_H_
#define ORYX_TESTS_UNIT_TEMPLATE_ENGINE_TEMPLATE_TEST_UTIL_H_

#include <iconv.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_parser.h"
#include "oryxlib/template/engine/tmpl_out.h"

namespace oryx {
namespace tpl {
namespace test {

// The GBK bytes of a UTF-8 text.
inline std::string Gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* to = &out[0];
  size_t out_left = out.size();
  const size_t r = iconv(cd, &in, &in_left, &to, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  out.resize(out.size() - out_left);
  return out;
}

// Spins until `done()` holds; false when `seconds` passed first.
template <typename F>
bool WaitUntil(F done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Parsed {
  std::unique_ptr<Template> tmpl;
  std::string report;
};

inline Parsed Parse(const std::string& text, int32_t strip = DO_NOT_STRIP) {
  ZNTmplOut out(nullptr, nullptr);
  Parsed p;
  p.tmpl.reset(Template::StringToTemplate(text, strip, out));
  p.report = out.str();
  return p;
}

struct Rendered {
  bool parsed = false;
  bool expanded = false;
  std::string output;
  std::string report;
};

// Parses `text` and expands it with `dict` (and `ped`, may be null).
inline Rendered Render(const std::string& text, const TemplateDictionary& dict, PerExpandData* ped = nullptr) {
  Rendered r;
  Parsed p = Parse(text);
  r.report = p.report;
  if (p.tmpl == nullptr) return r;
  r.parsed = true;
  StringEmitter emitter(&r.output);
  r.expanded = p.tmpl->ExpandWithDataAndCache(&emitter, &dict, ped, nullptr);
  return r;
}

}  // namespace test
}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_TEMPLATE_ENGINE_TEMPLATE_TEST_UTIL_H_
