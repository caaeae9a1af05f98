#include "oryxlib/config/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace oryx {

const char kDefaultSharedNamespace[] = "oryx.";

namespace {

constexpr size_t kMaxObjectFileName = 200;
constexpr size_t kMaxObjectName = 1023;
// Attempts to open an object whose file a closing holder removed meanwhile.
constexpr int kOpenAttempts = 16;

// FNV-1a over the bytes of s, in the width of H.
template <typename H>
H Fnv1a(const std::string& s, H basis, H prime) {
  H h = basis;
  for (unsigned char c : s) {
    h ^= c;
    h *= prime;
  }
  return h;
}

uint64_t Fnv1a64(const std::string& s) { return Fnv1a<uint64_t>(s, 1469598103934665603ull, 1099511628211ull); }

uint32_t Fnv1a32(const std::string& s) { return Fnv1a<uint32_t>(s, 2166136261u, 16777619u); }

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The lock record of one byte at start.
struct flock ByteLock(short type, off_t start) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  return fl;
}

// An open-file-description lock on one byte. Returns the fcntl result.
int OfdLock(int fd, short type, off_t start, bool wait) {
  struct flock fl = ByteLock(type, start);
  int r;
  do {
    r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (r < 0 && errno == EINTR);
  return r;
}

bool OwnedByUs(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

bool StillLinked(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Opens (creating) the object's file and takes the holder's read lock on
// byte 0. *alone is set when no other holder had it: the caller may then
// start the contents afresh before the lock is turned into a read lock.
// Returns the descriptor, or -1.
int OpenHeld(const std::string& path, bool* alone) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!OwnedByUs(fd)) {
      close(fd);
      errno = EACCES;
      return -1;
    }
    if (OfdLock(fd, F_WRLCK, 0, false) == 0) {
      *alone = true;
    } else if (errno == EAGAIN || errno == EACCES) {
      *alone = false;
      if (OfdLock(fd, F_RDLCK, 0, true) != 0) {
        close(fd);
        return -1;
      }
    } else {
      close(fd);
      return -1;
    }
    // A closing holder may have removed the file between our open and our
    // lock: start again on the file that is there now.
    if (StillLinked(fd)) return fd;
    close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// Drops a holder's descriptor; removes the file when no other holder is
// left (taking the write lock proves that).
void ReleaseHeld(int fd, const std::string& path) {
  if (OfdLock(fd, F_WRLCK, 0, false) == 0 && StillLinked(fd)) shm_unlink(path.c_str());
  close(fd);
}

}  // namespace

std::string SharedObjectPath(const std::string& name, const std::string& ns) {
  if (name.empty()) return std::string();
  std::string bare = name;
  if (StartsWith(bare, "Global\\")) {
    bare.erase(0, 7);
  } else if (StartsWith(bare, "Local\\")) {
    bare.erase(0, 6);
  }
  const std::string whole = ns + bare;
  std::string out;
  for (unsigned char c : whole) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '.' ||
        c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  if (out.size() > kMaxObjectFileName) {
    char tail[18];
    snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(Fnv1a64(whole)));
    out.resize(kMaxObjectFileName - 17);
    out += tail;
  }
  return "/" + out;
}

SharedObjectState ProbeSharedObject(const std::string& name, const std::string& ns) {
  const std::string path = SharedObjectPath(name, ns);
  if (path.empty()) return SharedObjectState::kAbsent;
  int fd = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES ? SharedObjectState::kAccessDenied : SharedObjectState::kAbsent;
  SharedObjectState state = SharedObjectState::kAbsent;
  if (!OwnedByUs(fd)) {
    state = SharedObjectState::kAccessDenied;
  } else {
    struct flock fl = ByteLock(F_WRLCK, 0);
    if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) state = SharedObjectState::kHeld;
  }
  close(fd);
  return state;
}

VSharedMemory::VSharedMemory() : ns_(kDefaultSharedNamespace) {}

VSharedMemory::VSharedMemory(const std::string& ns) : ns_(ns) {}

