// The "key: value" text format of configuration and record-definition
// files. It knows no site: the configuration store and the map family's
// record reader both read it.
//
// One entry per line (LF or CR LF line ends; a file in any charset the
// detector recognises is converted to GBK first):
//   - empty lines and lines whose first character is '#' are skipped;
//   - the separator is the first ASCII ':' of the line, or, when the line
//     has none, the first full-width colon (GBK A3 BA);
//   - key and value are trimmed of spaces and tabs; a line with an empty
//     key, an empty value, no separator, or a key that begins with '#' is
//     skipped; the value keeps any further colons ("d: D:\x:80").
//
// Thread safety: pure functions; any thread.
#ifndef ORYX_CORE_UTIL_KEY_VALUE_FILE_H_
#define ORYX_CORE_UTIL_KEY_VALUE_FILE_H_

#include <string>

#include "oryxlib/core/util/file_source.h"

#include "oryxlib/core/util/url_codec.h"

namespace oryx {

// The entries of a GBK text in line order (a key may come more than once).
StringPairs ParseKeyValueLines(const std::string& text);

// Reads the file at `path` and parses it. False, with `*entries`
// untouched, when the path does not exist or cannot be read as a file (a
// directory, no permission).
bool ReadKeyValueFile(const std::string& path, StringPairs* entries);
// The same from `files`.
bool ReadKeyValueFile(const FileSource& files, const std::string& path, StringPairs* entries);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_KEY_VALUE_FILE_H_
