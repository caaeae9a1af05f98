// The site key table: every site key under its Chinese and English name,
// its kind and its built-in defaults, and the order in which the defaults
// are written.
#ifndef ORYX_CONFIG_SITE_KEYS_H_
#define ORYX_CONFIG_SITE_KEYS_H_

#include <cstddef>
#include <string>

namespace oryx {
namespace http_server {

// What a value is. A relative directory is taken from the site root, a
// relative file from the conf directory (kConfFile, kConfFileList), the web
// directory (kWebFile) or the template directory (kTemplateFile).
enum class SiteKeyKind {
  kText,
  kBool,
  kInt,
  kKilobytes,
  kDir,
  kConfFile,
  kList,          // items separated by ";"
  kConfFileList,  // conf files separated by ";"
  kWebFile,
  kTemplateFile,
};

struct SiteKey {
  const char* chinese;  // GBK
  const char* english;
  SiteKeyKind kind;
  const char* default_value;    // null: no default
  const char* english_default;  // null: the same in English
};

// The 71 keys in table order.
const SiteKey* SiteKeys(size_t* count);

// The English names in the order the defaults are written (70 keys; the
// include-files key has no default).
const char* const* SiteDefaultOrder(size_t* count);

// The entry whose Chinese or English name is `key`; null for other keys.
const SiteKey* FindSiteKey(const std::string& key);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_SITE_KEYS_H_
