// GBK bytes of a UTF-8 literal, so that the tests can be written in
// readable Chinese.
#ifndef ORYX_TESTS_MAPPING_GBK_H_
#define ORYX_TESTS_MAPPING_GBK_H_

#include <string>

#include "oryxlib/core/util/charset.h"

namespace oryx::test {

inline std::string G(const std::string& utf8) { return ConvertEncoding(utf8, "UTF-8", "GBK"); }

}  // namespace oryx::test

#endif  // ORYX_TESTS_MAPPING_GBK_H_
