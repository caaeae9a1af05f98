// Template: one parsed template, made from text or loaded from a file.
//
// The parser turns a template's text into a tree of nodes (template_nodes.h)
// that expansion walks. It owns the template syntax: the "{{" "}}" markers
// and the set-delimiter tag, the tag kinds chosen by a tag's first character
// ('#' section, '/' section end, '?' select section, '>' include, '!'
// comment, '=' delimiters, '%' pragma, anything else a variable), modifiers,
// the "AUTOESCAPE" pragma with its per-variable escaping, optional white-space
// stripping, and the parse reports.
//
// Every failure a template author can cause is logged as an English line on
// the standard error stream ("0: Template <file>: ERROR: ..."); failures
// found while building the tree are also reported in Chinese (GBK) on the
// caller's `ZNTmplOut`. Sections nest at most `kMaxSectionDepth` levels; a
// deeper text fails the parse with a report.
//
// Thread safety: a template is parsed by one thread before it is published;
// afterwards its tree is read-only and any number of threads may expand it
// at once. `ExpandLocked` holds the process-wide expansion lock shared, so
// expansions run side by side and only a change of the global values
// (`TemplateDictionary::SetGlobalValue`) waits for them.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_PARSER_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_PARSER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "oryxlib/template/engine/html_context_parser.h"
#include "oryxlib/template/engine/template_nodes.h"
#include "oryxlib/template/engine/tmpl_out.h"

namespace oryx {
namespace tpl {

class ExpandEmitter;
class PerExpandData;
class TemplateCache;
class TemplateDictionaryInterface;

enum Strip : int32_t {
  DO_NOT_STRIP = 0,
  STRIP_BLANK_LINES = 1,
  STRIP_WHITESPACE = 2,
};

enum TemplateState : int32_t {
  TS_EMPTY = 1,
  TS_ERROR = 2,
  TS_READY = 3,
};

// Auto-escape contexts chosen by the "AUTOESCAPE" pragma.
enum TemplateContext : int32_t {
  TC_HTML = 1,
  TC_JS = 2,
  TC_CSS = 3,
  TC_JSON = 4,
  TC_XML = 5,
  TC_MANUAL = 6,
};

// Rewrites `text` for a strip mode (DO_NOT_STRIP leaves it alone).
std::string StripTemplateWhiteSpace(const std::string& text, int32_t strip);

class Template {
 public:
  // Deepest nesting of sections (and select sections) a template may have.
  static constexpr int kMaxSectionDepth = 256;
  // The top section's name.
  static constexpr const char* kMainSectionName = "__{{MAIN}}__";

  // A template made from text: the caller owns it. Null when the parse fails
  // (the reasons are appended to `out`). `name` (the file the text came
  // from, when it did) names the template in log lines and reports.
  static Template* StringToTemplate(const TemplateString& content, int32_t strip, ZNTmplOut& out,
                                    const std::string& name = std::string());

  // A template loaded from the file `filename` (taken against the working
  // directory when relative). Check `state()`: TS_READY, or TS_ERROR when the
  // file could not be read or parsed. `owner` (may be null) is the cache
  // that made it. Used by the template cache.
  Template(const TemplateString& filename, int32_t strip, TemplateCache* owner);
  virtual ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // Parses `[buffer, buffer + length)` into the tree; the template takes the
  // buffer in every outcome. True (TS_READY) on success; false (TS_ERROR, no
  // tree) on failure, with reports in `out`.
  bool BuildTree(std::unique_ptr<char[]> buffer, size_t length, ZNTmplOut& out);

  // (Re)loads the file when it changed since it was last read. False when
  // nothing was parsed (a template made from text, an unchanged file, or a
  // failure, which sets TS_ERROR).
  bool ReloadIfChangedLocked(ZNTmplOut& out);

  // Expands the tree into `output`. False, with nothing emitted, when the
  // template is not TS_READY; false too when some part failed (the rest is
  // emitted). `per_expand_data` may be null (an empty one is used); `cache`
  // (may be null) provides included templates.
  bool ExpandWithDataAndCache(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                              PerExpandData* per_expand_data, const TemplateCache* cache) const;
  // The same holding the process-wide template expansion lock shared (also
  // when called again inside an expansion on the same thread).
  bool ExpandLocked(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                    PerExpandData* per_expand_data, const TemplateCache* cache) const;

