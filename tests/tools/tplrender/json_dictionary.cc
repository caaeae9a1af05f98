/*
 * Turns a JSON tree into nested template dictionaries by recursion. FillDictionary picks the kind
 * of entry from each member's name and type and calls itself for nested objects, while FillInclude
 * sets an include's file and hands its members back to FillDictionary. Values that are not
 * containers end in ScalarText.
 */
#include "json_dictionary.h"

#include <cstdio>

namespace oryx {
namespace tools {

namespace {

std::string ScalarText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  // The integer tests come before isDouble, which JsonCpp also answers with true for integers. A
  // whole number such as 3.0 passes here too and prints as "3".
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  if (v.isBool()) return v.asBool() ? "true" : "";
  if (v.isDouble()) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.17g", v.asDouble());
    return buffer;
  }
  return "";
}

void FillInclude(const std::string& name, const Json::Value& v, const std::string& base_dir,
                 tpl::TemplateDictionary* dict) {
  if (!v.isObject()) return;
  tpl::TemplateDictionary* inc = dict->AddIncludeDictionary(name);
  std::string file = v.get("_file", "").asString();
  // With base_dir "a/b", the file "c.tpl" becomes "a/b/c.tpl".
  if (!file.empty() && file[0] != '/' && !base_dir.empty()) file = base_dir + "/" + file;
  if (!file.empty()) inc->SetFilename(file);
  FillDictionary(v, base_dir, inc);
}

}  // namespace

void FillDictionary(const Json::Value& object, const std::string& base_dir, tpl::TemplateDictionary* dict) {
  if (!object.isObject()) return;
  for (const std::string& name : object.getMemberNames()) {
    const Json::Value& v = object[name];
    // A name of just ">" has no include name after it and is handled as an ordinary member.
    if (name.size() > 1 && name[0] == '>') {
      const std::string include = name.substr(1);
      if (v.isArray()) {
        for (const Json::Value& element : v) FillInclude(include, element, base_dir, dict);
      } else {
        FillInclude(include, v, base_dir, dict);
      }
      continue;
    }
    if (v.isObject()) {
      FillDictionary(v, base_dir, dict->AddSectionDictionary(name));
    } else if (v.isArray()) {
      for (const Json::Value& element : v) {
        // The section is added before the element's type is looked at, so a null element still
        // shows it once, with an empty "_value".
        tpl::TemplateDictionary* section = dict->AddSectionDictionary(name);
        if (element.isObject()) {
          FillDictionary(element, base_dir, section);
        } else {
          section->SetValue("_value", ScalarText(element));
        }
      }
    } else if (v.isBool()) {
      if (v.asBool()) {
        dict->SetValue(name, "true");
        dict->ShowSection(name);
      }
    } else if (!v.isNull()) {
      dict->SetValue(name, ScalarText(v));
    }
  }
}

}  // namespace tools
}  // namespace oryx
