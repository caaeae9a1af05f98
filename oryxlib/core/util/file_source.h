// Where a site's files come from. A site reads its configuration, include
// files, templates, validator, mapping models, page-cache settings and
// static files through one FileSource: the plain file system for a site on
// disk, or a site pack laid over the site directory (helper/
// site_pack_source.h), in which a file on disk takes precedence over the
// same name in the pack. Code that reads a site's files asks the site's
// source and never branches on where a file lies.
//
// Paths are engine paths (GBK, "/"-separated, absolute). A file held in
// memory (a pack entry) also hands out a view of its bytes and an entity
// tag; a file on disk has neither.
//
// Thread safety: a source is read-only once made; every call may run on
// any thread.
#ifndef ORYX_CORE_UTIL_FILE_SOURCE_H_
#define ORYX_CORE_UTIL_FILE_SOURCE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oryx {

struct FileFacts {
  bool directory = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since the epoch
  // A file held in memory: its bytes (valid while the source lives) and
  // its entity tag ("\"" + size + "-" + hash + "\""). Null and "" for a
  // file on disk.
  const char* data = nullptr;
  std::string etag;
};

class FileSource {
 public:
  virtual ~FileSource() = default;

  // What stands at `path` (links followed); false when nothing does.
  virtual bool Stat(const std::string& path, FileFacts* out) const = 0;
  // The whole file; false (with *out empty) for a directory, a missing
  // file or one that cannot be read.
  virtual bool Read(const std::string& path, std::string* out) const = 0;
  // The sorted names directly inside `dir`: its directories when
  // `directories`, else the entries that are not directories whose name
  // ends with "." + `extension` (every one for an empty extension; "*" and
  // "?" are wildcards there).
  virtual std::vector<std::string> List(const std::string& dir, bool directories,
                                        const std::string& extension) const = 0;
  // Every file below `dir` at any depth that List would give, relative to
  // `dir`: the directory's own files first, then directory by directory
  // (links to directories are not followed on disk).
  virtual std::vector<std::string> ListAll(const std::string& dir, const std::string& extension) const;

  bool Exists(const std::string& path) const;
  bool IsFile(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  // The whole file, "" when it is missing or cannot be read.
  std::string ReadAll(const std::string& path) const;
  // ReadAll converted to `charset` from the charset the detector finds.
  std::string ReadText(const std::string& path, const std::string& charset) const;
};

// The plain file system.
const FileSource& DiskFiles();
// The same, shared (never freed).
std::shared_ptr<const FileSource> SharedDiskFiles();

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_FILE_SOURCE_H_
