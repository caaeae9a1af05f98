/*
 * Maps the page's calls by name onto native functions through one constant table.
 * DispatchScriptCall searches the table and runs the matching entry, and ScriptFunctionNames lists
 * the same table, so a function added there is both callable and announced. State that lasts
 * between calls sits in the DeskApp and DeskPage handed to each entry.
 */
#include "oryxdesk/script_dispatch.h"

#include <cstddef>

#include "oryxdesk/desk_history.h"
#include "oryxdesk/site_config_file.h"
#include "oryxdesk/site_data_files.h"
#include "oryxdesk/site_files.h"

namespace oryx {
namespace desk {
namespace {

using Args = std::vector<ScriptValue>;

// Does not check i: DispatchScriptCall has already matched args.size() with the entry's
// argument_count.
std::string Text(const Args& args, size_t i) { return ValueToAnsi(args[i]); }

// call is a plain function pointer, so the table's lambdas can capture nothing and get their state
// as parameters.
struct ScriptFunction {
  const char* name;
  size_t argument_count;
  ScriptValue (*call)(DeskApp& app, DeskPage& page, const Args& args);
};

// An entry's argument_count must exceed the highest index its lambda reads. create_site and
// save_mapping_files pass a[0] on unconverted because they take an object, not a text.
const ScriptFunction kFunctions[] = {
    {"create_site", 1, [](DeskApp& app, DeskPage&, const Args& a) { return CreateSite(app, a[0]); }},
    {"open_site", 1, [](DeskApp&, DeskPage&, const Args& a) { return OpenSite(Text(a, 0)); }},
    {"setup_website", 3,
     [](DeskApp&, DeskPage& page, const Args& a) {
       // save_cache_setting and save_mapping_files read this page later, so the page has to call
       // setup_website before them.
       page.setup_first_text = Text(a, 0);
       page.site_root = Text(a, 1);
       page.site_language = Text(a, 2);
       return ScriptValue::Bool(true);
     }},
    {"load_config", 1, [](DeskApp&, DeskPage&, const Args& a) { return LoadConfig(Text(a, 0)); }},
    {"app_path", 0, [](DeskApp& app, DeskPage&, const Args&) { return AppPath(app); }},
    {"get_default_config_template", 0,
     [](DeskApp& app, DeskPage&, const Args&) { return GetDefaultConfigTemplate(app); }},
    {"get_object_mapping", 1, [](DeskApp&, DeskPage&, const Args& a) { return GetObjectMapping(Text(a, 0)); }},
    {"get_cache_config", 2,
     [](DeskApp&, DeskPage&, const Args& a) { return GetCacheConfig(Text(a, 0), Text(a, 1)); }},
    {"load_history", 0, [](DeskApp& app, DeskPage&, const Args&) { return LoadHistory(app); }},
    {"save_history", 1, [](DeskApp& app, DeskPage&, const Args& a) { return SaveHistory(app, Text(a, 0)); }},
    {"get_running_list", 0, [](DeskApp& app, DeskPage&, const Args&) { return GetRunningList(app); }},
    {"save_config", 2,
     [](DeskApp&, DeskPage&, const Args& a) { return ScriptValue::Bool(SaveConfig(Text(a, 0), Text(a, 1))); }},
    {"save_cache_setting", 1,
     [](DeskApp&, DeskPage& page, const Args& a) { return ScriptValue::Bool(SaveCacheSetting(page, Text(a, 0))); }},
    {"save_mapping_files", 1,
     [](DeskApp&, DeskPage& page, const Args& a) { return ScriptValue::Bool(SaveMappingFiles(page, a[0])); }},
};

}  // namespace

bool DispatchScriptCall(DeskApp& app, DeskPage& page, const std::string& name, const Args& args,
                        ScriptValue* result) {
  for (const ScriptFunction& f : kFunctions) {
    if (name == f.name && args.size() == f.argument_count) {
      *result = f.call(app, page, args);
      // True means only that a function ran; its own failure shows in *result.
      return true;
    }
  }
  return false;
}

std::vector<std::string> ScriptFunctionNames() {
  std::vector<std::string> names;
  for (const ScriptFunction& f : kFunctions) names.push_back(f.name);
  return names;
}

}  // namespace desk
}  // namespace oryx