  // The tokenizer: the next token from the parse state (TOKEN_NULL at the end
  // of the text or after a tag that failed, which sets TS_ERROR).
  TemplateToken GetNextToken();

  TemplateState state() const { return state_; }
  const std::string& template_file() const { return template_file_; }
  const std::string& resolved_filename() const { return resolved_filename_; }
  int32_t strip() const { return strip_; }
  TemplateContext initial_context() const { return initial_context_; }
  const SectionTemplateNode* tree() const { return tree_.get(); }
  TemplateCache* owner() const { return owner_; }

 private:
  friend class SectionTemplateNode;

  struct TagDelimiters {
    const char* start_marker = "{{";
    size_t start_marker_len = 2;
    const char* end_marker = "}}";
    size_t end_marker_len = 2;
  };
  struct ParseState {
    const char* bufstart = nullptr;
    const char* bufend = nullptr;
    enum Phase { GETTING_TEXT = 1, GETTING_NAME = 2 } phase = GETTING_TEXT;
    TagDelimiters current_delimiters;
    int section_depth = 0;  // open sections below the top one
    const char* text_start = nullptr;  // the whole text being parsed
  };

  // A template made from text (empty name, no owner, nothing loaded).
  Template(int32_t strip);

  // Log lines about this template: "LINE: Template NAME: ERROR: message",
  // LINE the line of `at` in the text being parsed (the parse position
  // when null; 0 outside a parse). A tokenizer error is also kept for the
  // parse's report (pending_error_).
  void LogError(const std::string& message, const char* at = nullptr) const;
  void LogWarning(const std::string& message) const;
  // Appends a report, opened by the file line when the template has a file
  // or a name; a named template's report also gives the line of `at`.
  void Report(ZNTmplOut& out, const std::string& text, const char* at = nullptr) const {
    ReportAtLine(out, text, LineAt(at != nullptr ? at : parse_state_.bufstart));
  }
  void ReportAtLine(ZNTmplOut& out, const std::string& text, int32_t line) const;
  // The line (from 1) of a position in the text being parsed; 0 outside.
  int32_t LineAt(const char* at) const;
  // The file or name the template is known by ("" for anonymous text).
  const std::string& DisplayName() const { return resolved_filename_.empty() ? source_name_ : resolved_filename_; }
  // The label lines: tag name or text, then the open section's name.
  static std::string Labels(ZNTmplOut& out, const std::string& tag, const std::string& section);

  // Tokenizer helpers.
  TemplateToken FailToken();
  void SkipPastTagEnd(const char* end_marker_pos, bool newline_rule);
  bool ParsePragma(const char* text, size_t length);
  void MaybeInitHtmlParser(bool in_tag);
  bool ParseDelimiters(const char* text, size_t length, TagDelimiters* delimiters) const;
  // The auto-escape modifiers for a variable here (empty: failure, logged).
  ModifierList GetModifierForContext(const std::string& variable_name);
  // Merges the auto-escape list into a variable's own modifiers.
  void UpdateModifiers(const ModifierList& auto_modvals, TemplateToken* token) const;

  std::string template_file_;
  std::string resolved_filename_;
  std::string source_name_;  // the name a template made from text was given
  mutable std::string pending_error_;  // the last tokenizer error, for the report
  mutable int32_t pending_line_ = 0;  // and its line
  int64_t mtime_ = 0;
  int32_t strip_;
  TemplateState state_ = TS_EMPTY;
  TemplateCache* owner_ = nullptr;
  std::unique_ptr<char[]> template_text_;
  size_t template_text_len_ = 0;
  std::unique_ptr<SectionTemplateNode> tree_;
  ParseState parse_state_;
  TemplateContext initial_context_ = TC_MANUAL;
  std::unique_ptr<HtmlContextParser> htmlparser_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_PARSER_H_
