/*
 * Defines the shared GBK names as byte escapes, and the trimming of blanks.
 */
#include "oryxdesk/desk_texts.h"

namespace oryx {
namespace desk {

const char kChineseConfigName[] = "\xC5\xE4\xD6\xC3.conf";  // 配置.conf
const char kEnglishConfigName[] = "config.conf";
const char kEnglishLanguage[] = "\xD3\xA2\xCE\xC4";  // 英文
const char kChineseLanguage[] = "\xD6\xD0\xCE\xC4";  // 中文

std::string TrimSpacesAndTabs(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // Some other character exists here, so last >= first: " a b\t" gives 1 and 3, length 3.
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace desk
}  // namespace oryx
