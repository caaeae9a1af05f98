#include "oryxlib/helper/xss_patterns.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace oryx {

const char* const kXssEventNames[] = {
    "oncontrolselect", "oncopy", "oncut", "ondataavailable", "ondatasetchanged", "ondatasetcomplete",
    "ondblclick", "ondeactivate", "ondrag", "ondragend", "ondragenter", "ondragleave", "ondragover",
    "ondragstart", "ondrop", "onerror=", "onerroupdate", "onfilterchange", "onfinish", "onfocus", "onfocusin",
    "onfocusout", "onhelp", "onkeydown", "onkeypress", "onkeyup", "onlayoutcomplete", "onload", "onlosecapture",
    "onmousedown", "onmouseenter", "onmouseleave", "onmousemove", "onmousout", "onmouseover", "onmouseup",
    "onmousewheel", "onmove", "onmoveend", "onmovestart", "onabort", "onactivate", "onafterprint",
    "onafterupdate", "onbefore", "onbeforeactivate", "onbeforecopy", "onbeforecut", "onbeforedeactivate",
    "onbeforeeditocus", "onbeforepaste", "onbeforeprint", "onbeforeunload", "onbeforeupdate", "onblur",
    "onbounce", "oncellchange", "onchange", "onclick", "oncontextmenu", "onpaste", "onpropertychange",
    "onreadystatechange", "onreset", "onresize", "onresizend", "onresizestart", "onrowenter", "onrowexit",
    "onrowsdelete", "onrowsinserted", "onscroll", "onselect", "onselectionchange", "onselectstart", "onstart",
    "onstop", "onsubmit", "onunload",
};
const std::size_t kXssEventNameCount = sizeof kXssEventNames / sizeof kXssEventNames[0];
static_assert(sizeof kXssEventNames / sizeof kXssEventNames[0] == 79, "79 event names");

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsWord(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `literal` (not empty) stands at position i.
bool At(const std::string& s, std::size_t i, const char* literal) {
  if (i >= s.size() || s[i] != literal[0]) return false;
  const std::size_t n = std::strlen(literal);
  return s.size() - i >= n && s.compare(i, n, literal) == 0;
}

// next[i]: the first position at or after i that holds `c`; kNone when
// none. Positions 0 to size.
std::vector<std::size_t> NextOf(const std::string& s, char c) {
  std::vector<std::size_t> next(s.size() + 1, kNone);
  for (std::size_t i = s.size(); i-- > 0;) next[i] = s[i] == c ? i : next[i + 1];
  return next;
}

// The event names as a trie over the bytes they use (letters and "=").
class NameTrie {
 public:
  static constexpr int kLetters = 27;
  NameTrie() { nodes_.emplace_back(); }
  void Add(const char* name) {
    int node = 0;
    for (const char* p = name; *p; ++p) {
      const int k = Index(static_cast<unsigned char>(*p));
      if (nodes_[node].child[k] == 0) {
        nodes_[node].child[k] = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
      }
      node = nodes_[node].child[k];
    }
    nodes_[node].terminal = true;
  }
  // The node after `node` by byte `c`; 0 when there is none.
  int Step(int node, unsigned char c) const {
    const int k = Index(c);
    return k < 0 ? 0 : nodes_[node].child[k];
  }
  bool Terminal(int node) const { return nodes_[node].terminal; }

 private:
  struct Node {
    std::array<int, kLetters> child{};
    bool terminal = false;
  };
  static int Index(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' : c == '=' ? 26 : -1; }
  std::vector<Node> nodes_;
};

const NameTrie* g_names = nullptr;
std::once_flag g_names_once;

const NameTrie& Names() {
  BuildXSSPatterns();
  return *g_names;
}

[[maybe_unused]] const bool g_names_built = (BuildXSSPatterns(), true);

// A pass: `match(s, i)` gives the end of the match that begins at i, or
// kNone; kept bytes are copied, matched ones dropped. A match function
// that gives i itself (an empty match) removes nothing.
template <typename MatchAt>
std::string RemoveMatches(const std::string& s, MatchAt match) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t end = match(i);
    if (end != kNone && end > i) {
      i = end;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// 1. <(no)?script[^>]*>.*?</(no)?script>
std::string RemoveScriptBlocks(const std::string& s) {
  const std::vector<std::size_t> next_gt = NextOf(s, '>');
  std::vector<std::size_t> next_close(s.size() + 1, kNone);
  for (std::size_t i = s.size(); i-- > 0;) {
    next_close[i] = At(s, i, "</script>") || At(s, i, "</noscript>") ? i : next_close[i + 1];
  }
  return RemoveMatches(s, [&](std::size_t i) {
    if (s[i] != '<') return kNone;
    const std::size_t open = At(s, i + 1, "noscript") ? 9 : At(s, i + 1, "script") ? 7 : 0;
    if (open == 0) return kNone;
    const std::size_t gt = next_gt[i + open];
    if (gt == kNone) return kNone;
    const std::size_t close = next_close[gt + 1];
    if (close == kNone) return kNone;
    return close + (At(s, close, "</noscript>") ? 11 : 9);
  });
}

// 2 and 3. NAME\((.*?)\) for NAME "eval(" or "expression(".
std::string RemoveCalls(const std::string& s, const char* opening) {
  const std::vector<std::size_t> next_paren = NextOf(s, ')');
  const std::size_t n = std::strlen(opening);
  return RemoveMatches(s, [&](std::size_t i) {
    if (!At(s, i, opening)) return kNone;
    const std::size_t close = next_paren[i + n];
    return close == kNone ? kNone : close + 1;
  });
}

// 4. (javascript:|vbscript:|view-source:)*
std::string RemoveScriptSchemes(const std::string& s) {
  static const char* const kSchemes[] = {"javascript:", "vbscript:", "view-source:"};
  return RemoveMatches(s, [&](std::size_t i) {
    for (bool more = true; more;) {
      more = false;
      for (const char* scheme : kSchemes) {
        if (At(s, i, scheme)) {
          i += std::strlen(scheme);
          more = true;
          break;
        }
      }
    }
    return i;
  });
}

// 5. <("[^"]*"|'[^']*'|[^'">])*>. From any position the parts can be read
// one way only: a quote opens a run that must close, ">" ends the tag,
// any other byte is a part of its own. tag_end[p] is where that reading
// from p meets its ">", or kNone when it meets an unclosed quote or the
// end of the text.
std::string RemoveTags(const std::string& s) {
  const std::vector<std::size_t> next_dq = NextOf(s, '"');
  const std::vector<std::size_t> next_sq = NextOf(s, '\'');
  std::vector<std::size_t> tag_end(s.size() + 1, kNone);
  for (std::size_t p = s.size(); p-- > 0;) {
    const char c = s[p];
    if (c == '>') {
      tag_end[p] = p;
    } else if (c == '"' || c == '\'') {
      const std::size_t close = (c == '"' ? next_dq : next_sq)[p + 1];
      tag_end[p] = close == kNone ? kNone : tag_end[close + 1];
    } else {
      tag_end[p] = tag_end[p + 1];
    }
  }
  return RemoveMatches(s, [&](std::size_t i) {
    if (s[i] != '<') return kNone;
    const std::size_t gt = tag_end[i + 1];
    return gt == kNone ? kNone : gt + 1;
  });
}

// 6. (window\.location|window\.|\.location|document\.cookie|document\.|
//     alert\(.*?\)|window\.open\()*
std::string RemoveReferences(const std::string& s) {
  static const char* const kWords[] = {"window.location", "window.", ".location", "document.cookie", "document."};
  const std::vector<std::size_t> next_paren = NextOf(s, ')');
  return RemoveMatches(s, [&](std::size_t i) {
    for (;;) {
      std::size_t next = kNone;
      for (const char* word : kWords) {
        if (At(s, i, word)) {
          next = i + std::strlen(word);
          break;
        }
      }
      if (next == kNone && At(s, i, "alert(") && next_paren[i + 6] != kNone) next = next_paren[i + 6] + 1;
      if (next == kNone && At(s, i, "window.open(")) next = i + 12;
      if (next == kNone) return i;
      i = next;
    }
  });
}

// 7. <+\s*\w*\s*(NAMES)+\s*=+. names_end[p]: where a run of event names
// that begins at p ends when "\s*=+" follows it, kNone when no run from
// p is followed so (every such run ends at the same place: a name starts
// with "o", which is neither a blank nor "=").
std::string RemoveEventHandlers(const std::string& s) {
  const NameTrie& names = Names();
  const std::size_t n = s.size();
  std::vector<bool> equals_follow(n + 1, false);  // \s*= matches at p
  for (std::size_t p = n; p-- > 0;) {
    equals_follow[p] = s[p] == '=' || (IsSpace(static_cast<unsigned char>(s[p])) && equals_follow[p + 1]);
  }
  std::vector<std::size_t> names_end(n + 1, kNone);
  for (std::size_t p = n; p-- > 0;) {
    int node = 0;
    for (std::size_t q = p; q < n && names_end[p] == kNone;) {
      node = names.Step(node, static_cast<unsigned char>(s[q++]));
      if (node == 0) break;
      if (!names.Terminal(node)) continue;
      if (equals_follow[q]) {
        names_end[p] = q;
      } else if (names_end[q] != kNone) {
        names_end[p] = names_end[q];
      }
    }
  }
  // last_start[p]: the last position at or before p where a followed run
  // of names begins.
  std::vector<std::size_t> last_start(n + 1, kNone);
  for (std::size_t p = 0; p < n; ++p) {
    last_start[p] = names_end[p] != kNone ? p : p > 0 ? last_start[p - 1] : kNone;
  }
  auto skip = [&](std::size_t p, auto pred) {
    while (p < n && pred(static_cast<unsigned char>(s[p]))) ++p;
    return p;
  };
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    if (s[i] != '<') {
      out += s[i++];
      continue;
    }
    // Every start inside a run of "<" reads the same way on.
    const std::size_t a = skip(i, [](unsigned char c) { return c == '<'; });
    const std::size_t b = skip(a, IsSpace);
    const std::size_t c = skip(b, IsWord);
    const std::size_t d = skip(c, IsSpace);
    std::size_t start = kNone;
    if (names_end[d] != kNone) {
      start = d;  // \w* takes the whole word
    } else if (c > b && last_start[c - 1] != kNone && last_start[c - 1] >= b) {
      start = last_start[c - 1];  // \w* gives back down to the names
    }
    if (start == kNone) {
      out.append(s, i, a - i);
      i = a;
      continue;
    }
    i = skip(skip(names_end[start], IsSpace), [](unsigned char c) { return c == '='; });
  }
  return out;
}

}  // namespace

void BuildXSSPatterns() {
  std::call_once(g_names_once, [] {
    auto* trie = new NameTrie;
    for (std::size_t i = 0; i < kXssEventNameCount; ++i) trie->Add(kXssEventNames[i]);
    g_names = trie;
  });
}

std::string RemoveXssPatterns(const std::string& text) {
  std::string s = RemoveScriptBlocks(text);
  s = RemoveCalls(s, "eval(");
  s = RemoveCalls(s, "expression(");
  s = RemoveScriptSchemes(s);
  s = RemoveTags(s);
  s = RemoveReferences(s);
  return RemoveEventHandlers(s);
}

}  // namespace oryx
