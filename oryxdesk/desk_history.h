// The page's history, the program's directory and the sites running on the
// machine.
//
// The history is a text the page keeps in "config/history.dat" beside the
// program (read as text, written as GBK without a byte-order mark); the
// native side does not parse it. It is cached in the DeskApp: once the
// cache holds a text the file is not read again, until an empty text is
// saved.
//
// Thread safety: none; the window's thread only (the history cache and the
// control centre belong to the DeskApp).
#ifndef ORYX_ORYXDESK_DESK_HISTORY_H_
#define ORYX_ORYXDESK_DESK_HISTORY_H_

#include <string>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

// app_path: the application directory, ending in "/".
ScriptValue AppPath(const DeskApp& app);

// load_history: the cached text; when the cache is empty, the file's text,
// or "[]" when that is empty or missing.
ScriptValue LoadHistory(DeskApp& app);

// save_history: the cache becomes `text_gbk`, which is written to the file
// (a failed write is not reported; the "config" folder is not made).
// Returns null.
ScriptValue SaveHistory(DeskApp& app, const std::string& text_gbk);

// get_running_list: {"name", "path"} for every "server" project of the
// control centre, in its order, whose directory (or its parent) holds a
// site configuration; "path" is the site's root.
ScriptValue GetRunningList(DeskApp& app);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_DESK_HISTORY_H_
