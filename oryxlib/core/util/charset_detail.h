// Internal: the iconv conversion loop shared by the charset functions and
// the file-name boundary. Not for use outside oryxlib/core/util.
#ifndef ORYX_CORE_UTIL_CHARSET_DETAIL_H_
#define ORYX_CORE_UTIL_CHARSET_DETAIL_H_

#include <string>
#include <string_view>

namespace oryx {
namespace detail {

// How IconvConvert treats a character that cannot be converted.
enum class OnBadChar {
  kReplace,  // replace that one character with "?" in the target charset
  kFail,     // stop and report failure
};

// Converts `in` from the glibc charset `from` to the glibc charset `to`
// into *out (replaced, not appended). The output grows as needed.
// Returns false when glibc cannot open the converter, or, with kFail, when
// a character cannot be converted; *out is then unspecified.
bool IconvConvert(const char* to, const char* from, std::string_view in,
                  OnBadChar mode, std::string* out);

// The glibc name for a charset name the engine accepts (the 124 table
// names and six aliases, any letter case), or nullptr for any other name.
// "GBK" and "CP936" give "GB18030", so characters outside GBK survive and
// GBK bytes are read the same.
const char* GlibcCharsetName(std::string_view name);

}  // namespace detail
}  // namespace oryx

#endif  // ORYX_CORE_UTIL_CHARSET_DETAIL_H_
