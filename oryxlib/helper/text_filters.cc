#include "oryxlib/helper/text_filters.h"

#include <boost/regex.hpp>

#include <array>
#include <cstring>
#include <exception>
#include <mutex>

namespace oryx {
namespace {

// The five entities, shared by both HTML directions.
struct Entity {
  char c;
  const char* text;
};
constexpr Entity kEntities[] = {
    {'&', "&amp;"}, {'\'', "&apos;"}, {'"', "&quot;"}, {'<', "&lt;"}, {'>', "&gt;"},
};

// Replaces each byte that has an entity, when `escape_apostrophe` or the
// byte is not the apostrophe.
std::string EscapeEntities(const std::string& text, bool escape_apostrophe) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    const Entity* found = nullptr;
    for (const Entity& e : kEntities) {
      if (e.c == c && (escape_apostrophe || c != '\'')) found = &e;
    }
    if (found) {
      out += found->text;
    } else {
      out += c;
    }
  }
  return out;
}

// The XSS patterns, in the order they are applied; "." matches any byte,
// line breaks included; \s and \w are ASCII only.
const char* const kXssPatterns[] = {
    R"(<(no)?script[^>]*>.*?</(no)?script>)",
    R"(eval\((.*?)\))",
    R"(expression\((.*?)\))",
    R"((javascript:|vbscript:|view-source:)*)",
    R"(<("[^"]*"|'[^']*'|[^'">])*>)",
    R"((window\.location|window\.|\.location|document\.cookie|document\.|alert\(.*?\)|window\.open\()*)",
    R"(<+\s*\w*\s*(oncontrolselect|oncopy|oncut|ondataavailable|ondatasetchanged|ondatasetcomplete|)"
    R"(ondblclick|ondeactivate|ondrag|ondragend|ondragenter|ondragleave|ondragover|ondragstart|ondrop|)"
    R"(onerror=|onerroupdate|onfilterchange|onfinish|onfocus|onfocusin|onfocusout|onhelp|onkeydown|)"
    R"(onkeypress|onkeyup|onlayoutcomplete|onload|onlosecapture|onmousedown|onmouseenter|onmouseleave|)"
    R"(onmousemove|onmousout|onmouseover|onmouseup|onmousewheel|onmove|onmoveend|onmovestart|onabort|)"
    R"(onactivate|onafterprint|onafterupdate|onbefore|onbeforeactivate|onbeforecopy|onbeforecut|)"
    R"(onbeforedeactivate|onbeforeeditocus|onbeforepaste|onbeforeprint|onbeforeunload|onbeforeupdate|)"
    R"(onblur|onbounce|oncellchange|onchange|onclick|oncontextmenu|onpaste|onpropertychange|)"
    R"(onreadystatechange|onreset|onresize|onresizend|onresizestart|onrowenter|onrowexit|onrowsdelete|)"
    R"(onrowsinserted|onscroll|onselect|onselectionchange|onselectstart|onstart|onstop|onsubmit|)"
    R"(onunload)+\s*=+)",
};
constexpr std::size_t kXssPatternCount = sizeof kXssPatterns / sizeof kXssPatterns[0];
static_assert(kXssPatternCount == 7, "seven XSS patterns");

using XssPatterns = std::array<boost::regex, kXssPatternCount>;

XssPatterns* g_xss_patterns = nullptr;
std::once_flag g_xss_once;

const XssPatterns& XSSPatterns() {
  BuildXSSPatterns();
  return *g_xss_patterns;
}

// Compiled while the library loads, before module code can change the
// process locale.
[[maybe_unused]] const bool g_xss_built = (BuildXSSPatterns(), true);

// Mode 1 without the final escaping; false when the engine gave up.
bool RemoveXssPatterns(const std::string& text, std::string* out) {
  *out = text;
  try {
    for (const boost::regex& pattern : XSSPatterns()) {
      *out = boost::regex_replace(*out, pattern, "", boost::regex_constants::format_literal);
    }
  } catch (const std::exception&) {
    return false;  // too complex, or out of memory, for the matcher
  }
  return true;
}

}  // namespace

void BuildXSSPatterns() {
  std::call_once(g_xss_once, [] {
    auto* patterns = new XssPatterns;
    for (std::size_t i = 0; i < kXssPatternCount; ++i) (*patterns)[i].assign(kXssPatterns[i], boost::regex::perl);
    g_xss_patterns = patterns;
  });
}

std::string HtmlSpecialCharsEncodeText(const std::string& text) { return EscapeEntities(text, true); }

std::string HtmlSpecialCharsDecodeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = std::string::npos;  // "&" of the open candidate
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      if (start != std::string::npos) out.append(text, start, i - start);
      start = i;
    } else if (c == ';' && start != std::string::npos) {
      const std::size_t length = i - start + 1;
      const Entity* found = nullptr;
      if (length >= 4 && length <= 7) {
        for (const Entity& e : kEntities) {
          if (std::strlen(e.text) == length && text.compare(start, length, e.text) == 0) found = &e;
        }
      }
      if (found) {
        out += found->c;
      } else {
        out.append(text, start, length);
      }
      start = std::string::npos;
    } else if (start == std::string::npos) {
      out += c;
    }
  }
  if (start != std::string::npos) out.append(text, start, std::string::npos);
  return out;
}

std::string XSSClearText(const std::string& text, int32_t mode) {
  if (text.empty()) return text;
  if (mode == 0) return EscapeEntities(text, false);
  if (mode != 1) return text;
  std::string cleared;
  if (!RemoveXssPatterns(text, &cleared)) return EscapeEntities(text, false);
  std::string out;
  out.reserve(cleared.size());
  for (char c : cleared) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace oryx
