// Fills a template dictionary from a JSON object (the tplrender tool).
//
// Each member of the object, by the type of its value:
//  - text: a variable with that text; numbers: a variable with their JSON text
//    (integers in full, other numbers with up to 17 significant digits);
//  - true: a variable "true" and the section shown once; false and null:
//    nothing;
//  - object: a section with one dictionary filled from the object;
//  - array: a section with one dictionary per element (an object element is
//    filled from it, any other element gives a dictionary whose variable
//    "_value" holds it);
//  - a member named ">name": an include "name"; its object (or each object
//    of its array) fills an include dictionary, whose "_file" member names
//    the template file, taken relative to `base_dir` unless absolute.
#ifndef ORYX_TESTS_TOOLS_TPLRENDER_JSON_DICTIONARY_H_
#define ORYX_TESTS_TOOLS_TPLRENDER_JSON_DICTIONARY_H_

#include <json/json.h>

#include <string>

#include "oryxlib/template/engine/dictionary.h"

namespace oryx {
namespace tools {

void FillDictionary(const Json::Value& object, const std::string& base_dir, tpl::TemplateDictionary* dict);

}  // namespace tools
}  // namespace oryx

#endif  // ORYX_TESTS_TOOLS_TPLRENDER_JSON_DICTIONARY_H_
