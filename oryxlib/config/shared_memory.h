// Named shared memory and named mutexes visible to every process of the
// machine, as the control centre uses them.
//
// A named object is a file under /dev/shm. Its name ("Global\#ORYX-CENTER#"
// and the like) maps to one file name by SharedObjectPath, the same in every
// process; a namespace prefix (kDefaultSharedNamespace unless a caller, such
// as a test, gives its own) leads every file name, so separate namespaces
// never meet. A process that holds an object keeps an open-file-description
// lock (a read lock on byte 0) on its file for as long as it holds it, so
// "the object exists" means "some process holds it", and a holder that is
// killed stops counting at once. Probing for existence takes no lock. An
// object whose file belongs to another user answers "access denied".
//
// When the last holder of an object lets it go, the object is gone: its
// file is removed, or, when a dead holder left it behind, the next opener
// that finds nobody else holding it starts it afresh as zero bytes.
//
// Thread safety: a VSharedMemory or VNamedMutex is used by one thread at a
// time; distinct objects may be used from different threads.
#ifndef ORYX_CONFIG_SHARED_MEMORY_H_
#define ORYX_CONFIG_SHARED_MEMORY_H_

#include <cstdint>
#include <memory>
#include <string>

namespace oryx {

// The namespace prefix of the engine's named objects.
extern const char kDefaultSharedNamespace[];

// What a probe finds for a name.
enum class SharedObjectState {
  kAbsent,        // no process holds an object of that name
  kHeld,          // some process holds it
  kAccessDenied,  // it belongs to another user (counts as existing)
};

// The /dev/shm file name (the shm_open name, with its leading "/") of the
// object `name` in namespace `ns`. A leading "Global\" or "Local\" is
// dropped (every object here is machine-wide); letters, digits and
// "#._-" stay, every other byte is written as "%XX"; a name whose result
// would pass 200 bytes is cut and ends in "~" and a 64-bit hash of the
// whole name. Empty for an empty name.
std::string SharedObjectPath(const std::string& name, const std::string& ns);

// Probes the object without taking it.
SharedObjectState ProbeSharedObject(const std::string& name, const std::string& ns);

// A named block of shared memory plus the process's private copy of it.
class VSharedMemory {
 public:
  // Closed, empty name, size 1024, namespace kDefaultSharedNamespace.
  VSharedMemory();
  explicit VSharedMemory(const std::string& ns);
  VSharedMemory(const VSharedMemory&) = delete;
  VSharedMemory& operator=(const VSharedMemory&) = delete;
  // Closes the block.
  ~VSharedMemory();

  // Takes effect at the next Open.
  void SetName(const std::string& name) { name_ = name; }
  void SetSize(uint32_t bytes) { size_ = bytes; }
  void SetNamespace(const std::string& ns) { ns_ = ns; }
  const std::string& Name() const { return name_; }
  const std::string& Namespace() const { return ns_; }
  uint32_t Size() const { return size_; }

  bool IsOpen() const { return open_; }
  // True when the last Open found the block held by another holder.
  bool OpenedExisting() const { return opened_existing_; }
  // The private copy: Size() bytes and one more zero byte, so it always
  // reads as a zero-terminated text. Null while closed. Owned by this
  // object; valid until Close.
  const char* Buffer() const { return buffer_.get(); }

  // Opens the block by name, creating it (as zero bytes) when nobody holds
  // it; then takes the private copy. False when already open (nothing
  // changes), for an empty name, an object of another user, a held block
  // smaller than the size, or a failing system call.
  bool Open();
  // Copies the block into the private copy; false when not open.
  bool Refresh();
  // Replaces the whole block with `length` bytes of `data` followed by
  // zero bytes (the private copy too). False when not open, for length 0
  // and for data that does not fit with a terminating zero
  // (length >= Size()); the block is then unchanged.
  bool Write(const void* data, uint32_t length);
  // Lets the block go (the file is removed when no other process holds
  // it); false when not open.
  bool Close();
  void FreeBuffer() { buffer_.reset(); }
  // True when this object is open or when the probe finds the name held or
  // denied; false for an empty name.
  bool Exists() const;

  // A machine-wide exclusive lock that goes with the open block (an
  // open-file-description write lock on byte 1 of its file; holding the
  // block itself is unaffected). LockExclusive waits for it; false when the
  // block is not open or the call fails. Unlock releases it.
  bool LockExclusive();
  void UnlockExclusive();

 private:
  std::string ns_;
  bool open_ = false;
  std::string name_;
  uint32_t size_ = 1024;
  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  bool opened_existing_ = false;
  void* view_ = nullptr;
  uint32_t view_size_ = 0;
};

// A machine-wide named lock whose existence other processes can test
// without taking it: held from Create until Close (or the process ends).
class VNamedMutex {
 public:
  VNamedMutex() = default;
  VNamedMutex(const VNamedMutex&) = delete;
  VNamedMutex& operator=(const VNamedMutex&) = delete;
  ~VNamedMutex() { Close(); }

  // Holds the mutex `name` in namespace `ns` (shared with any other holder
  // of the same name). False when already held by this object, for an
  // empty name, another user's object or a failing system call.
  bool Create(const std::string& name, const std::string& ns);
  // Lets it go; no effect when not held.
  void Close();
  bool IsHeld() const { return fd_ >= 0; }
  // The handle as a number (0 when not held), for status texts.
  int64_t Handle() const { return fd_ >= 0 ? fd_ : 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Replaces " ", ":", "/", "\", "-" and "." by "_".
std::string SanitizeObjectName(const std::string& name);
// "Global\#ORYX-PROJECT-" + sanitised project + "-" + hash + "#" and
// "Global\#ORYX-MUTEX-...#": the hash (8 hex digits of the project's bytes)
// keeps projects apart whose names sanitise to the same text. Empty when
// the result would exceed 1023 bytes.
std::string ProjectBlockName(const std::string& project);
std::string ProjectMutexName(const std::string& project);

// Every process may create objects under /dev/shm: always true.
bool EnableGlobalObjectPrivilege();

}  // namespace oryx

#endif  // ORYX_CONFIG_SHARED_MEMORY_H_
