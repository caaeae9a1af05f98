/*
 * Renders a dictionary tree as nested, indented text. `DumpToString` puts a writer over the
 * caller's string and hands it to a dumper that recurses: `DumpDictionary` writes the frame around
 * one dictionary, `DumpContents` fills it and calls `DumpDictionary` again for the children. The
 * one writer carries the indentation level through the whole recursion, so each `Indent` needs its
 * `Outdent`, both at a line start, or a fatal check fires. Entries pass through a `std::map`
 * first, so the output order depends on the names alone.
 */
#include "oryxlib/template/engine/template_dictionary_dump.h"

#include <map>
#include <vector>

#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/port_format.h"

namespace oryx {
namespace tpl {

// The text is taken to be at a line start even when `out` already ends in a partial line, so the
// first write is indented.
IndentedWriter::IndentedWriter(std::string* out, int indent)
    : out_(out), current_indentation_(indent), original_indentation_(indent), line_state_(AT_BEGINNING) {}

IndentedWriter::~IndentedWriter() {
  if (original_indentation_ != current_indentation_) CheckFailed("original_indentation_ == current_indentation_");
}

// s1 is written even when empty: at a line start that still puts out the indentation and leaves
// the line open.
void IndentedWriter::Write(const std::string& s1, const std::string& s2, const std::string& s3,
                           const std::string& s4, const std::string& s5, const std::string& s6,
                           const std::string& s7) {
  WriteOne(s1);
  for (const std::string* s : {&s2, &s3, &s4, &s5, &s6, &s7}) {
    // Skipping empty pieces matters: `WriteOne` judges the line state by its own text alone, so an
    // empty piece after "x\n" would write indentation and mark the line as begun.
    if (!s->empty()) WriteOne(*s);
  }
}

void IndentedWriter::Indent() {
  if (line_state_ != AT_BEGINNING) CheckFailed("line_state_ == AT_BEGINNING");
  current_indentation_ += 2;
}

void IndentedWriter::Outdent() {
  if (line_state_ != AT_BEGINNING) CheckFailed("line_state_ == AT_BEGINNING");
  current_indentation_ -= 2;
  // Checked after the subtraction: a writer started at 2 may go from 4 to 2, but not from 2 to 0.
  if (current_indentation_ < original_indentation_) CheckFailed("current_indentation_ >= original_indentation_");
}

void IndentedWriter::WriteIndentation() {
  if (line_state_ != AT_BEGINNING) CheckFailed("line_state_ == AT_BEGINNING");
  out_->append(static_cast<size_t>(current_indentation_), ' ');
  if (current_indentation_ > 0) out_->push_back(' ');
}

void IndentedWriter::WriteOne(const std::string& s) {
  if (line_state_ == AT_BEGINNING) WriteIndentation();
  out_->append(s);
  // Only the last byte decides: after "a\n" the next text is indented, after "a\nb" it continues
  // the line.
  line_state_ = (!s.empty() && s.back() == '\n') ? AT_BEGINNING : MID_LINE;
}

// Walks a dictionary tree for the dump; a friend of TemplateDictionary.
class TemplateDictionaryDumper {
 public:
  explicit TemplateDictionaryDumper(IndentedWriter* writer) : writer_(writer) {}

  void DumpDictionary(const TemplateDictionary& dict) {
    // A dictionary with a parent skips the globals, so nested levels don't repeat them and a child
    // dumped directly leaves them out.
    if (dict.parent_dict_ == nullptr) DumpGlobals();
    if (dict.template_global_dict_ != nullptr && !IsEmpty(*dict.template_global_dict_)) {
      writer_->Write("template dictionary {\n");
      writer_->Indent();
      DumpContents(*dict.template_global_dict_);
      writer_->Outdent();
      writer_->Write("};\n");
    }
    std::string file_note;
    if (dict.filename_ != nullptr && dict.filename_[0] != '\0') {
      // The note lands inside the quotes of the heading, as in: dictionary 'main (intended for
      // a.tpl)' {
      file_note = std::string(" (intended for ") + dict.filename_ + ")";
    }
    writer_->Write("dictionary '", dict.name_.ToString(), file_note, "' {\n");
    writer_->Indent();
    DumpContents(dict);
    writer_->Outdent();
    writer_->Write("}\n");
  }

