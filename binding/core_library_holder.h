// The core library that a binding loaded: from an image in memory (written
// to an anonymous memfd file, or, where memfd is unavailable, to a file in a
// new private directory that is removed once loaded) or from a path.
//
// Life: construct (nothing held) -> LoadFromBytes or LoadFromPath ->
// GetProcAddress ... -> destruction. The library is loaded with
// RTLD_NODELETE: neither Unload nor destruction takes it out of the
// process, since engine threads and objects may outlive the holder.
// Not thread-safe; the binding uses one holder on its start-up thread.
#ifndef ORYX_BINDING_CORE_LIBRARY_HOLDER_H_
#define ORYX_BINDING_CORE_LIBRARY_HOLDER_H_

#include <cstddef>
#include <string>

namespace oryx::binding {

class CoreLibraryHolder {
 public:
  // How the held library was loaded.
  enum Mode { kNothing = -1, kFromBytes = 1, kFromPath = 2 };

  CoreLibraryHolder() = default;
  ~CoreLibraryHolder();
  CoreLibraryHolder(const CoreLibraryHolder&) = delete;
  CoreLibraryHolder& operator=(const CoreLibraryHolder&) = delete;

  // Loads the image `data` (size bytes). The file it is loaded from is
  // named `file_name` only in the process's own view (the memfd name, or the
  // name in the private directory); no existing file is ever loaded in its
  // place and nothing is left on disk. False for size 0, when a held
  // library cannot be released first, or when writing or loading fails
  // (error() tells why).
  bool LoadFromBytes(const std::string& file_name, const void* data, size_t size);

  // Loads the library at `path`. False when a held library cannot be
  // released first or the load fails.
  bool LoadFromPath(const std::string& path);

  // Lets go of the held library (it stays in the process). False when
  // nothing is held.
  bool Unload();

  // An export of the held library; null when nothing is held or the library
  // has no such export.
  void* GetProcAddress(const char* name) const;

  Mode mode() const { return mode_; }
  bool loaded() const { return loaded_; }
  // The path the library was loaded from (for an image: the memfd's
  // /proc/self/fd path while held, or the removed file's path).
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // Tests only: write images to a private directory even where memfd works.
  void set_use_memfd(bool use) { use_memfd_ = use; }

 private:
  bool Open(const std::string& path, Mode mode);
  bool WriteToPrivateDirectory(const std::string& file_name, const void* data, size_t size);

  Mode mode_ = kNothing;
  void* handle_ = nullptr;
  bool loaded_ = false;
  std::string path_;
  int memfd_ = -1;  // kept open while held, so its /proc path names only it
  bool use_memfd_ = true;
  std::string error_;
};

}  // namespace oryx::binding

#endif  // ORYX_BINDING_CORE_LIBRARY_HOLDER_H_
