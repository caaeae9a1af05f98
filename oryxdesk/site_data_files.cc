#include "oryxdesk/site_data_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "oryxdesk/desk_texts.h"
#include "oryxlib/config/site_keys.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace desk {
namespace {

const char kChineseMappingFolder[] = "\xB6\xD4\xCF\xF3\xD3\xB3\xC9\xE4";  // 对象映射
const char kEnglishMappingFolder[] = "object_mapping";

// A model file name the page may give: no path separator, no zero
// character, no "..". Checked on the page's UTF-8 text, where "/" and "\"
// are never part of another character.
bool IsPlainName(const std::string& utf8) {
  return utf8.find_first_of(std::string("/\\\0", 3)) == std::string::npos && utf8.find("..") == std::string::npos;
}

struct NewModelFile {
  std::string file_name;  // GBK, "<name>.conf"
  std::string content;    // GBK
};

// A hidden directory inside `folder` (made with mkdtemp, so never one that
// was there) that takes the new files until they are all written; removed
// with what it holds on destruction.
class StagingDir {
 public:
  explicit StagingDir(const std::string& folder) {
    std::string pattern = FsName(folder) + "/.oryxdesk-XXXXXX";
    if (::mkdtemp(&pattern[0]) != nullptr) {
      fs_path_ = pattern;
      path_ = PathJoin(folder, pattern.substr(pattern.rfind('/') + 1));
    }
  }
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  ~StagingDir() {
    if (fs_path_.empty()) return;
    for (const std::string& name : written_) ::unlink(FsName(PathJoin(path_, name)).c_str());
    ::rmdir(fs_path_.c_str());
  }

  bool ok() const { return !fs_path_.empty(); }
  bool Write(const NewModelFile& file) {
    written_.insert(file.file_name);
    return WriteStringFile(PathJoin(path_, file.file_name), file.content);
  }
  // Renames the staged file into `folder`; afterwards it is no longer
  // the staging directory's to remove.
  bool MoveInto(const std::string& folder, const std::string& file_name) {
    const bool moved = ::rename(FsName(PathJoin(path_, file_name)).c_str(),
                                FsName(PathJoin(folder, file_name)).c_str()) == 0;
    if (moved) written_.erase(file_name);
    return moved;
  }

 private:
  std::string fs_path_;
  std::string path_;
  std::set<std::string> written_;
};

// True when nothing but a file (or a link) stands where the new file goes.
bool PlaceIsFree(const std::string& path) {
  struct stat st;
  return ::lstat(FsName(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

std::string CacheSettingsFileName(const std::string& language_gbk) {
  const http_server::SiteKey* key = http_server::FindSiteKey("cache-config-file");
  return IsEnglish(language_gbk) ? key->english_default : key->default_value;
}

std::string MappingFolderName(const std::string& language_gbk) {
  return IsEnglish(language_gbk) ? kEnglishMappingFolder : kChineseMappingFolder;
}

ScriptValue GetCacheConfig(const std::string& directory, const std::string& language_gbk) {
  return AnsiText(ReadTextFileAs(PathJoin(directory, CacheSettingsFileName(language_gbk)), "GBK"));
}

bool SaveCacheSetting(const DeskPage& page, const std::string& text_gbk) {
  if (page.site_root.empty()) return false;
  return WriteStringFile(PathJoin(page.site_root, CacheSettingsFileName(page.site_language)), text_gbk);
}

bool SaveMappingFiles(const DeskPage& page, const ScriptValue& request) {
  if (page.site_root.empty()) return false;
  std::vector<NewModelFile> files;
  const ScriptValue& list = request.Get("files");
  if (list.IsArray()) {
    for (const ScriptValue& item : list.Items()) {
      const std::string name = item.Get("name").ToText();
      if (!IsPlainName(name)) return false;
      files.push_back(NewModelFile{WideToAnsi(name) + ".conf", ValueToAnsi(item.Get("lines"))});
    }
  }
  const std::string folder = PathJoin(page.site_root, MappingFolderName(page.site_language));
  for (const NewModelFile& f : files) {
    if (!PlaceIsFree(PathJoin(folder, f.file_name))) return false;
  }
  bool made_folder = false;
  if (!PathIsDirectory(folder)) {
    if (::mkdir(FsName(folder).c_str(), 0777) != 0) return false;
    made_folder = true;
  }

  // Every new file is written aside first; the folder changes only when
  // all of them were.
  std::set<std::string> keep;
  bool written = false;
  bool moved = true;
  {
    StagingDir staging(folder);
    written = staging.ok();
    for (size_t i = 0; written && i < files.size(); ++i) written = staging.Write(files[i]);
    for (size_t i = 0; written && i < files.size(); ++i) {
      if (keep.insert(files[i].file_name).second) moved = staging.MoveInto(folder, files[i].file_name) && moved;
    }
  }
  if (!written) {
    if (made_folder) ::rmdir(FsName(folder).c_str());
    return false;
  }
  for (const std::string& name : PathGetFileList(folder, std::string())) {
    if (keep.count(name) == 0) ::unlink(FsName(PathJoin(folder, name)).c_str());
  }
  return moved;
}

}  // namespace desk
}  // namespace oryx
