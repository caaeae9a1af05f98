/*
 * Answers questions about files through one interface, with the disk as an implementation. The
 * base class builds its helpers on Stat, Read and List, so a source has to supply these three and
 * may replace ListAll. The disk source hands engine paths on to the path and file helpers and
 * converts a path itself just for its own stat call.
 */
#include "oryxlib/core/util/file_source.h"

#include <sys/stat.h>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace {

class DiskFileSource : public FileSource {
 public:
  bool Stat(const std::string& path, FileFacts* out) const override {
    struct stat st;
    // On failure *out stays as it was; on success it is reset first, so data and etag from an
    // earlier use are cleared.
    if (path.empty() || ::stat(FsName(path).c_str(), &st) != 0) return false;
    *out = FileFacts();
    out->directory = S_ISDIR(st.st_mode);
    out->size = static_cast<uint64_t>(st.st_size);
    out->mtime = static_cast<int64_t>(st.st_mtime);
    return true;
  }
  bool Read(const std::string& path, std::string* out) const override { return ReadFile(path, out).ok(); }
  std::vector<std::string> List(const std::string& dir, bool directories,
                                const std::string& extension) const override {
    return directories ? PathGetDirList(dir) : PathGetFileList(dir, extension);
  }
  std::vector<std::string> ListAll(const std::string& dir, const std::string& extension) const override {
    return PathGetAllFiles(dir, extension);
  }
};

}  // namespace

std::vector<std::string> FileSource::ListAll(const std::string& dir, const std::string& extension) const {
  std::vector<std::string> out = List(dir, false, extension);
  for (const std::string& sub : List(dir, true, "")) {
    // The prefix is added as the recursion returns: "c.txt" in "b" below `dir` becomes "b/c.txt".
    for (const std::string& name : ListAll(PathJoin(dir, sub), extension)) out.push_back(sub + "/" + name);
  }
  return out;
}

bool FileSource::Exists(const std::string& path) const {
  FileFacts f;
  return Stat(path, &f);
}

bool FileSource::IsFile(const std::string& path) const {
  FileFacts f;
  // A missing path is neither a file nor a directory, so a false result does not imply the other
  // kind.
  return Stat(path, &f) && !f.directory;
}

bool FileSource::IsDirectory(const std::string& path) const {
  FileFacts f;
  return Stat(path, &f) && f.directory;
}

std::string FileSource::ReadAll(const std::string& path) const {
  std::string bytes;
  // The result can be ignored because Read leaves the string empty on failure; a missing file thus
  // looks like an empty one.
  Read(path, &bytes);
  return bytes;
}

std::string FileSource::ReadText(const std::string& path, const std::string& charset) const {
  return ConvertToCharset(ReadAll(path), charset);
}

const FileSource& DiskFiles() {
  static const DiskFileSource disk;
  return disk;
}

std::shared_ptr<const FileSource> SharedDiskFiles() {
  // The object has static storage, so the deleter must do nothing.
  static const std::shared_ptr<const FileSource> shared(&DiskFiles(), [](const FileSource*) {});
  return shared;
}

}  // namespace oryx
