/*
 * Loads the core with dlopen from bytes or a path and looks up its exports. Bytes go to a memfd
 * or, if none can be made, to a short-lived private file; both ways end in Open, which sets the
 * held state only on success. A failed step leaves its reason in error_.
 */
#include "binding/core_library_holder.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace oryx::binding {
namespace {

// RTLD_NOW makes an unresolved function fail the load here, not a later call.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    // A signal before any byte was written is no failure; a short write continues from where it
    // stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string DlError() {
  const char* e = dlerror();
  return e ? e : "the dynamic loader refused the library";
}

}  // namespace

CoreLibraryHolder::~CoreLibraryHolder() {
  // Nothing is released: the core stays loaded until the process ends.
}

bool CoreLibraryHolder::Open(const std::string& path, Mode mode) {
  handle_ = dlopen(path.c_str(), kLoadFlags);
  if (handle_ == nullptr) {
    error_ = DlError();
    return false;
  }
  mode_ = mode;
  loaded_ = true;
  path_ = path;
  return true;
}

bool CoreLibraryHolder::WriteToPrivateDirectory(const std::string& file_name, const void* data, size_t size) {
  const char* tmp = getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so dir afterwards names the real directory.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/oryx-core-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {  // a new directory, mode 0700
    error_ = ErrnoText("cannot make a private directory");
    return false;
  }
  const std::string file = dir + "/" + file_name;
  // O_EXCL makes an existing name an error, so what gets loaded is the file written here.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = false;
  if (fd < 0) {
    error_ = ErrnoText("cannot create the core file");
  } else {
    ok = WriteAll(fd, data, size);
    if (!ok) error_ = ErrnoText("cannot write the core file");
    if (close(fd) != 0 && ok) {
      ok = false;
      error_ = ErrnoText("cannot write the core file");
    }
    if (ok) ok = Open(file, kFromBytes);
    // The mapping outlives the name, so the file can go once dlopen returns; rmdir needs the
    // directory empty.
    unlink(file.c_str());
  }
  rmdir(dir.c_str());
  return ok;
}

bool CoreLibraryHolder::LoadFromBytes(const std::string& file_name, const void* data, size_t size) {
  // The held library is let go before the new image is checked, so even an empty image leaves
  // nothing held.
  if (loaded_ && !Unload()) return false;
  if (size == 0) {
    error_ = "the core image is empty";
    return false;
  }
  // Only a failed memfd_create leads to the directory; later failures are returned as they are.
  const int fd = use_memfd_ ? memfd_create(file_name.c_str(), MFD_CLOEXEC) : -1;
  if (fd < 0) return WriteToPrivateDirectory(file_name, data, size);
  if (!WriteAll(fd, data, size)) {
    error_ = ErrnoText("cannot write the core image");
    close(fd);
    return false;
  }
  if (!Open("/proc/self/fd/" + std::to_string(fd), kFromBytes)) {
    close(fd);
    return false;
  }
  memfd_ = fd;
  return true;
}

bool CoreLibraryHolder::LoadFromPath(const std::string& path) {
  if (loaded_ && !Unload()) return false;
  return Open(path, kFromPath);
}

bool CoreLibraryHolder::Unload() {
  if (!loaded_) return false;
  if (dlclose(handle_) != 0) {
    error_ = DlError();
    return false;  // the holder stays as it was
  }
  if (memfd_ >= 0) close(memfd_);
  memfd_ = -1;
  handle_ = nullptr;
  path_.clear();
  mode_ = kNothing;
  loaded_ = false;
  return true;
}

void* CoreLibraryHolder::GetProcAddress(const char* name) const {
  return loaded_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace oryx::binding
