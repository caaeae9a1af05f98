// A site pack laid over a site directory, as the site's file source: a
// path below the directory is looked up on disk first, then among the
// pack's entries, so a file written there (a released one, a log, an
// upload) takes precedence over the same name in the pack. Directories
// of the pack are the parents of its entries and its released
// directories.
//
// The pack is a read-only mapping of the pack file (or one copy of the
// bytes given), and an entry is a view into it: loading touches the
// entries' headers only. Entries take the pack file's modification time
// (the load time for bytes) and an entity tag from their size and a
// 64-bit FNV-1a hash of their bytes, worked out when first asked.
//
// Release writes what the pack releases: each missing released directory
// is made and each missing released file is written (through a temporary
// name and a rename); what exists is left as it is. UnpackSite writes
// every entry. Neither writes anything when an entry would pass through a
// symbolic link or a file below the target.
//
// Thread safety: read-only once made; Stat, Read and List may run on any
// thread.
#ifndef ORYX_HELPER_SITE_PACK_SOURCE_H_
#define ORYX_HELPER_SITE_PACK_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "oryxlib/core/util/file_source.h"
#include "oryxlib/helper/site_pack.h"

namespace oryx {

class SitePackSource : public FileSource {
 public:
  // Maps the pack file read-only and parses it. Null, with the reason in
  // *error, when it cannot be opened or does not parse.
  static std::shared_ptr<SitePackSource> OpenFile(const std::string& pack_path, const std::string& site_dir,
                                                  std::string* error);
  // The same over the bytes given (kept as the one copy); entries take
  // `mtime` as their time.
  static std::shared_ptr<SitePackSource> FromBytes(std::string bytes, const std::string& site_dir, int64_t mtime,
                                                   std::string* error);
  ~SitePackSource() override;

  // Makes the missing released directories and writes the missing
  // released files into the site directory. False, with the reason, when
  // one cannot be made or written (or would pass through a link).
  bool Release(std::string* error) const;

  bool Stat(const std::string& path, FileFacts* out) const override;
  bool Read(const std::string& path, std::string* out) const override;
  std::vector<std::string> List(const std::string& dir, bool directories,
                                const std::string& extension) const override;
  std::vector<std::string> ListAll(const std::string& dir, const std::string& extension) const override;

  const std::string& site_dir() const { return root_; }
  size_t entry_count() const { return spans_.size(); }

 private:
  SitePackSource() = default;
  bool Index(const std::string& site_dir, std::string* error);
  // The path relative to the site directory ("" for the directory
  // itself); false for a path outside it.
  bool Relative(const std::string& path, std::string* rel) const;
  std::string EntityTag(size_t index) const;

  const char* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // munmap'd at destruction
  std::string bytes_;        // or the bytes given
  int64_t mtime_ = 0;
  std::string root_;         // formatted, no trailing "/"
  std::vector<SitePackSpan> spans_;
  std::unordered_map<std::string, size_t> files_;           // relative path -> span
  std::map<std::string, std::set<std::string>> dir_files_;  // directory -> file names
  std::map<std::string, std::set<std::string>> dir_dirs_;   // directory -> directory names
  mutable std::unique_ptr<std::atomic<uint64_t>[]> hashes_;  // 0: not worked out yet
};

// Writes every entry of the pack at `data` below `target` (made when
// missing): directories made, files written whole through a temporary
// name and a rename. Nothing is written when the pack does not parse or
// an entry would pass through a link or a file; the reason goes to *error.
bool UnpackSite(const char* data, size_t size, const std::string& target, std::string* error);

}  // namespace oryx

#endif  // ORYX_HELPER_SITE_PACK_SOURCE_H_
