/*
 * Converts paths between GB18030 and UTF-8, both ways through one helper.
 */
#include "oryxlib/core/util/file_names.h"

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/charset_detail.h"

namespace oryx {
namespace {

std::string Convert(const char* to, const char* from, const std::string& name) {
  if (!HasHighBitByte(name.data(), name.size())) return name;
  std::string out;
  // Uses kFail because a "?" in the result would name a different file; a partly filled out is
  // discarded.
  if (!detail::IconvConvert(to, from, name, detail::OnBadChar::kFail, &out))
    return name;
  return out;
}

}  // namespace

std::string FsName(const std::string& gbk_path) {
  return Convert("UTF-8", "GB18030", gbk_path);
}

std::string FromFsName(const std::string& fs_name) {
  return Convert("GB18030", "UTF-8", fs_name);
}

}  // namespace oryx
