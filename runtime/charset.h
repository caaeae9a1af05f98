// Text conversion between the engine's GBK and the UTF-8 of command lines,
// file names and terminals (glibc iconv; GBK through GB18030, so every
// character survives). A byte that does not convert becomes "?"; the rest
// of the text is converted.
#ifndef ORYX_RUNTIME_CHARSET_H_
#define ORYX_RUNTIME_CHARSET_H_

#include <string>

namespace oryx::rt {

std::string ToGbk(const std::string& utf8);
std::string ToUtf8(const std::string& gbk);

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_CHARSET_H_
