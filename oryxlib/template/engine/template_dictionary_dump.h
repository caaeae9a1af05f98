// The dictionary dump: a dictionary tree as indented text, for debugging.
//
// `TemplateDictionary::DumpToString` writes every variable with its value,
// every section and include dictionary in order, the template-global
// dictionary and the process-wide global dictionary (names sorted by byte
// order). Nothing on the rendering path calls it.
//
// Thread safety: the dump reads the tree without locks on the thread that
// owns the tree; it holds the global dictionary's lock only while copying the
// global variables.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_DICTIONARY_DUMP_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_DICTIONARY_DUMP_H_

#include <string>

namespace oryx {
namespace tpl {

// Appends texts to a string, indenting every line it starts by the current
// level (plus one space when the level is above 0: level 2 gives 3 spaces).
// Embedded newlines inside one text are not indented. Indent and Outdent in
// the middle of a line, an Outdent below the starting level and destruction
// at another level are programming errors (fatal checks).
class IndentedWriter {
 public:
  // `out` (not owned) must outlive the writer.
  IndentedWriter(std::string* out, int indent);
  ~IndentedWriter();
  IndentedWriter(const IndentedWriter&) = delete;
  IndentedWriter& operator=(const IndentedWriter&) = delete;

  // Writes s1, then every one of s2..s7 that is not empty, each as one text.
  void Write(const std::string& s1, const std::string& s2 = "", const std::string& s3 = "",
             const std::string& s4 = "", const std::string& s5 = "", const std::string& s6 = "",
             const std::string& s7 = "");
  void Indent();
  void Outdent();

 private:
  enum LineState { AT_BEGINNING, MID_LINE };
  void WriteOne(const std::string& s);
  void WriteIndentation();

  std::string* out_;
  int current_indentation_;
  int original_indentation_;
  LineState line_state_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_DICTIONARY_DUMP_H_
