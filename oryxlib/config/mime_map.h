// A site's MIME map: a plain VServerConfig whose values map file
// extensions (lower-case, without the dot) to content types. A site fills
// it from the built-in table and then reads its MIME file over it with the
// store's own line format ("json: text/x-json"); file lines replace or add
// entries, and nothing is ever removed.
//
// Thread safety: the built-in table is immutable; a map is read by many
// threads only after it was filled.
#ifndef ORYX_CONFIG_MIME_MAP_H_
#define ORYX_CONFIG_MIME_MAP_H_

#include <cstddef>
#include <string>

#include "oryxlib/config/config_store.h"

namespace oryx {
namespace http_server {

// One row of the built-in table: extension without its dot, content type.
struct MimeRow {
  const char* extension;
  const char* type;
};

// The built-in table (984 rows, in table order; an extension that occurs
// twice is meant to end with its later row). Static storage; *count gets
// the number of rows.
const MimeRow* BuiltinMimeTable(size_t* count);

// Writes every built-in row, in order, straight into the map's values:
// later rows replace earlier ones, and no row enters the key order, so the
// map's ToString lists only what a MIME file added.
void CopyBuiltinMimeTable(VServerConfig* map);

// The lookup extension of a file name or a dotted extension: the text
// after its last '.', ASCII-lower-cased; "" for a name without a '.'.
std::string MimeExtensionOf(const std::string& name);

// The content type for the extension of `name` ("X.DOCX", ".png"), or ""
// when the name has no '.' or the map has no entry for the extension.
std::string LookupMimeType(const VServerConfig& map, const std::string& name);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_MIME_MAP_H_
