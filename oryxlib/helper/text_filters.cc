/*
 * Escapes and decodes the five HTML entities and applies the XSS filter by mode. One entity table
 * serves both directions, so a change to it alters encoding and decoding together. Mode 0 of the
 * filter is the encoder without the apostrophe; mode 1 removes patterns first and then escapes the
 * angle brackets left.
 */
#include "oryxlib/helper/text_filters.h"

#include <cstring>

#include "oryxlib/helper/xss_patterns.h"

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

}  // namespace

std::string HtmlSpecialCharsEncodeText(const std::string& text) { return EscapeEntities(text, true); }

std::string HtmlSpecialCharsDecodeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = std::string::npos;  // "&" of the open candidate
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      // A second "&" ends the open candidate, which is copied as it stands: "a&b&lt;" gives "a&b"
      // and then "<".
      if (start != std::string::npos) out.append(text, start, i - start);
      start = i;
    } else if (c == ';' && start != std::string::npos) {
      const std::size_t length = i - start + 1;
      const Entity* found = nullptr;
      if (length >= 4 && length <= 7) {
        for (const Entity& e : kEntities) {
          // Comparing the lengths first means the whole candidate has to be the entity, not merely
          // begin like it.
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
  // An "&" still open at the end was held back so far and would be lost without this.
  if (start != std::string::npos) out.append(text, start, std::string::npos);
  return out;
}

std::string XSSClearText(const std::string& text, int32_t mode) {
  if (text.empty()) return text;
  if (mode == 0) return EscapeEntities(text, false);
  if (mode != 1) return text;
  // Has to come before the escaping, since the patterns look for real "<" and ">". "&" is left
  // alone in this mode, so entities already in the text are not escaped twice.
  const std::string cleared = RemoveXssPatterns(text);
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
