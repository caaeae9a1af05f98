// Internal: the GBK names the desktop functions share and two small text
// helpers.
#ifndef ORYX_ORYXDESK_DESK_TEXTS_H_
#define ORYX_ORYXDESK_DESK_TEXTS_H_

#include <cstddef>
#include <string>

namespace oryx {
namespace desk {

// The site configuration file names; their order is the site's style
// index (0 Chinese key names, 1 English key names).
extern const char kChineseConfigName[];  // "配置.conf"
extern const char kEnglishConfigName[];  // "config.conf"
// The language texts of the page.
extern const char kEnglishLanguage[];  // "英文"
extern const char kChineseLanguage[];  // "中文"

// True when the page's language text names English.
inline bool IsEnglish(const std::string& language_gbk) { return language_gbk == kEnglishLanguage; }

// Without the spaces and tabs at both ends (a text of blanks only gives "").
std::string TrimSpacesAndTabs(const std::string& text);


}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_DESK_TEXTS_H_
