// Site configuration files as the configuration editor sees them: a list
// of key/value entries, each with the comment block written above it.
//
// Reading (any charset the detector knows, converted to GBK; lines split
// at "\n" with an optional "\r"): a line whose first character after
// leading blanks is "#" is a comment (kept without the blanks); any other
// line holding ":" (or, when it holds none, a full-width "：") is a
// key/value line split at the first such separator, key and value trimmed;
// every other line, blank ones included, is neither. Pending comment lines
// become one comment block (joined with "\r\n") right before the next
// key/value line, when a line that is neither comes, or at the end of the
// file; a block is only made when comment lines are pending.
//
// Thread safety: no shared state; any thread.
#ifndef ORYX_ORYXDESK_SITE_CONFIG_FILE_H_
#define ORYX_ORYXDESK_SITE_CONFIG_FILE_H_

#include <string>
#include <vector>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

struct SiteConfigContentLine {
  enum Kind { kComment = 0, kEntry = 1 };
  int kind = kComment;
  std::string key;    // GBK; empty for a comment block
  std::string value;  // GBK; a block's lines joined with "\r\n"
};

// The entries of the text of a configuration file (GBK), in order.
std::vector<SiteConfigContentLine> ParseSiteConfigEntries(const std::string& text);
// The entries of the file at `path` (GBK path); empty when it is missing.
std::vector<SiteConfigContentLine> LoadSiteConfigEntries(const std::string& path);

// load_config: one object per entry ({"data", "type": "config", "name"} or
// {"data", "type": "desc"}), undefined when the file gives no entry.
ScriptValue LoadConfig(const std::string& path);
// save_config: writes `content_gbk` as it is (no mark, no line-end change)
// to `path`, replacing the file whole; false when it could not be written.
bool SaveConfig(const std::string& path, const std::string& content_gbk);
// get_default_config_template: "config/config-tpl.json" beside the
// program, read as text; "" when missing.
ScriptValue GetDefaultConfigTemplate(const DeskApp& app);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_SITE_CONFIG_FILE_H_
