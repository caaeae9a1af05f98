// The tokenizer and the tree builder of Template.
#include "oryxlib/template/engine/template_parser.h"

#include <cstring>

#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/select_section.h"
#include "oryxlib/template/engine/template_path.h"

namespace oryx {
namespace tpl {

namespace {

// Parse reports (GBK).
// "[渲染失败] 节点没有正确闭合: "
const char kReportUnclosed[] =
    "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] \xBD\xDA\xB5\xE3\xC3\xBB\xD3\xD0\xD5\xFD\xC8\xB7\xB1\xD5\xBA\xCF: ";
// "[渲染失败] 闭合标签不匹配"
const char kReportMismatch[] = "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] \xB1\xD5\xBA\xCF\xB1\xEA\xC7\xA9\xB2\xBB\xC6\xA5\xC5\xE4";
// "[渲染失败] 错误的分隔符"
const char kReportDelimiter[] = "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] \xB4\xED\xCE\xF3\xB5\xC4\xB7\xD6\xB8\xF4\xB7\xFB";
// "[渲染失败] 备注标记符必须在模板顶部"
const char kReportPragma[] =
    "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] "
    "\xB1\xB8\xD7\xA2\xB1\xEA\xBC\xC7\xB7\xFB\xB1\xD8\xD0\xEB\xD4\xDA\xC4\xA3\xB0\xE5\xB6\xA5\xB2\xBF";
// "[渲染失败] 无法进行特殊符号的自动转义"
const char kReportAutoEscape[] =
    "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] "
    "\xCE\xDE\xB7\xA8\xBD\xF8\xD0\xD0\xCC\xD8\xCA\xE2\xB7\xFB\xBA\xC5\xB5\xC4\xD7\xD4\xB6\xAF\xD7\xAA\xD2\xE5";
// "[渲染失败] 节点嵌套超过256层"
const char kReportTooDeep[] =
    "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] \xBD\xDA\xB5\xE3\xC7\xB6\xCC\xD7\xB3\xAC\xB9\xFD"
    "256\xB2\xE3";

const char* FindBytes(const char* from, const char* end, const char* what, size_t what_len) {
  if (from > end) return nullptr;
  if (what_len == 0) return from;
  const void* found = memmem(from, static_cast<size_t>(end - from), what, what_len);
  return static_cast<const char*>(found);
}

// `p` must not lie past `end`: the difference is cast to an unsigned size, and a negative one
// would pass the length test.
bool StartsAt(const char* p, const char* end, const char* what, size_t what_len) {
  return static_cast<size_t>(end - p) >= what_len && std::memcmp(p, what, what_len) == 0;
}

bool EqualsIgnoreCase(const char* a, size_t a_len, const char* b) {
  const size_t b_len = std::strlen(b);
  if (a_len != b_len) return false;
  for (size_t i = 0; i < a_len; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The indentation a text leaves for a following include: the blanks after
// its last line break (or after the line start when `at_line_start`).
std::string GetIndentation(const char* text, size_t length, bool at_line_start) {
  const char* end = text + length;
  const char* p = text;
  bool has_newline = false;
  for (const char* q = text; q < end; ++q) {
    if (*q == '\n') {
      p = q + 1;
      has_newline = true;
    }
  }
  // Empty when the text has no line break and did not start a line, or when nothing follows the
  // last break. A text "a", line break, two blanks gives the two blanks; with a letter after them
  // it gives nothing; two blanks alone count only if `at_line_start`.
  if (!(has_newline || at_line_start) || p >= end) return std::string();
  for (const char* q = p; q < end; ++q) {
    if (*q != ' ' && *q != '\t') return std::string();
  }
  return std::string(p, end);
}

std::string ModvalsToText(const std::vector<ModifierAndValue>& modvals) {
  std::string text;
  for (const ModifierAndValue& m : modvals) text += ModifierToText(m);
  return text;
}

std::string ModvalsToText(const ModifierList& modvals) { return ModifiersToText(modvals, ""); }

}  // namespace

// ---- tokenizer ----

TemplateToken Template::FailToken() {
  // The error state ends `AddSubnode` at each open level, and moving `bufstart` to the end leaves
  // no text to tokenize.
  state_ = TS_ERROR;
  parse_state_.bufstart = parse_state_.bufend;
  return TemplateToken(TOKEN_NULL, "", 0);
}

void Template::SkipPastTagEnd(const char* end_marker_pos, bool newline_rule) {
  ParseState& ps = parse_state_;
  ps.bufstart = end_marker_pos + ps.current_delimiters.end_marker_len;
  ps.phase = ParseState::GETTING_TEXT;
  if (!newline_rule) return;
  // Tested before the plain newline: with `STRIP_WHITESPACE`, a line break right after the tag is
  // dropped, while one with a backslash in front of it survives.
  if (ps.bufend - ps.bufstart >= 2 && ps.bufstart[0] == '\\' && ps.bufstart[1] == '\n') {
    ++ps.bufstart;  // only the backslash goes; the newline stays in the text
  } else if (ps.bufstart < ps.bufend && ps.bufstart[0] == '\n' && strip_ == STRIP_WHITESPACE) {
    ++ps.bufstart;
  }
}

// Text and tags alternate through `ps.phase`: a text token that stops at a start marker, even an
// empty one, leaves the reader at the tag's first byte, and each tag leaves it in text mode. For
// "a{{x}}{{y}}" the tokens are text "a", variable x, empty text, variable y. A failed tag comes
// back as `TOKEN_NULL`, the same type as the end of text; `state_` tells them apart.
TemplateToken Template::GetNextToken() {
  ParseState& ps = parse_state_;
  const TagDelimiters& delim = ps.current_delimiters;
  if (ps.bufstart >= ps.bufend) return TemplateToken(TOKEN_NULL, "", 0);

  if (ps.phase == ParseState::GETTING_TEXT) {
    const char* p = FindBytes(ps.bufstart, ps.bufend, delim.start_marker, delim.start_marker_len);
    if (p == nullptr) {
      TemplateToken text(TOKEN_TEXT, ps.bufstart, ps.bufend - ps.bufstart);
      ps.bufstart = ps.bufend;
      return text;
    }
    // In "{{{x}}" the text keeps the first "{" and the tag is "{{x}}".
    while (p + delim.start_marker_len + 1 <= ps.bufend &&
           StartsAt(p + 1, ps.bufend, delim.start_marker, delim.start_marker_len)) {
      ++p;
    }
    TemplateToken text(TOKEN_TEXT, ps.bufstart, p - ps.bufstart);
    ps.bufstart = p + delim.start_marker_len;
    ps.phase = ParseState::GETTING_NAME;
    return text;
  }

  // A tag.
  if (ps.bufstart >= ps.bufend) return FailToken();
  const char kind = *ps.bufstart;
  int32_t type;
  switch (kind) {
    case '!': type = TOKEN_COMMENT; break;
    case '#': type = TOKEN_SECTION_START; break;
    case '%': type = TOKEN_PRAGMA; break;
    case '/': type = TOKEN_SECTION_END; break;
    case '=': type = TOKEN_SET_DELIMITERS; break;
    case '>': type = TOKEN_INCLUDE; break;
    case '?': type = TOKEN_SELECT; break;
    default: type = TOKEN_VARIABLE; break;
  }
  // The kind byte is not part of the name, except for a variable, where it is the name's first
  // byte, and for a delimiter tag, whose leading '=' `ParseDelimiters` checks.
  const char* name_start = (type == TOKEN_VARIABLE || type == TOKEN_SET_DELIMITERS) ? ps.bufstart : ps.bufstart + 1;

  const char* tag_end = nullptr;
  // A new end marker may contain the current one, so the closing '=' is looked for first: in "{{=[
  // }}=}}" the first "}}" does not end the tag, and the token is "=[ }}=". If this fails, the
  // plain search below may still find a tag end, and `ParseDelimiters` then refuses the text.
  if (type == TOKEN_SET_DELIMITERS) {
    const char* eq = static_cast<const char*>(std::memchr(name_start + 1, '=', ps.bufend - (name_start + 1)));
    if (eq != nullptr && StartsAt(eq + 1, ps.bufend, delim.end_marker, delim.end_marker_len)) tag_end = eq + 1;
  }
  if (tag_end == nullptr) tag_end = FindBytes(name_start, ps.bufend, delim.end_marker, delim.end_marker_len);
  if (tag_end == nullptr) {
    LogError("No ending '" + std::string(delim.end_marker, delim.end_marker_len) +
             "' when parsing name starting with '" + std::string(name_start, ps.bufend) + "'");
    return FailToken();
  }

  if (type == TOKEN_PRAGMA) {
    if (!ParsePragma(name_start, tag_end - name_start)) return FailToken();
  }
  if (type == TOKEN_COMMENT || type == TOKEN_SET_DELIMITERS || type == TOKEN_PRAGMA) {
    TemplateToken token(type, name_start, type == TOKEN_COMMENT ? 0 : tag_end - name_start);
    // Still uses the old end marker's length: new delimiters take effect only when `AddSubnode`
    // passes the returned token to `ParseDelimiters`.
    SkipPastTagEnd(tag_end, true);
    return token;
  }

  // Variable, section start and end, include and select: name, then modifiers.
  const char* colon = static_cast<const char*>(std::memchr(name_start, ':', tag_end - name_start));
  const char* name_end = colon != nullptr ? colon : tag_end;
  const std::string name(name_start, name_end);
  std::vector<ModifierAndValue> modvals;
  // Each round starts on a ':' and ends on the next one or on the tag's end. For
  // "name:h:H=attribute" the first round gives "h" without a value, the second "H" with the value
  // "=attribute" of 10 bytes. A value therefore cannot contain ':'.
  for (const char* mod = name_end; mod < tag_end;) {
    const char* mod_start = mod + 1;  // past ':'
    const char* next = static_cast<const char*>(std::memchr(mod_start, ':', tag_end - mod_start));
    const char* mod_end = next != nullptr ? next : tag_end;
    const char* eq = static_cast<const char*>(std::memchr(mod_start, '=', mod_end - mod_start));
    const char* mod_name_end = eq != nullptr ? eq : mod_end;
    const std::string mod_name(mod_start, mod_name_end);
    const size_t value_len = eq != nullptr ? static_cast<size_t>(mod_end - eq) : 0;
    const ModifierInfo* info = LookupModifier(mod_start, mod_name_end - mod_start, eq, value_len);
    if (info == nullptr) {
      LogError("Unknown modifier for variable " + name + ": '" + mod_name + "'");
      return FailToken();
    }
    if (!info->modval_required && eq != nullptr) {
      LogError("Modifier for variable " + name + ":" + mod_name + " has illegal mod-value '" +
               std::string(eq, mod_end) + "'");
      return FailToken();
    }
    if (info->modval_required && eq == nullptr) {
      LogError("Modifier for variable " + name + ":" + mod_name + " is missing a required mod-value");
      return FailToken();
    }
    // The value keeps its '=' and points into the template's text, so that text must live as long
    // as the modifiers.
    modvals.push_back(ModifierAndValue{info, eq != nullptr ? eq : "", value_len});
    mod = mod_end;
  }
  if (!modvals.empty() && type != TOKEN_VARIABLE && type != TOKEN_INCLUDE) {
    LogError(std::string(name_start, tag_end) +
             "malformed: only variables and template-includes are allowed to have modifiers");
    return FailToken();
  }
  TemplateToken token(type, name_start, name_end - name_start, &modvals);
  SkipPastTagEnd(tag_end, type != TOKEN_VARIABLE);
  return token;
}

bool Template::ParsePragma(const char* text, size_t length) {
  const char* end = text + length;
  const char* space = static_cast<const char*>(std::memchr(text, ' ', length));
  const char* id_end = space != nullptr ? space : end;
  std::string error;
  std::string context_value, state_value;
  bool has_context = false, has_state = false;
  if (!EqualsIgnoreCase(text, id_end - text, "AUTOESCAPE")) {
    error = "Unrecognized pragma identifier.";
  } else {
    const char* p = id_end;
    // `p` stands on the single space before an attribute, and after the closing quote it moves to
    // the next space or to `end`. A second space in a row becomes part of the attribute name and
    // is refused; a trailing space fails for want of an '='.
    while (p < end) {
      if (*p != ' ') {
        error = "Extraneous text.";
        break;
      }
      const char* eq = static_cast<const char*>(std::memchr(p, '=', end - p));
      if (eq == nullptr || eq == p + 1) {
        error = "Missing attribute name or value";
        break;
      }
      const char* attr = p + 1;
      const size_t attr_len = eq - attr;
      const bool is_context = EqualsIgnoreCase(attr, attr_len, "context");
      const bool is_state = EqualsIgnoreCase(attr, attr_len, "state");
      if (!is_context && !is_state) {
        error = "Unrecognized attribute name: " + std::string(attr, attr_len);
        break;
      }
      if (eq + 1 >= end || eq[1] != '"') {
        error = "Attribute value is not enclosed in double quotes.";
        break;
      }
      const char* value_start = eq + 2;
      // Looking at `q[-1]` is valid from the first byte on: there it is the opening quote, so an
      // empty value ends at once.
      const char* q = value_start;
      while (q < end && !(*q == '"' && q[-1] != '\\')) ++q;
      if (q >= end) {
        error = "Attribute value not terminated.";
        break;
      }
      std::string value;
      for (const char* v = value_start; v < q; ++v) {
        if (*v == '\\' && v + 1 < q && v[1] == '"') continue;  // \" stands for "
        value.push_back(*v);
      }
      if (is_context) {
        context_value = value;
        has_context = true;
      } else {
        state_value = value;
        has_state = true;
      }
      p = q + 1;
    }
  }
  if (!error.empty()) {
    LogError("In PRAGMA directive '" + std::string(text, length) + "' Error: " + error);
    return false;
  }
  // `TC_MANUAL` serves as "none chosen": a missing `context` and an unknown one both end in the
  // same error.
  TemplateContext context = TC_MANUAL;
  if (has_context) {
    static const struct {
      const char* upper;
      const char* lower;
      TemplateContext context;
    } kContexts[] = {{"HTML", "html", TC_HTML},       {"JAVASCRIPT", "javascript", TC_JS},
                     {"CSS", "css", TC_CSS},          {"JSON", "json", TC_JSON},
                     {"XML", "xml", TC_XML}};
    // Values must be all upper or all lower case, unlike the attribute names: "HTML" and "html"
    // match, "Html" does not.
    for (const auto& c : kContexts) {
      if (context_value == c.upper || context_value == c.lower) context = c.context;
    }
  }
  if (context == TC_MANUAL) {
    LogError("Invalid context in Pragma directive.");
    return false;
  }
  bool in_tag = false;
  // "in_tag" is accepted for HTML only; "default" is accepted with each context and changes
  // nothing.
  if (has_state) {
    if ((state_value == "IN_TAG" || state_value == "in_tag") && context == TC_HTML) {
      in_tag = true;
    } else if (state_value != "default") {
      LogError("Unsupported state '" + state_value + "'in Pragma directive.");
      return false;
    }
  }
  if (initial_context_ == TC_MANUAL) {
    initial_context_ = context;
    MaybeInitHtmlParser(in_tag);
  }
  return true;
}

// JSON and XML get no parser here, so code that feeds `htmlparser_` must test for the other three
// contexts first, as `AddTextNode` and `AddVariableNode` do. Plain HTML keeps the new parser's
// starting mode.
void Template::MaybeInitHtmlParser(bool in_tag) {
  if (initial_context_ != TC_HTML && initial_context_ != TC_JS && initial_context_ != TC_CSS) return;
  htmlparser_ = std::make_unique<HtmlContextParser>();
  if (initial_context_ == TC_JS) {
    htmlparser_->ResetMode(MODE_JS);
  } else if (initial_context_ == TC_CSS) {
    htmlparser_->ResetMode(MODE_CSS);
  } else if (in_tag) {
    htmlparser_->ResetMode(MODE_HTML_IN_TAG);
  }
  // The file name only warns.
  const std::string base = PathBaseName(template_file_);
  if ((ContainsWholeWord(base, "css") || ContainsWholeWord(base, "stylesheet") ||
       ContainsWholeWord(base, "style")) &&
      initial_context_ != TC_CSS) {
    LogWarning("Template filename " + template_file_ + " indicates CSS but given TemplateContext was not TC_CSS.");
  } else if ((ContainsWholeWord(base, "js") || ContainsWholeWord(base, "javascript")) && initial_context_ != TC_JS) {
    LogWarning("Template filename " + template_file_ +
               " indicates javascript but given TemplateContext was not TC_JS.");
  }
}

// For "=<% %>=" the inner text is "<% %>", giving "<%" and "%>", two bytes each. `delimiters` is
// written only after the checks, so a failure keeps the old pair. The markers point into `text`
// and are not copied.
bool Template::ParseDelimiters(const char* text, size_t length, TagDelimiters* delimiters) const {
  if (length <= 2 || text[0] != '=' || text[length - 1] != '=') return false;
  const char* inner = text + 1;
  const char* inner_end = text + length - 1;
  if (std::memchr(inner, '=', inner_end - inner) != nullptr) return false;
  const char* space = static_cast<const char*>(std::memchr(inner, ' ', inner_end - inner));
  if (space == nullptr) return false;
  if (std::memchr(space + 1, ' ', inner_end - (space + 1)) != nullptr) return false;
  delimiters->start_marker = inner;
  delimiters->start_marker_len = space - inner;
  delimiters->end_marker = space + 1;
  delimiters->end_marker_len = inner_end - (space + 1);
  return true;
}

// The parser's present position matters, so this has to run after the texts before the variable
// were parsed and before those after it. An empty list means failure, which is logged here and
// handled by `AddVariableNode`.
ModifierList Template::GetModifierForContext(const std::string& variable_name) {
  std::string error;
  ModifierList list;
  switch (initial_context_) {
    case TC_CSS: list = AutoModifiersForCss(htmlparser_.get(), &error); break;
    case TC_JSON: list = AutoModifiersForJson(htmlparser_.get(), &error); break;
    case TC_XML: list = AutoModifiersForXml(htmlparser_.get(), &error); break;
    case TC_HTML:
    case TC_JS:
      ORYX_TPL_CHECK(htmlparser_ != nullptr);
      list = AutoModifiersForHtml(htmlparser_.get(), &error);
      break;
    default: break;
  }
  (void)variable_name;
  if (list.empty()) LogError("Auto-Escape: " + error);
  return list;
}

// Completes the tag's own modifiers with the computed ones. A tag without modifiers takes the
// whole computed list; one with an `ESCAPING_SAFE` modifier anywhere is left as it is; otherwise
// just the part its tail does not already cover is appended, so that the added escaping runs last.
void Template::UpdateModifiers(const ModifierList& auto_modvals, TemplateToken* token) const {
  std::vector<ModifierAndValue>& mine = token->modvals;
  if (mine.empty()) {
    for (const ModifierAndValue* m : auto_modvals) mine.push_back(*m);
    return;
  }
  bool has_standard = false;
  for (const ModifierAndValue& m : mine) {
    if (m.modifier_info->escaping_class == ESCAPING_SAFE) return;
    if (m.modifier_info->escaping_class == ESCAPING_STANDARD) has_standard = true;
  }
  // The longest match of the auto list's head with the tail of ours.
  size_t matched = 0;
  // Tries the longest head first, comparing backwards. With a computed list A, B and a tag ending
  // in A, `k` = 1 fails because B finds no match; `k` = 0 succeeds, `matched` becomes 1, and only
  // B is appended. `ours` is from the computed list here and `theirs` from the tag. The indexes
  // are signed because they run down to -1.
  for (size_t k = auto_modvals.size(); k-- > 0 && matched == 0;) {
    long a = static_cast<long>(k);
    long t = static_cast<long>(mine.size()) - 1;
    while (a >= 0 && t >= 0) {
      const ModifierInfo& ours = *auto_modvals[a]->modifier_info;
      const ModifierInfo& theirs = *mine[t].modifier_info;
      if (IsSafeAlternative(ours, theirs)) {
        --a;
        --t;
      } else if (ours.escaping_class == theirs.escaping_class && ours.escaping_class != ESCAPING_UNIQUE) {
        // Steps over a tag modifier of the same class while still seeking a match for `ours`: a
        // tag ending in A, C can still match A when C shares its class.
        --t;
      } else {
        break;
      }
    }
    if (a < 0) matched = k + 1;
  }
  if (matched == auto_modvals.size()) return;
  const std::string before = ModvalsToText(mine);
  for (size_t i = matched; i < auto_modvals.size(); ++i) mine.push_back(*auto_modvals[i]);
  // A tag that had no standard escaping modifier is completed silently; the message is for one
  // whose own escaping fell short.
  if (has_standard) {
    const std::string line = "ERROR: Token: " + token->ToString() + " has missing in-template modifiers. You gave " +
                             before + " and we computed " + ModvalsToText(auto_modvals) + ". We changed to " +
                             ModvalsToText(mine) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

// ---- tree builder ----

std::string Template::Labels(ZNTmplOut& out, const std::string& tag, const std::string& section) {
  // "标签名: " and "来源名: ", each indented by eleven spaces.
  return std::string("\r\n           \xB1\xEA\xC7\xA9\xC3\xFB: \"") + out.ConvertText(tag) +
         "\"\r\n           \xC0\xB4\xD4\xB4\xC3\xFB: \"" + out.ConvertText(section) + "\"";
}

// Handles one token; callers loop until it returns false, and nested sections recurse through
// `AddSectionNode` and `AddSelectNode`. False alone ends just this section, as an end tag does;
// with `TS_ERROR` set, the outer levels stop as well on their next call.
bool SectionTemplateNode::AddSubnode(Template* tmpl, ZNTmplOut& out) {
  // Has to come before the end-of-text test: `FailToken` also moves `bufstart` to the end, and a
  // bad tag would otherwise be reported as an unclosed section too.
  if (tmpl->state_ == TS_ERROR) return false;
  Template::ParseState& ps = tmpl->parse_state_;
  if (ps.bufstart >= ps.bufend) {
    if (is_top_) return false;
    // Named where the open section starts.
    tmpl->LogError("File ended before all sections were closed", token_.text);
    tmpl->Report(out, kReportUnclosed + std::string("\"") + out.ConvertText(name_text()) + "\"", token_.text);
    return false;
  }
  TemplateToken token = tmpl->GetNextToken();
  bool ok = true;
  switch (token.type) {
    case TOKEN_TEXT:
      ok = AddTextNode(token, tmpl);
      indentation_ = GetIndentation(token.text, token.textlen, indentation_ == "\n");
      break;
    case TOKEN_VARIABLE:
      ok = AddVariableNode(&token, tmpl);
      indentation_.clear();
      break;
    case TOKEN_SECTION_START:
      ok = AddSectionNode(token, tmpl, out);
      indentation_.clear();
      break;
    case TOKEN_SECTION_END:
      // The top section is known by identity: no end tag closes it, whatever
      // its name (with other delimiters a tag may spell "__{{MAIN}}__").
      if (is_top_ || token.textlen != token_.textlen || std::memcmp(token.text, token_.text, token.textlen) != 0) {
        tmpl->LogError("Found end of different section than the one I am in\nFound: " + token.ToString() +
                       "\nIn: " + name_text());
        tmpl->state_ = TS_ERROR;
        tmpl->Report(out, kReportMismatch + Template::Labels(out, token.ToString(), name_text()));
      }
      indentation_.clear();
      return false;
    case TOKEN_INCLUDE:
      AddTemplateNode(token, tmpl, indentation_ == "\n" ? std::string() : indentation_);
      indentation_.clear();
      break;
    case TOKEN_COMMENT:
      break;
    case TOKEN_SET_DELIMITERS:
      // Written straight into the live parse state, so the next text is already searched for the
      // new start marker.
      if (!tmpl->ParseDelimiters(token.text, token.textlen, &ps.current_delimiters)) {
        tmpl->LogError("Invalid delimiter-setting command.\nFound: " + token.ToString() + "\nIn: " + name_text());
        tmpl->Report(out, kReportDelimiter + Template::Labels(out, token.ToString(), name_text()));
        tmpl->state_ = TS_ERROR;
      }
      break;
    case TOKEN_PRAGMA:
      if (!AddPragmaNode(token)) {
        tmpl->LogError("Pragma marker must be at the top of the template: '" + token.ToString() + "'");
        tmpl->state_ = TS_ERROR;
        tmpl->Report(out, kReportPragma + Template::Labels(out, token.ToString(), name_text()));
      }
      break;
    case TOKEN_NULL:
      return false;
    case TOKEN_SELECT:
      ok = AddSelectNode(token, tmpl, out);
      indentation_.clear();
      break;
    default:
      CheckFailed("a known token type");
  }
  if (!ok) {
    tmpl->state_ = TS_ERROR;
    tmpl->Report(out, kReportAutoEscape);
    return false;
  }
  return true;
}

bool SectionTemplateNode::AddTextNode(const TemplateToken& token, Template* tmpl) {
  if (token.textlen == 0) return true;
  children_.push_back(std::make_unique<TextTemplateNode>(token));
  const TemplateContext context = tmpl->initial_context_;
  if (context == TC_HTML || context == TC_JS || context == TC_CSS) {
    // Texts go to the parser in template order, so that its state is right for the next variable.
    // A parser already in error is not fed again, and the step fails.
    HtmlContextParser* parser = tmpl->htmlparser_.get();
    const bool failed_before = parser->state() == HTML_ERROR;
    if (failed_before || parser->Parse(token.text, static_cast<int>(token.textlen)) == HTML_ERROR) {
      tmpl->LogError("Auto-Escape: Failed parsing: " + token.ToString() + "\nIn: " + name_text());
      return false;
    }
  }
  return true;
}

// `token` is changed in place: computed modifiers are added to it before the node copies it. In
// manual mode the tag's own modifiers stay as written.
bool SectionTemplateNode::AddVariableNode(TemplateToken* token, Template* tmpl) {
  bool ok = true;
  const TemplateContext context = tmpl->initial_context_;
  if (context != TC_MANUAL) {
    const std::string name = token->ToString();
    // These two names get no computed modifiers; instead the parser is fed a space or a line
    // break, as if it were template text.
    if (name == "BI_SPACE" || name == "BI_NEWLINE") {
      if (context == TC_HTML || context == TC_JS || context == TC_CSS) {
        HtmlContextParser* parser = tmpl->htmlparser_.get();
        const bool failed_before = parser->state() == HTML_ERROR;
        if (failed_before || parser->Parse(name == "BI_SPACE" ? " " : "\n", 1) == HTML_ERROR) {
          tmpl->LogError("Auto-Escape: Failed parsing: " + name + "\nIn: " + name_text());
          ok = false;
        }
      }
    } else if (!name.empty()) {
      const ModifierList auto_modvals = tmpl->GetModifierForContext(name);
      if (auto_modvals.empty()) {
        ok = false;
      } else {
        tmpl->UpdateModifiers(auto_modvals, token);
      }
    }
  }
  children_.push_back(std::make_unique<VariableTemplateNode>(*token));
  return ok;
}

// Takes ownership of `child`. In a section "ROW" the child "ROW_separator" becomes the separator
// and also stays an ordinary child, which `ExpandOnce` relies on to find its place. If several
// children have that name, the last one wins.
void SectionTemplateNode::AppendSection(SectionTemplateNode* child) {
  children_.emplace_back(child);
  const std::string separator_name = name_text() + "_separator";
  if (child->token_.textlen == separator_name.size() &&
      std::memcmp(child->token_.text, separator_name.data(), separator_name.size()) == 0) {
    separator_ = child;
  }
}

bool SectionTemplateNode::AddSectionNode(const TemplateToken& token, Template* tmpl, ZNTmplOut& out) {
  Template::ParseState& ps = tmpl->parse_state_;
  // Each level is a recursive call of `AddSubnode`, so the limit also bounds the depth of that
  // recursion. At the limit no child is made and the section's contents are not read.
  if (ps.section_depth >= Template::kMaxSectionDepth) {
    tmpl->LogError("Sections nested deeper than " + std::to_string(Template::kMaxSectionDepth) +
                   " levels\nFound: " + token.ToString() + "\nIn: " + name_text());
    tmpl->state_ = TS_ERROR;
    tmpl->Report(out, kReportTooDeep + Template::Labels(out, token.ToString(), name_text()));
    return true;  // the state ends the parse; the report is written
  }
  auto section = std::make_unique<SectionTemplateNode>(token, false);
  ++ps.section_depth;
  while (section->AddSubnode(tmpl, out)) {
  }
  --ps.section_depth;
  // Appended even if the child stopped on an error, so the partial subtree has an owner.
  AppendSection(section.release());
  return true;
}

bool SectionTemplateNode::AddSelectNode(const TemplateToken& token, Template* tmpl, ZNTmplOut& out) {
  Template::ParseState& ps = tmpl->parse_state_;
  // At the limit, `AddSectionNode` meets the same test and returns after its report, so no plain
  // section is made from the select tag.
  if (ps.section_depth >= Template::kMaxSectionDepth) return AddSectionNode(token, tmpl, out);
  auto select = std::make_unique<SelectTemplateNode>(token);
  if (!select->valid()) {
    out << select->error_text();
    return false;
  }
  ++ps.section_depth;
  while (select->AddSubnode(tmpl, out)) {
  }
  --ps.section_depth;
  AppendSection(select.release());
  return true;
}

void SectionTemplateNode::AddTemplateNode(const TemplateToken& token, Template* tmpl,
                                          const std::string& indentation) {
  // The file is not looked up here, only at expansion, so a missing include does not fail the
  // parse.
  children_.push_back(std::make_unique<TemplateTemplateNode>(token, tmpl->strip_, indentation));
}

bool SectionTemplateNode::AddPragmaNode(const TemplateToken& token) {
  if (!is_top_ || !children_.empty()) return false;
  children_.push_back(std::make_unique<PragmaTemplateNode>(token));
  return true;
}

}  // namespace tpl
}  // namespace oryx
