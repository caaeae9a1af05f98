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
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

size_t FindGbkChar(const std::string& text, const char* wide) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t width = lead >= 0x81 && lead <= 0xFE && i + 1 < text.size() ? 2 : 1;
    if (width == 2 && text.compare(i, 2, wide, 2) == 0) return i;
    i += width;
  }
  return std::string::npos;
}

}  // namespace desk
}  // namespace oryx
