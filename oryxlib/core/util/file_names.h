// The file-name boundary: engine paths are GBK byte strings, the file
// system's names are UTF-8. Every engine call that touches the file system
// hands its path through FsName first, and every name it reads back from
// the file system (a directory listing, a link target, the program path)
// through FromFsName. A file created on disk as UTF-8 "配置.conf" is thus
// found from its GBK name D6 C3 C5 E4 2E 63 6F 6E 66.
//
// GBK is read and written as GB18030 (the same bytes for every GBK
// character), so a name with characters outside GBK survives a round trip.
// A name that does not convert (bytes that are not GB18030 on the way in,
// not UTF-8 on the way out) is passed through as it is, so no file becomes
// unreachable; ASCII names are never touched.
//
// Thread safety: pure functions; any thread.
#ifndef ORYX_CORE_UTIL_FILE_NAMES_H_
#define ORYX_CORE_UTIL_FILE_NAMES_H_

#include <string>

namespace oryx {

// The bytes to give the kernel for the engine path `gbk_path`.
std::string FsName(const std::string& gbk_path);

// The engine's (GBK) form of a name or path read from the file system.
std::string FromFsName(const std::string& fs_name);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_FILE_NAMES_H_
