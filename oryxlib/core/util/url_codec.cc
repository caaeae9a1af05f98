/*
 * Translates texts to and from percent-escapes by table lookup, and splits key/value lists in a
 * single pass. Tables() builds both lookup tables on first use and hands out the same read-only
 * object from then on. Charset conversion sits on the unescaped side in both directions: after
 * decoding, but before encoding. The list parser is independent of the codec and does not unescape
 * what it returns.
 */
#include "oryxlib/core/util/url_codec.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "oryxlib/core/util/charset.h"

namespace oryx {
namespace {

struct EscapeTables {
  // Indexed by the two characters after "%" (first * 256 + second): the
  // byte they stand for, 0 when they are no escape.
  unsigned char decode[65536];
  // Per byte: 0 when it is copied as it is, else its "%XX" form.
  char encode[256][4];
};

// Set once by Build and never freed, so the reference that Tables returns stays valid for the rest
// of the process.
EscapeTables* g_tables = nullptr;
std::once_flag g_tables_once;

void Build() {
  auto* t = new EscapeTables();
  std::memset(t, 0, sizeof *t);
  // Starts at 1 because a 0 in decode already means "no escape"; a zero byte therefore has no
  // entry.
  for (int v = 1; v < 256; ++v) {
    char form[8];
    std::snprintf(form, sizeof form, "%02x", v);
    t->decode[static_cast<unsigned char>(form[0]) * 256 + static_cast<unsigned char>(form[1])] =
        static_cast<unsigned char>(v);
    // Each spelling gets its own slot: "%2f" and "%2F" both lead to 47, while a mixed pair such as
    // "aF" is never filled in and stays 0.
    std::snprintf(form, sizeof form, "%02X", v);
    t->decode[static_cast<unsigned char>(form[0]) * 256 + static_cast<unsigned char>(form[1])] =
        static_cast<unsigned char>(v);
    bool plain = (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') ||
                 std::strchr(".-~!_*()'", v) != nullptr;
    if (!plain) std::snprintf(t->encode[v], sizeof t->encode[v], "%%%02X", v);
  }
  g_tables = t;
}

const EscapeTables& Tables() {
  std::call_once(g_tables_once, Build);
  return *g_tables;
}

}  // namespace

void BuildUrlEscapeTable() { Tables(); }

std::string UrlDecode(const std::string& text, const std::string& charset) {
  const EscapeTables& t = Tables();
  const char* p = text.c_str();
  std::size_t n = std::strlen(p);
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char c = p[i];
    // The "%" and two more characters must remain; in "x%4" only two are left at i = 1, so the "%"
    // is copied.
    if (c == '%' && n - i >= 3) {
      unsigned char v = t.decode[static_cast<unsigned char>(p[i + 1]) * 256 +
                                 static_cast<unsigned char>(p[i + 2])];
      if (v != 0) {
        out.push_back(static_cast<char>(v));
        i += 2;
        continue;
      }
    }
    out.push_back(c == '+' ? ' ' : c);
  }
  // Conversion waits for the whole decoded text, since one character of the charset may be spread
  // over several escapes.
  if (!charset.empty()) out = ConvertCharset(out, charset, "GBK");
  return out;
}

std::string UrlEncode(const std::string& text, const std::string& charset) {
  const EscapeTables& t = Tables();
  std::string in = charset.empty() ? text : ConvertCharset(text, "GBK", charset);
  const char* p = in.c_str();
  std::size_t n = std::strlen(p);
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const char* escape = t.encode[static_cast<unsigned char>(p[i])];
    if (escape[0] != 0) {
      out.append(escape, 3);
    } else {
      out.push_back(p[i]);
    }
  }
  return out;
}

std::string UrlDecodeTo(const std::string& text, const std::string& charset) {
  return UrlDecode(text, charset);
}

std::string UrlEncodeTo(const std::string& text, const std::string& charset) {
  return UrlEncode(text, charset);
}

StringPairs ParsePairs(const std::string& text, char key_sep, char pair_sep) {
  StringPairs pairs;
  std::string key;
  bool in_value = false;
  const std::size_t none = std::string::npos;
  // Positions of the first and last non-blank character of the current field. Blanks between them
  // are kept and those outside drop out, so " a b " gives "a b".
  std::size_t first = none, last = none;
  auto field = [&]() {
    return first == none ? std::string() : text.substr(first, last - first + 1);
  };
  const std::size_t n = text.size();
  // The extra round at i == n acts as a closing pair_sep and stores the last pair: "x;y=2" gives
  // (x, "") when i is 1 and (y, 2) when i is 5.
  for (std::size_t i = 0; i <= n; ++i) {
    bool end = i == n;
    char c = end ? pair_sep : text[i];
    if (!end && c == key_sep && !in_value) {
      if (first == none) return StringPairs();  // a separator with no key
      key = field();
      first = last = none;
      in_value = true;
      continue;
    }
    if (c == pair_sep) {
      if (in_value) {
        pairs.emplace_back(key, field());
      } else if (first != none) {
        pairs.emplace_back(field(), std::string());
      }
      in_value = false;
      key.clear();
      first = last = none;
      if (!end && i == n - 1) break;  // a final separator closes the list
      continue;
    }
    // Inside a value a key separator is a character like any other, so a
    // Base64 value keeps its "=" padding.
    if (c != ' ' && c != '\t') {
      if (first == none) first = i;
      last = i;
    }
  }
  return pairs;
}

std::map<std::string, std::string> ParsePairsToMap(const std::string& text, char key_sep,
                                                   char pair_sep) {
  std::map<std::string, std::string> map;
  for (auto& [k, v] : ParsePairs(text, key_sep, pair_sep)) map[k] = v;
  return map;
}

}  // namespace oryx
