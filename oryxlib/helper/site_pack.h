// The site pack: every file a site needs in one byte string, written by the
// packer tool (through the PackSite command) and read back by a site that
// loads its pack.
//
// Format, little-endian throughout:
//   "OXSITE"            6 bytes, the magic
//   uint16 version      1
//   uint32 count        number of entries
//   count entries, each:
//     uint32 length, then the entry's path: GBK, relative to the site root,
//                   "/"-separated, no leading "/", no "." or ".." segment
//     uint8 flags   0: a file served from the pack; kPackReleasedFile:
//                   written to disk when the site loads its pack and it is
//                   missing there; kPackReleasedDirectory: a directory
//                   created then (no bytes)
//     uint64 size, then the file's bytes
//
// What a pack holds: the regular files below the root, less the site's
// temporary, log and module directories, less what the pack settings
// ("www-pack.conf" in the configuration directory) exclude: a path is left
// out when it, or a directory above it, is an excluded directory or file, or
// its own last segment's extension (lower-cased) is an excluded one.
// Symbolic links are never followed or taken, in entries and released
// paths alike. A name the pack cannot hold (see IsSafeRelativePath) fails
// the pack with an error naming it. The pack file "网站.oxpack" at the root is never packed.
//
// Pure functions over the file system; safe on any thread.
#ifndef ORYX_HELPER_SITE_PACK_H_
#define ORYX_HELPER_SITE_PACK_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace oryx {

enum SitePackFlags : uint8_t {
  kPackReleasedFile = 1,
  kPackReleasedDirectory = 2,
};

inline constexpr uint16_t kSitePackVersion = 1;

// The pack settings as sets of relative paths (GBK) and lower-case
// extensions without ".".
struct PackSettings {
  std::set<std::string> excluded_dirs;
  std::set<std::string> excluded_files;
  std::set<std::string> excluded_exts;
  std::set<std::string> released_files;
  std::set<std::string> released_dirs;
};

// Reads "www-pack.conf" (UTF-8 or GBK JSON: excludes.dirs, excludes.files,
// excludes.exts, releases.dirs, releases.files, arrays of texts). False,
// with empty sets, for a missing file or one that is not a JSON object.
bool ReadPackSettings(const std::string& path, PackSettings* out);

// Whether `rel` (a relative path) is left out by the settings.
bool PackExcludes(const PackSettings& s, const std::string& rel);

// True when `rel` is a relative path of the safe form, read as GBK
// characters (a two-byte character is one unit, so its trail byte may be
// 0x5C or 0x7C): not empty, no leading "/", no empty, "." or ".." segment,
// no "\\", no NUL, control byte or DEL, no lead byte without its trail.
// The one check of the pack writer, the reader and the loading commands.
bool IsSafeRelativePath(const std::string& rel);

struct SitePackInput {
  std::string root;                     // the site root (GBK)
  std::vector<std::string> skip_dirs;   // absolute directories never packed
  PackSettings settings;
};

// Builds the pack. False (with the reason in *error) when the root cannot
// be listed, a file cannot be read or a name is not of the safe form.
bool BuildSitePack(const SitePackInput& in, std::string* pack, std::string* error);

struct SitePackEntry {
  std::string path;
  uint8_t flags = 0;
  std::string bytes;
};

// Reads a pack back; false for anything that is not a whole pack of this
// version (see ParseSitePack).
bool ReadSitePack(const std::string& pack, std::vector<SitePackEntry>* out);

// An entry of a parsed pack: where its bytes lie in the pack.
struct SitePackSpan {
  std::string path;
  uint8_t flags = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Parses the structure of `size` bytes at `data` without copying any
// entry's bytes. False, with the reason in *error (the entry named by its
// number from 1), for a bad magic or version, a count or length that runs
// past the end, an unknown flag, a directory with bytes, an unsafe or
// duplicate path, and bytes after the last entry.
bool ParseSitePack(const char* data, size_t size, std::vector<SitePackSpan>* out, std::string* error);

}  // namespace oryx

#endif  // ORYX_HELPER_SITE_PACK_H_
