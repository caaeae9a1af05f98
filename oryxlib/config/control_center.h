// The control centre: a machine-wide registry of running projects and of
// the template editor's directory, kept as one JSON list in a named shared
// block ("Global\#ORYX-CENTER#", 65536 bytes) that every process opens.
//
// The block holds the list's compact JSON form (one line, then CR LF) and
// zero bytes after it, for example
//   [{"project":"/srv/shop/","type":"server"},{"project":"/app/editor/","type":"tpl"}]
// Each record names a project directory (in PathFormat form) and its type:
// "server" for a project that a master process runs, "tpl" for the
// template editor's directory; a record that a liveness probe examined
// also carries "stat" (0: its mutex is held, -1: held by another user).
//
// A master process marks its running project by holding the project's
// shared block and mutex (VProjectLink); every refresh drops the "server"
// records whose project nobody holds any more. Each read-modify-write of
// the block (refresh, register, unregister, clear) runs under an exclusive
// machine-wide lock on the centre's file, so two processes never lose each
// other's change.
//
// Thread safety: none; a VControlCenter and a VProjectLink are used by one
// thread at a time. Processes are kept apart by the machine-wide lock.
#ifndef ORYX_CONFIG_CONTROL_CENTER_H_
#define ORYX_CONFIG_CONTROL_CENTER_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "oryxlib/config/shared_memory.h"
#include "oryxlib/core/list_map.h"

namespace oryx {

// A view of one record of the centre's list (a map value); a member that is
// missing or holds no text reads as the empty text. Borrows the value.
class CenterRecord {
 public:
  explicit CenterRecord(VXValue* value) : value_(value) {}
  std::string Project() const { return Text("project"); }
  std::string Type() const { return Text("type"); }
  // Sets a member (no effect when the value is no map).
  void SetProject(const std::string& project);
  void SetStat(int32_t stat);
  // A new record {"project", "type"}; the caller owns it.
  static VXValue Make(const std::string& project, const std::string& type);

 private:
  std::string Text(const char* key) const;
  VXValue* value_;
};

class VControlCenter {
 public:
  static constexpr uint32_t kCenterSize = 65536;
  static constexpr uint32_t kProjectBlockSize = 131072;
  static const char kCenterName[];

  // The process's centre in the engine's namespace; made on first use,
  // never destroyed.
  static VControlCenter& Instance();

  // Opens the centre block of namespace `ns` at once; a failure is not
  // reported and is retried by the next refresh.
  explicit VControlCenter(const std::string& ns = kDefaultSharedNamespace);
  VControlCenter(const VControlCenter&) = delete;
  VControlCenter& operator=(const VControlCenter&) = delete;
  ~VControlCenter();

  const std::string& Namespace() const { return ns_; }

  // Rereads the list from the block (opening or creating the block when it
  // is not open) and drops every "server" record whose project is not
  // running, writing the list back when one was dropped. A block whose text
  // is no JSON array reads as the empty list. False when the block cannot
  // be opened.
  bool Refresh();
  // Records the project (PathFormat applied) with its type and writes the
  // list. A project already running, or already recorded with the same
  // type, changes nothing (true). A "tpl" registration replaces the
  // project of every "tpl" record, or adds one. Projects of other types
  // count as this process's own (running) until unregistered. False when
  // the block cannot be opened or the list does not fit.
  bool Register(const std::string& project, const std::string& type);
  bool RegisterTemplateProject(const std::string& path) { return Register(path, "tpl"); }
  // Removes the first record of a running project and writes the list;
  // false (nothing removed) when the project is not running or the block
  // cannot be opened.
  bool Unregister(const std::string& project);
  // Whether the project (PathFormat applied) runs: one of this process's
  // own, or its first record is "tpl", or its project block and mutex are
  // held by some process (an object of another user counts, with "stat"
  // -1 in the process's copy). With refresh, Refresh first (false when it
  // fails).
  bool IsRunning(const std::string& project, bool refresh);
  // After Refresh, the projects of every record of the type (every record
  // for an empty type), in list order; empty when the refresh fails.
  std::vector<std::string> ListProjects(const std::string& type);
  // After Refresh, the project of the first "tpl" record; empty when there
  // is none or the refresh fails.
  std::string GetTemplateProject();
  // Writes the text's bytes into the block; false when the block is not
  // open, the text is empty or does not fit with a terminating zero.
  bool WriteList(const std::string& text);
  // Empties the list and writes it ("[]" CR LF); false when the block is
  // not open.
  bool Clear();
  // After Refresh, the list's styled JSON form.
  std::string ToJSON();
  // The process's copy of the list (as of the last refresh or change).
  const VList& List() const { return list_; }

 private:
  bool RefreshLocked();
  bool IsRunningLocked(const std::string& formatted);

  std::string ns_;
  VSharedMemory centre_;
  VSharedMemory probe_;
  VList list_;
  std::set<std::string> own_projects_;
};

// One process's link to one project: holds the project's shared block and,
// as master, the project's mutex and its "server" record in the centre.
class VProjectLink {
 public:
  static constexpr uint32_t kBlockSize = 131072;

  // The process's link with an empty project; made on first use, never
  // destroyed.
  static VProjectLink& Instance();

  // Unregistered; with a project, SetProject (project, master true). The
  // centre (borrowed, must outlive the link) defaults to
  // VControlCenter::Instance, looked up when first needed; the link's
  // named objects live in the centre's namespace.
  explicit VProjectLink(const std::string& project = std::string(), VControlCenter* centre = nullptr);
  VProjectLink(const VProjectLink&) = delete;
  VProjectLink& operator=(const VProjectLink&) = delete;
  // Closes the project block and lets the mutex go; the centre record is
  // left for the next refresh to drop.
  ~VProjectLink();

  // Unregisters when registered, stores the master flag and the project
  // (PathFormat applied), and registers again when it was registered.
  void SetProject(const std::string& project, bool master);
  // Opens the project block; as master also holds the mutex and records
  // the project as "server" in the centre. True when already registered;
  // false for an empty project or when a step fails (a master then lets
  // block and mutex go again).
  bool Register();
  // Closes the block; as master lets the mutex go and unregisters the
  // project in the centre (that result is ignored). True when it was not
  // registered; otherwise whether the block closed.
  bool Unregister();
  bool IsRegistered() const { return block_.IsOpen(); }
  const std::string& Project() const { return project_; }
  bool IsMaster() const { return master_; }
  // Styled JSON object: "project", "stat" (registered), "master", "file"
  // and "mutex" (the object names), "mutex_handler" (0 when none), "size".
  std::string StatusJSON() const;

 private:
  VControlCenter& Centre();

  VControlCenter* centre_;
  std::string project_;
  VSharedMemory block_;
  VNamedMutex mutex_;
  bool master_ = false;
  uint32_t block_size_ = kBlockSize;
};

}  // namespace oryx

#endif  // ORYX_CONFIG_CONTROL_CENTER_H_
