// TEMPORARY STUB until the model-file reader lands.
#include "oryxdesk/site_data_files.h"
namespace oryx { namespace desk {
ScriptValue GetObjectMapping(const std::string& directory) { (void)directory; return ScriptValue(); }
}}
