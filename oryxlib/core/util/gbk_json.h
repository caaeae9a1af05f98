// JSON texts holding GBK characters, for byte-oriented JSON libraries.
//
// A GBK character may end in 0x5C, the JSON escape byte (誠 is D5 5C).
// A byte-oriented writer doubles that byte, which a GBK reader then takes
// for the character and an escape of what follows; a byte-oriented reader
// takes the raw byte for an escape. These two functions bridge both ways
// inside strings of the JSON text; the text outside strings is ASCII.
#ifndef ORYXLIB_CORE_UTIL_GBK_JSON_H_
#define ORYXLIB_CORE_UTIL_GBK_JSON_H_

#include <string>

namespace oryx {

// Writer output made a valid GBK text: a GBK character whose trail byte
// the writer escaped gets its single 0x5C back.
std::string RawGbkBackslashes(const std::string& json);

// A GBK JSON text made readable byte by byte: a GBK character ending in
// 0x5C gets that byte escaped.
std::string EscapeGbkBackslashes(const std::string& json);

}  // namespace oryx

#endif  // ORYXLIB_CORE_UTIL_GBK_JSON_H_
