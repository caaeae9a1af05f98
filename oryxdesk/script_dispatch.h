// The page's fourteen native functions, called by name and argument count.
//
//   create_site(object)                 MakeScriptResult object
//   open_site(path)                     object
//   setup_website(first, root, language) true
//   load_config(path)                   array of objects, or undefined
//   app_path()                          text
//   get_default_config_template()       text
//   get_object_mapping(directory)       MakeScriptResult object
//   get_cache_config(directory, language) text
//   load_history()                      text
//   save_history(text)                  null
//   get_running_list()                  array of objects
//   save_config(path, content)          boolean
//   save_cache_setting(text)            boolean
//   save_mapping_files(object)          boolean
//
// A text argument is read as the value's text form (ScriptValue::ToText)
// converted to GBK.
//
// Thread safety: none; the window's thread only, one call at a time.
#ifndef ORYX_ORYXDESK_SCRIPT_DISPATCH_H_
#define ORYX_ORYXDESK_SCRIPT_DISPATCH_H_

#include <string>
#include <vector>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

// Runs the function whose name equals `name` byte for byte (case counts)
// and whose argument count equals args.size(), and stores its value in
// *result: true ("handled"). A name with another argument count is passed
// over like an unknown one: false ("not handled"), *result untouched.
bool DispatchScriptCall(DeskApp& app, DeskPage& page, const std::string& name,
                        const std::vector<ScriptValue>& args, ScriptValue* result);

// The function names in dispatch order (for the window's script shim).
std::vector<std::string> ScriptFunctionNames();

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_SCRIPT_DISPATCH_H_
