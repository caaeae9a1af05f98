// Page rendering helpers: turning a view's render data into a template
// dictionary, expanding a cached template into a text, and writing sample
// templates for a data map. The manager's own rendering steps
// (RenderToString, FillSpecialVariables, Render) are members of
// ZNTmplManager (template_manager.h).
//
// Render data is a VMap with GBK keys and values: a map value becomes one
// section dictionary of that name, a list value one section dictionary per
// map element (other elements add nothing but count), every other value a
// variable holding its text. Names and texts are converted from GBK to the
// page charset. Rows of a list also get "_下标" (the 1-based position) and
// "_奇偶行" ("1" on odd rows, "2" on even rows).
//
// Thread safety: pure functions over their arguments; the data map and
// the dictionary belong to the calling thread.
#ifndef ORYX_TEMPLATE_PAGE_RENDER_H_
#define ORYX_TEMPLATE_PAGE_RENDER_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_string.h"

namespace oryx {

class VList;
class VMap;

// Fills `dictionary` from `map`; `row` 0 for the top level and nested
// maps, the row's position for a list element.
void FillDictionaryFromMap(tpl::TemplateDictionary* dictionary, const VMap& map, const std::string& charset,
                           int32_t row);

// One section dictionary named `name` (already in the page charset) per
// map element of `list`.
void FillListSection(tpl::TemplateDictionary* dictionary, const VList& list, const std::string& name,
                     const std::string& charset);

// Appends the expansion of the default cache's template under `key` to
// `*out`; false, nothing written, for a null `out` or when the engine has
// no ready template under the key. With a `budget` (may be null) the
// expansion stops once its output passes it (`budget->passed()`).
bool ExpandTemplateToString(const tpl::TemplateString& key, int32_t strip,
                            const tpl::TemplateDictionary* dictionary, std::string* out,
                            tpl::OutputBudget* budget = nullptr);

// Writes a template that shows every entry of `map` (GBK names as they
// are, two spaces of indentation per depth, CR LF line ends): a variable
// tag per value, a section per list (its first map element inside), the
// entries of a nested map one level deeper without section tags; with
// `row_line` above 0 a first line "{{_下标}} {{_奇偶行}}".
void BuildSampleTemplate(std::ostream& out, const VMap& map, int32_t row_line, int32_t depth);
// The first map element of `list`, written as a row one level deeper.
void BuildSampleList(std::ostream& out, const VList& list, int32_t depth);

}  // namespace oryx

#endif  // ORYX_TEMPLATE_PAGE_RENDER_H_