VSharedMemory::~VSharedMemory() { Close(); }

bool VSharedMemory::Open() {
  if (open_ || name_.empty() || size_ == 0) return false;
  const std::string path = SharedObjectPath(name_, ns_);
  bool alone = false;
  int fd = OpenHeld(path, &alone);
  if (fd < 0) return false;
  if (alone) {
    // Nobody holds the object: whatever a dead holder left is not the
    // object any more; it starts as zero bytes of our size.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, size_) != 0 || OfdLock(fd, F_RDLCK, 0, false) != 0) {
      ReleaseHeld(fd, path);
      return false;
    }
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(size_)) {
      close(fd);
      return false;
    }
  }
  void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    ReleaseHeld(fd, path);
    return false;
  }
  fd_ = fd;
  view_ = view;
  view_size_ = size_;
  opened_existing_ = !alone;
  open_ = true;
  if (!buffer_) buffer_.reset(new char[size_ + 1]());
  Refresh();
  return true;
}

bool VSharedMemory::Refresh() {
  if (!open_) return false;
  if (!buffer_) buffer_.reset(new char[view_size_ + 1]());
  memcpy(buffer_.get(), view_, view_size_);
  buffer_[view_size_] = '\0';
  return true;
}

bool VSharedMemory::Write(const void* data, uint32_t length) {
  if (!open_ || length == 0 || data == nullptr || length >= view_size_) return false;
  if (!buffer_) buffer_.reset(new char[view_size_ + 1]());
  memset(buffer_.get(), 0, view_size_ + 1);
  memcpy(buffer_.get(), data, length);
  memcpy(view_, buffer_.get(), view_size_);
  return true;
}

bool VSharedMemory::Close() {
  if (!open_) return false;
  FreeBuffer();
  opened_existing_ = false;
  munmap(view_, view_size_);
  view_ = nullptr;
  view_size_ = 0;
  ReleaseHeld(fd_, SharedObjectPath(name_, ns_));
  fd_ = -1;
  open_ = false;
  return true;
}

bool VSharedMemory::Exists() const {
  if (open_) return true;
  if (name_.empty()) return false;
  return ProbeSharedObject(name_, ns_) != SharedObjectState::kAbsent;
}

bool VSharedMemory::LockExclusive() {
  if (!open_) return false;
  return OfdLock(fd_, F_WRLCK, 1, true) == 0;
}

void VSharedMemory::UnlockExclusive() {
  if (open_) OfdLock(fd_, F_UNLCK, 1, false);
}

bool VNamedMutex::Create(const std::string& name, const std::string& ns) {
  if (fd_ >= 0) return false;
  const std::string path = SharedObjectPath(name, ns);
  if (path.empty()) return false;
  bool alone = false;
  int fd = OpenHeld(path, &alone);
  if (fd < 0) return false;
  if (alone && OfdLock(fd, F_RDLCK, 0, false) != 0) {
    ReleaseHeld(fd, path);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void VNamedMutex::Close() {
  if (fd_ < 0) return;
  ReleaseHeld(fd_, path_);
  fd_ = -1;
  path_.clear();
}

std::string SanitizeObjectName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == ' ' || c == ':' || c == '/' || c == '\\' || c == '-' || c == '.') c = '_';
  }
  return out;
}

namespace {

std::string ProjectObjectName(const char* kind, const std::string& project) {
  char hash[10];
  snprintf(hash, sizeof hash, "-%08x", Fnv1a32(project));
  std::string name = std::string("Global\\#ORYX-") + kind + "-" + SanitizeObjectName(project) + hash + "#";
  if (name.size() > kMaxObjectName) return std::string();
  return name;
}

}  // namespace

std::string ProjectBlockName(const std::string& project) { return ProjectObjectName("PROJECT", project); }

std::string ProjectMutexName(const std::string& project) { return ProjectObjectName("MUTEX", project); }

bool EnableGlobalObjectPrivilege() { return true; }

}  // namespace oryx