 private:
  static std::string NameOf(TemplateId id) { return TemplateString::FromId(id).ToString(); }

  static bool IsEmpty(const TemplateDictionary& dict) {
    auto none = [](const auto* map) { return map == nullptr || map->empty(); };
    return none(dict.variable_dict_) && none(dict.section_dict_) && none(dict.include_dict_);
  }

  void DumpGlobals() {
    writer_->Write("global dictionary {\n");
    writer_->Indent();
    std::vector<std::pair<TemplateId, std::string>> globals;
    CopyGlobalVariables(&globals);  // the names are read back below, after the lock
    std::map<std::string, std::string> sorted;
    for (const auto& entry : globals) sorted[NameOf(entry.first)] = entry.second;
    for (const auto& entry : sorted) writer_->Write(entry.first + ": >" + entry.second + "<\n");
    writer_->Outdent();
    writer_->Write("};\n");
  }

  static std::string Count(size_t i, size_t n) {
    char buffer[64];
    // Two 64-bit numbers take at most 20 digits each; with " of " and the NUL that is 45 bytes, so
    // the buffer is large enough.
    port_snprintf(buffer, sizeof(buffer), "%zu of %zu", i, n);
    return buffer;
  }

  void DumpContents(const TemplateDictionary& dict) {
    if (dict.variable_dict_ != nullptr && !dict.variable_dict_->empty()) {
      std::map<std::string, std::string> sorted;
      dict.variable_dict_->ForEach([&sorted](TemplateId id, const TemplateString& value) {
        sorted[NameOf(id)] = value.ToString();
      });
      for (const auto& entry : sorted) writer_->Write(entry.first + ": >" + entry.second + "<\n");
    }
    if (dict.section_dict_ != nullptr && !dict.section_dict_->empty()) {
      for (const auto& entry : SortedLists(*dict.section_dict_)) {
        const DictVector& dicts = *entry.second;
        for (size_t i = 0; i < dicts.size(); ++i) {
          // The list keeps its stored order; the index is shown from 1, so three dictionaries read
          // "1 of 3" to "3 of 3".
          writer_->Write("section ", entry.first, " (dict ", Count(i + 1, dicts.size()), ") -->\n");
          writer_->Indent();
          DumpDictionary(*dicts[i]);
          writer_->Outdent();
        }
      }
    }
    if (dict.include_dict_ != nullptr && !dict.include_dict_->empty()) {
      for (const auto& entry : SortedLists(*dict.include_dict_)) {
        const DictVector& dicts = *entry.second;
        for (size_t i = 0; i < dicts.size(); ++i) {
          const char* file = dicts[i]->filename_;
          // A dictionary without a file name is still dumped in full below; the notice only marks
          // it.
          const std::string source = (file != nullptr && file[0] != '\0')
                                         ? std::string(", from ") + file
                                         : std::string(", **NO FILENAME SET; THIS DICT WILL BE IGNORED**");
          writer_->Write("include-template ", entry.first, " (dict ", Count(i + 1, dicts.size()), source,
                         ") -->\n");
          writer_->Indent();
          DumpDictionary(*dicts[i]);
          writer_->Outdent();
        }
      }
    }
  }

  // The result points at the dictionary's own lists, so it may be used only while the tree stays
  // unchanged.
  static std::map<std::string, const DictVector*> SortedLists(const TemplateDictionary::SectionDict& map) {
    std::map<std::string, const DictVector*> sorted;
    map.ForEach([&sorted](TemplateId id, DictVector* dicts) { sorted[NameOf(id)] = dicts; });
    return sorted;
  }

  IndentedWriter* writer_;
};

void TemplateDictionary::DumpToString(std::string* out, int indent) const {
  // The writer's destructor checks that the recursion came back to `indent`.
  IndentedWriter writer(out, indent);
  TemplateDictionaryDumper(&writer).DumpDictionary(*this);
}

}  // namespace tpl
}  // namespace oryx
