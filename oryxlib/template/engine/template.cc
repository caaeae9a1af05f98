// Template: construction, loading, whitespace stripping, building the tree
// and expansion. The tokenizer and the tree builder are in
// template_parser.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/template/engine/annotator.h"
#include "oryxlib/template/engine/engine_mutex.h"
#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_modifiers.h"
#include "oryxlib/template/engine/template_parser.h"

namespace oryx {
namespace tpl {

namespace {

// "[渲染文件] "
const char kReportFile[] = "[\xE4\xD6\xC8\xBE\xCE\xC4\xBC\xFE] ";

// A fixed ASCII set, independent of the locale: bytes from 0x80 up, as in multi-byte text, never
// match.
bool IsStripSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Removes the line's own newline too. For a blank line the first loop runs to the end, the second
// does nothing, and the result is empty.
std::string Trim(const std::string& line) {
  size_t begin = 0, end = line.size();
  while (begin < end && IsStripSpace(line[begin])) ++begin;
  while (end > begin && IsStripSpace(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

// Full stripping joins lines, and in JavaScript a // comment would then swallow the line after it,
// so .js files get the milder mode. The match is case-sensitive and needs at least one character
// before the extension.
int32_t StripForFile(const std::string& file, int32_t strip) {
  if (strip == STRIP_WHITESPACE && file.size() > 3 && file.compare(file.size() - 3, 3, ".js") == 0) {
    return STRIP_BLANK_LINES;
  }
  return strip;
}

}  // namespace

// Works line by line. With STRIP_WHITESPACE every line is trimmed and joined to the next: "a\n  b
// \n" becomes "ab". Otherwise only blank lines and lines holding a single non-variable tag are
// trimmed, so "  {{#A}}  \n" becomes "{{#A}}" while "  x\n" stays whole.
std::string StripTemplateWhiteSpace(const std::string& text, int32_t strip) {
  if (strip == DO_NOT_STRIP) return text;
  std::string start = "{{", end = "}}";
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // The line keeps its newline; the last one may have none.
    const size_t line_end = nl == std::string::npos ? text.size() : nl + 1;
    const std::string line = text.substr(pos, line_end - pos);
    const std::string trimmed = Trim(line);
    if (strip == STRIP_WHITESPACE) {
      result += trimmed;
    } else {
      bool single_tag = false;
      // The line must hold both markers and at least one character between them. strchr also
      // matches the terminating zero of its list, so a zero byte in the text is ruled out
      // separately.
      if (trimmed.size() >= start.size() + end.size() + 1 && trimmed.compare(0, start.size(), start) == 0 &&
          std::strchr("#/>!%=", trimmed[start.size()]) != nullptr && trimmed[start.size()] != '\0') {
        const size_t close = trimmed.find(end, start.size());
        // The first closing marker must end the line. In "{{#A}}{{/A}}" it ends at 6 of 12
        // characters, so that line is not a single tag and keeps its whitespace.
        single_tag = close != std::string::npos && close + end.size() == trimmed.size();
      }
      if (trimmed.empty() || single_tag) {
        result += trimmed;
      } else {
        result += line;
      }
    }
    // A set-delimiter tag on this line switches the markers for the rest.
    size_t tag = 0;
    while (!start.empty() && (tag = line.find(start, tag)) != std::string::npos) {
      const size_t inside = tag + start.size();
      const size_t close = end.empty() ? std::string::npos : line.find(end, inside);
      // A tag left open on this line ends the scan; only tags closed on their own line can switch
      // the markers.
      if (close == std::string::npos) break;
      const std::string body = line.substr(inside, close - inside);
      size_t space = body.find(' ');
      // Accepts one '=' at each end, none between them, and exactly one space. For "=<% %>=" (size
      // 7, space at 3) the new start is the 2 characters from 1, "<%", and the new end the 2
      // characters from 4, "%>". They apply from the next line on.
      if (body.size() > 2 && body.front() == '=' && body.back() == '=' &&
          body.find('=', 1) == body.size() - 1 && space != std::string::npos &&
          body.find(' ', space + 1) == std::string::npos) {
        start = body.substr(1, space - 1);
        end = body.substr(space + 1, body.size() - space - 2);
        break;
      }
      tag = close + end.size();
    }
    pos = line_end;
  }
  return result;
}

Template::Template(int32_t strip) : strip_(strip) {}

Template::Template(const TemplateString& filename, int32_t strip, TemplateCache* owner)
    : template_file_(filename.ToString()), strip_(StripForFile(filename.ToString(), strip)), owner_(owner) {
  // A constructor returns nothing, so the result of loading is read from the template's state; the
  // report goes to an output with no targets.
  ZNTmplOut unread(nullptr, nullptr);
  ReloadIfChangedLocked(unread);
}

Template::~Template() = default;

Template* Template::StringToTemplate(const TemplateString& content, int32_t strip, ZNTmplOut& out,
                                     const std::string& name) {
  std::unique_ptr<Template> tmpl(new Template(strip));
  // Must be set before the tree is built, since the build reports tokenizer errors only for a
  // named template.
  tmpl->source_name_ = name;
  const std::string text = StripTemplateWhiteSpace(content.ToString(), strip);
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.data(), text.size());
  buffer[text.size()] = '\0';
  // On failure the half-made template is freed here and null returned; on success the caller owns
  // the result.
  if (!tmpl->BuildTree(std::move(buffer), text.size(), out)) return nullptr;
  return tmpl.release();
}

// Lines are counted in the text being parsed, after stripping, so removed newlines do not count.
// In "a\nb" the position of b gives 1 + 1 = 2. The answer is 0 for a position outside the text or
// when no build is running.
int32_t Template::LineAt(const char* at) const {
  const ParseState& ps = parse_state_;
  if (ps.text_start == nullptr || at < ps.text_start || at > ps.bufend) return 0;
  return 1 + static_cast<int32_t>(std::count(ps.text_start, at, '\n'));
}

void Template::LogError(const std::string& message, const char* at) const {
  const int32_t line_number = LineAt(at != nullptr ? at : parse_state_.bufstart);
  const std::string line =
      std::to_string(line_number) + ": Template " + DisplayName() + ": ERROR: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Kept for the end of the build, where it can be added to the caller's report; a later error
  // replaces an earlier one.
  pending_error_ = message;
  pending_line_ = line_number;
}

void Template::LogWarning(const std::string& message) const {
  const std::string line =
      std::to_string(LineAt(parse_state_.bufstart)) + ": Template " + DisplayName() + ": WARNING: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Template::ReportAtLine(ZNTmplOut& out, const std::string& text, int32_t line_number) const {
  pending_error_.clear();  // this report says what failed
  if (!DisplayName().empty()) out << kReportFile << out.ConvertText(DisplayName()) << "\r\n";
  out << text;
  // "行号: " (line), indented as the labels are.
  if (!source_name_.empty() && line_number > 0) out << "\r\n           \xD0\xD0\xBA\xC5: " << std::to_string(line_number);
}

bool Template::BuildTree(std::unique_ptr<char[]> buffer, size_t length, ZNTmplOut& out) {
  state_ = TS_EMPTY;
  parse_state_ = ParseState();
  parse_state_.bufstart = buffer.get();
  parse_state_.bufend = buffer.get() + length;
  parse_state_.text_start = buffer.get();
  pending_error_.clear();
  auto top = std::make_unique<SectionTemplateNode>(
      TemplateToken(TOKEN_SECTION_START, kMainSectionName, std::strlen(kMainSectionName)), true);
  // The loop ends both at the end of the text and on an error; `state_` tells the two apart
  // afterwards.
  while (top->AddSubnode(this, out)) {
  }
  // A tokenizer failure writes only its log line: a named template's report
  // gets it too, so the site's error log says what failed and where.
  if (state_ == TS_ERROR && !source_name_.empty() && !pending_error_.empty()) {
    ReportAtLine(out, "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] " + out.ConvertText(pending_error_), pending_line_);  // [渲染失败]
  }
  // The tree points into the buffer: the two are replaced together.
  tree_.reset();
  // Moving the pointer does not move the characters, so the new nodes still point at the right
  // text.
  template_text_ = std::move(buffer);
  template_text_len_ = length;
  tree_ = std::move(top);
  parse_state_ = ParseState();
  if (state_ != TS_ERROR) {
    state_ = TS_READY;
    return true;
  }
  // The nodes go before the text they point into. The earlier tree is gone as well, so a failed
  // rebuild leaves nothing to expand.
  tree_.reset();
  template_text_.reset();
  template_text_len_ = 0;
  return false;
}

// Answers true only when a new tree was built. False covers both an unchanged file and a failure,
// and `state_` tells which.
bool Template::ReloadIfChangedLocked(ZNTmplOut& out) {
  if (template_file_.empty()) return false;
  struct stat st;
  if (resolved_filename_.empty()) {
    if (stat(FsName(template_file_).c_str(), &st) != 0) {
      const std::string line = "WARNING: Unable to locate file " + template_file_ + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      state_ = TS_ERROR;
      return false;
    }
    // Set only once the file has been found, so a missing file is looked up again by its given
    // name on the next call.
    resolved_filename_ = template_file_;
  } else if (stat(FsName(resolved_filename_).c_str(), &st) != 0) {
    LogWarning("Unable to stat file " + resolved_filename_);
    state_ = TS_ERROR;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    LogWarning(resolved_filename_ + "is a directory and thus not readable");
    state_ = TS_ERROR;
    return false;
  }
  // The tree must exist too: after a failed parse the same file is read again. When a file
  // vanished and came back unchanged, the old tree is still held and only the state needs
  // restoring.
  if (static_cast<int64_t>(st.st_mtime) == mtime_ && mtime_ > 0 && tree_ != nullptr) {
    state_ = TS_READY;
    return false;
  }
  const int fd = open(FsName(resolved_filename_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LogError("Can't find file " + resolved_filename_ + "; skipping");
    state_ = TS_ERROR;
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[]> buffer(new char[size + 1]);
  size_t got = 0;
  int error = 0;
  // read() may return fewer bytes than asked or be interrupted by a signal, so it is repeated. An
  // end of file before `size` means the file shrank; errno is not set then, hence EIO.
  while (got < size) {
    const ssize_t n = read(fd, buffer.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got < size) {
    LogError("Error reading file " + resolved_filename_ + ": " + std::strerror(error));
    state_ = TS_ERROR;
    return false;
  }
  // Stored only after a full read, so a failed one is tried again. The time was taken before
  // reading, so a later write that changes it triggers another load.
  mtime_ = static_cast<int64_t>(st.st_mtime);
  const std::string text = StripTemplateWhiteSpace(std::string(buffer.get(), size), strip_);
  std::unique_ptr<char[]> stripped(new char[text.size() + 1]);
  std::memcpy(stripped.get(), text.data(), text.size());
  stripped[text.size()] = '\0';
  initial_context_ = TC_MANUAL;
  htmlparser_.reset();
  return BuildTree(std::move(stripped), text.size(), out);
}

bool Template::ExpandWithDataAndCache(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                                      PerExpandData* per_expand_data, const TemplateCache* cache) const {
  // Stands in for a null argument, so the code below needs no null tests.
  PerExpandData empty;
  if (per_expand_data == nullptr) per_expand_data = &empty;
  if (state_ != TS_READY || tree_ == nullptr) return false;
  const bool annotate = per_expand_data->annotate();
  if (annotate) {
    per_expand_data->annotator()->EmitOpenFile(
        output, AnnotationFileName(resolved_filename_, per_expand_data->annotate_path()));
  }
  bool result;
  const TemplateModifier* whole = per_expand_data->template_expansion_modifier();
  // A modifier for the whole template needs the complete output, so the expansion is collected in
  // a string first. Without one the tree writes straight to `output`.
  if (whole != nullptr && whole->MayModify(per_expand_data, resolved_filename_)) {
    std::string expanded;
    TemporaryEmitter temporary(&expanded, output);
    result = tree_->Expand(&temporary, dictionary, per_expand_data, cache);
    if (temporary.Release()) whole->Modify(expanded.data(), expanded.size(), per_expand_data, output, resolved_filename_);
  } else {
    result = tree_->Expand(output, dictionary, per_expand_data, cache);
  }
  // The closing mark is written even when the expansion failed, to pair with the opening one; the
  // result is still the tree's.
  if (annotate) per_expand_data->annotator()->EmitCloseFile(output);
  return result;
}

bool Template::ExpandLocked(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                            PerExpandData* per_expand_data, const TemplateCache* cache) const {
  // The shared hold lasts for the whole expansion. Included templates go through the cache's
  // unlocked path, so one render does not take this lock twice.
  EngineReaderMutexLock lock(&TemplateExpansionLock());
  return ExpandWithDataAndCache(output, dictionary, per_expand_data, cache);
}

}  // namespace tpl
}  // namespace oryx
