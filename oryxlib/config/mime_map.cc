/*
 * Fills a site's MIME map from the built-in rows and finds a content type by file name. Lookups
 * lower-case the extension first, so keys holding capitals would never match.
 */
#include "oryxlib/config/mime_map.h"

namespace oryx {
namespace http_server {

void CopyBuiltinMimeTable(VServerConfig* map) {
  size_t count = 0;
  const MimeRow* rows = BuiltinMimeTable(&count);
  auto& values = map->mutable_values();
  for (size_t i = 0; i < count; ++i) values[rows[i].extension] = rows[i].type;
}

std::string MimeExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    // Only ASCII letters change, whatever the process locale; other bytes stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string LookupMimeType(const VServerConfig& map, const std::string& name) {
  const std::string ext = MimeExtensionOf(name);
  if (ext.empty()) return std::string();
  return map.Get(ext);
}

}  // namespace http_server
}  // namespace oryx
