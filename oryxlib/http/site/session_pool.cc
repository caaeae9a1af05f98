/*
 * Keeps the sessions of a site in a cache, with files on disk as a second copy while the pool is
 * persistent. Init must run first: it takes the settings of the top-level site, builds the cache
 * and may preload the files. Load asks the cache and then the file, and puts a session found on
 * disk back into the cache. Save and Remove touch the cache first and the file second. On disk, a
 * file's modification time is the record of the session's age, so expiry, preload and re-caching
 * are worked out from it.
 */
#include "oryxlib/http/site/session_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace http_server {

namespace {

// Log texts (GBK).
const char kLogTag[] = "[Session\xCF\xB5\xCD\xB3] ";  // [Session系统]
const char kInitStart[] = "\xD5\xFD\xD4\xDA\xB3\xF5\xCA\xBC\xBB\xAFSession\xCF\xB5\xCD\xB3";
const char kMemcachedStart[] =
    "\xBF\xAA\xCA\xBC\xB3\xF5\xCA\xBC\xBB\xAFMemcached\xC1\xAC\xBD\xD3\xB3\xD8";
const char kMemcachedNoServers[] =
    "Memcached\xC5\xE4\xD6\xC3\xCF\xEE\xB2\xBB\xD5\xFD\xC8\xB7\xA3\xA1\xB8\xC4\xCE\xAA\xCE\xC4"
    "\xBC\xFE\xC4\xDA\xB4\xE6\xCA\xBDSession\xB9\xDC\xC0\xED";
const char kMemcachedOk[] =
    "\xB3\xF5\xCA\xBC\xBB\xAFMemcached\xC1\xAC\xBD\xD3\xB3\xD8\xB3\xC9\xB9\xA6";
const char kMemcachedFailed[] =
    "\xB3\xF5\xCA\xBC\xBB\xAFMemcached\xC1\xAC\xBD\xD3\xB3\xD8\xCA\xA7\xB0\xDC\xA3\xA1\xB8\xC4"
    "\xCE\xAA\xCE\xC4\xBC\xFE\xC4\xDA\xB4\xE6\xCA\xBDSession\xB9\xDC\xC0\xED";
const char kLocalStore[] =
    "\xB3\xF5\xCA\xBC\xBB\xAF\xC4\xDA\xB4\xE6\xCE\xC4\xBC\xFE\xB4\xE6\xB4\xA2\xCF\xB5\xCD\xB3"
    "\xA3\xBA[\xC4\xDA\xB4\xE6\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7] ";
const char kUnlimited[] = "\xCE\xDE\xCF\xDE\xD6\xC6";  // 无限制
const char kPreload[] =
    "\xBF\xAA\xCA\xBC\xB4\xD3\xB4\xC5\xC5\xCC\xBC\xD3\xD4\xD8\xB1\xBE\xB5\xD8Session\xA3\xBA"
    "[\xC4\xBF\xC2\xBC] ";
const char kMakeDir[] = "\xB4\xB4\xBD\xA8Session\xC4\xBF\xC2\xBC";
const char kMakeDirFailed[] =
    "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8Session\xC4\xBF\xC2\xBC!Session\xCF\xB5\xCD\xB3\xBD\xAB"
    "\xB2\xBB\xC4\xDC\xD7\xF6\xB3\xD6\xBE\xC3\xBB\xAF\xB4\xE6\xB4\xA2";
const char kMakeDirOk[] = "\xB4\xB4\xBD\xA8Session\xC4\xBF\xC2\xBC\xB3\xC9\xB9\xA6";
const char kNoFiles[] =
    "\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xC8\xCE\xBA\xCE\xCE\xB4\xB9\xFD\xC6\xDA\xB5\xC4Session"
    "\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD";
const char kLoadedFiles[] = "\xD7\xDC\xB9\xB2\xBC\xD3\xD4\xD8Session\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE ";
const char kPiece[] = "\xB8\xF6";  // 个
const char kInitDone[] = "Session\xCF\xB5\xCD\xB3\xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB3\xC9";
const char kInitFailed[] = "Session\xCF\xB5\xCD\xB3\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC!";

const char kExtension[] = ".oxsess";

// An id becomes a directory and a file name, so dots and slashes must fail here: with them an id
// such as "../x" could lead out of the session directory. Bytes above 0x7F fail too, as they fall
// in none of the ranges whether char is signed or not.
bool IsFileSafeId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The file's last-write time in seconds since 1970; false when it has none.
bool FileMtime(const std::string& path, int64_t* mtime) {
  struct stat st;
  if (::stat(FsName(path).c_str(), &st) != 0) return false;
  *mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

// A remaining lifetime cut into the cache's 32-bit seconds; at least 1 so
// that a session in its last second is not stored without expiry.
int32_t RemainingSeconds(int64_t seconds) {
  // A file saved exactly one lifetime ago still counts as unexpired and has 0 seconds left, which
  // becomes 1 here.
  if (seconds < 1) return 1;
  if (seconds > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(seconds);
}

// Session files are their owner's alone: whoever reads one takes the
// session over by its id, the file's name.
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

// Gives a directory or regular file (never what a link points to) `mode`
// when it has more.
void Tighten(const std::string& path, bool dir, mode_t mode) {
  const std::string fs = FsName(path);
  struct stat st;
  // lstat looks at the link itself, so a symbolic link fails both type tests and the chmod below,
  // which would follow it, is not reached.
  if (::lstat(fs.c_str(), &st) != 0 || (dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) return;
  // The mask keeps permission, set-id and sticky bits and drops the file type. Any difference is
  // corrected, so 0644 becomes 0600 and a stricter 0400 becomes 0600 as well.
  if ((st.st_mode & 07777) != mode) ::chmod(fs.c_str(), mode);
}

// Removes the temporary files of session writes that a killed run left in
// `sub`: "." + id + ".oxsess.tmp-" + hex digits, regular files only.
void RemoveLeftoverWrites(const std::string& sub) {
  for (const std::string& name : PathGetFileList(sub, "")) {
    const std::string target = AtomicWriteTargetOf(name);
    const size_t ext = sizeof(kExtension) - 1;
    if (target.size() <= ext || target.compare(target.size() - ext, ext, kExtension) != 0) continue;
    if (!IsFileSafeId(target.substr(0, target.size() - ext))) continue;
    const std::string fs = FsName(sub + "/" + name);
    struct stat st;
    if (::lstat(fs.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(fs.c_str());
  }
}

// Climbs at most 64 levels, so a loop among the parent links ends the walk instead of hanging
// Init.
VHTTPServerConfig* TopSite(VHTTPServerConfig* site) {
  VHTTPServerConfig* top = site;
  // A mounted module's parent link leads up the tree; a top-level site is
  // its own parent (or has none yet).
  for (int guard = 0; top->is_module() && top->parent() != nullptr && top->parent() != top && guard < 64;
       ++guard) {
    top = top->parent();
  }
  return top;
}

}  // namespace

bool IsSessionIdForm(const std::string& id) {
  // 32 hexadecimal digits plus 4 dashes make 36. The groups of 8, 4, 4, 4 and 12 put the dashes at
  // indexes 8, 13, 18 and 23.
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (id[i] != '-') return false;
    } else if (!IsHex(id[i])) {
      return false;
    }
  }
  return true;
}

HTTPSessionPoolV2::HTTPSessionPoolV2(const HTTPSessionPoolV2& other)
    : IHTTPSessionPool(other),
      owner_(other.owner_),
      persistent_(other.persistent_),
      directory_(other.directory_),
      key_prefix_(other.key_prefix_),
      lifetime_(other.lifetime_),
      cache_(),
      clock_(other.clock_) {}

void HTTPSessionPoolV2::Log(const std::string& text) {
  if (owner_ != nullptr) owner_->WriteInfo(kLogTag + text);
}

bool HTTPSessionPoolV2::Init(VHTTPServerConfig* site) {
  if (site == nullptr) return false;
  owner_ = TopSite(site);
  const VHTTPServerSettings& s = owner_->typed();
  const std::string servers = s.memcached_servers;
  int32_t kind = s.session_storage_type;
  if (kind != 0 && kind != 1) kind = 0;
  directory_ = PathJoin(s.temp_dir, "sessions");
  key_prefix_ = s.session_name + "::";
  lifetime_ = s.session_time;
  Log(kInitStart);

  bool created = false;
  if (kind == 1) {
    Log(kMemcachedStart);
    if (servers.empty()) {
      Log(kMemcachedNoServers);
    } else if (cache_.CreateMemcached(servers, nullptr, 0, 0, 0, false)) {
      persistent_ = false;
      Log(kMemcachedOk);
      created = true;
    } else {
      Log(kMemcachedFailed);
    }
  }
  // Reached for storage type 0 and also after memcached could not be set up, so a failed cluster
  // can still leave the site with sessions in memory.
  if (!created) {
    const int32_t limit = s.session_memory_max_size < 0 ? 0 : s.session_memory_max_size;
    Log(kLocalStore + (limit == 0 ? std::string(kUnlimited) : FormatInt(limit) + " MB"));
    // The lambda holds the clock pointer, not the pool, so a later set_clock does not change the
    // cache already made.
    const Clock* clock = clock_;
    auto cache_clock = [clock]() { return clock->NowSeconds(); };
    if (limit == 0) {
      if (cache_.CreateLocal(1, 0, cache_clock)) {
        created = true;
        persistent_ = true;
        Log(kPreload + directory_);
        if (!PathIsDir(directory_)) {
          ::mkdir(FsName(directory_).c_str(), kDirMode);
          Log(kMakeDir);
          Log(PathIsDir(directory_) ? kMakeDirOk : kMakeDirFailed);
        } else {
          const int n = LoadSessionFiles();
          Log(n == 0 ? std::string(kNoFiles) : kLoadedFiles + FormatInt(n) + kPiece);
        }
      }
    } else {
      // 64-bit product, clamped to the cache's 32-bit byte limit.
      const uint64_t bytes = static_cast<uint64_t>(limit) * 1048576u;
      // Example: 4095 MB gives 4293918720 bytes and fits; 4096 MB gives 4294967296, one more than
      // 32 bits hold, and is cut to 4294967295.
      const uint32_t capped = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
      created = cache_.CreateLocal(0, capped, cache_clock);
    }
  }
  Log(created ? kInitDone : kInitFailed);
  return created;
}

bool HTTPSessionPoolV2::Load(const std::string& id, VMap* map) {
  if (map == nullptr) return false;
  const int64_t now = Now();
  const std::string key = CacheKey(id);
  std::string bytes;
  if (cache_.Get(key.c_str(), &bytes)) return map->FromBinaryString(bytes);
  if (persistent_) {
    int64_t save_time = 0;
    if (LoadFromFile(id, map, &save_time)) {
      // Caches the session for what is left of its life, not for a full lifetime: with a lifetime
      // of 1440 and a file saved 1000 seconds ago it gets 440 seconds. A full lifetime would
      // extend the session on each reload from disk.
      cache_.SetText(key.c_str(), map->ToBinaryString(),
                     RemainingSeconds(static_cast<int64_t>(lifetime_) + save_time - now));
      return true;
    }
    // Removes whatever a failed read of the file may have put into the map, so an unknown id
    // leaves it empty.
    map->Clear();
  }
  return false;
}

// Nothing is written to disk, so an issued id that was never saved cannot be found again once the
// cache is replaced.
bool HTTPSessionPoolV2::Issue(const std::string& id) {
  VMap empty;
  return cache_.SetText(CacheKey(id).c_str(), empty.ToBinaryString(), lifetime_);
}

bool HTTPSessionPoolV2::Save(const std::string& id, const VMap& map) {
  const std::string bytes = map.ToBinaryString();
  // The cache decides: when it refuses the value, the file is left as it was, and an older version
  // stays on disk.
  if (!cache_.SetText(CacheKey(id).c_str(), bytes, lifetime_)) return false;
  if (persistent_) {
    const std::string path = SessionFilePath(id, true);
    if (!path.empty()) WritePrivateFile(path, bytes);
  }
  return true;
}

bool HTTPSessionPoolV2::Remove(const std::string& id) {
  // Only the cache's answer is returned. The file goes in either case, since Load would otherwise
  // bring the session back from disk.
  const bool result = cache_.Delete(CacheKey(id).c_str());
  if (persistent_) {
    const std::string path = SessionFilePath(id, false);
    if (!path.empty()) ::unlink(FsName(path).c_str());
  }
  return result;
}

std::string HTTPSessionPoolV2::SessionFilePath(const std::string& id, bool create) {
  if (!IsFileSafeId(id) || directory_.empty()) return std::string();
  // Example: the id "3f2a-9" goes to the subdirectory "3f" as "3f2a-9.oxsess". A one-character id
  // is its own subdirectory name.
  const std::string sub = directory_ + "/" + id.substr(0, 2);
  if (create && !PathIsDir(sub)) ::mkdir(FsName(sub).c_str(), kDirMode);
  return sub + "/" + id + kExtension;
}

bool HTTPSessionPoolV2::LoadFromFile(const std::string& id, VMap* map, int64_t* save_time) {
  const std::string path = SessionFilePath(id, false);
  if (path.empty()) return false;
  return ReadSessionFile(path, map, save_time, 0);
}

bool HTTPSessionPoolV2::ReadSessionFile(const std::string& path, VMap* map, int64_t* save_time,
                                        int64_t now) {
  int64_t mtime = 0;
  if (!PathIsFile(path) || !FileMtime(path, &mtime)) return false;
  if (now == 0) now = Now();
  // Strictly less, so with a lifetime of 1440 a file written at second 1000 is valid up to 2440
  // and is deleted when read at 2441. The sum is made in 64 bits.
  if (mtime + static_cast<int64_t>(lifetime_) < now) {
    ::unlink(FsName(path).c_str());
    return false;
  }
  *save_time = mtime;
  std::string content;
  if (!ReadFile(path, &content).ok()) return false;
  return map->FromBinaryString(content);
}

int HTTPSessionPoolV2::LoadSessionFiles() {
  int count = 0;
  const int64_t now = Now();
  VMap scratch;
  Tighten(directory_, true, kDirMode);
  for (const std::string& entry : PathGetDirList(directory_)) {
    const std::string sub = directory_ + "/" + entry;
    const int before = count;
    Tighten(sub, true, kDirMode);
    RemoveLeftoverWrites(sub);
    for (const std::string& file : PathGetFileList(sub, "oxsess")) {
      Tighten(sub + "/" + file, false, kFileMode);
      int64_t mtime = 0;
      if (!ReadSessionFile(sub + "/" + file, &scratch, &mtime, now)) continue;
      const std::string id = file.substr(0, file.size() - (sizeof(kExtension) - 1));
      if (cache_.SetText(CacheKey(id).c_str(), scratch.ToBinaryString(),
                         RemainingSeconds(static_cast<int64_t>(lifetime_) + mtime - now))) {
        ++count;
      }
    }
    // An unchanged count means that no file of this subdirectory reached the cache, be it empty or
    // its files expired, malformed or refused.
    if (count == before) PathRemoveDir(sub);
  }
  scratch.Clear();
  return count;
}

}  // namespace http_server
}  // namespace oryx
