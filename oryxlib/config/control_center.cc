/*
 * Keeps a shared JSON list of projects in step between processes and ties one process's block,
 * mutex and list record together. VControlCenter works on a private copy, list_: each change takes
 * the machine-wide lock, rereads the block into that copy, drops dead "server" records, edits, and
 * writes the text back. VProjectLink supplies the evidence of life that other processes probe for,
 * the open project block and the mutex, and then asks the centre to record it. Projects in
 * own_projects_ count as running without a probe, which matters while a link is being taken down.
 */
#include "oryxlib/config/control_center.h"

#include "oryxlib/core/util/path.h"

namespace oryx {

const char VControlCenter::kCenterName[] = "Global\\#ORYX-CENTER#";

namespace {

const char kServer[] = "server";
const char kTemplate[] = "tpl";

// Holds the centre's machine-wide exclusive lock for one read-modify-write.
class CenterLock {
 public:
  explicit CenterLock(VSharedMemory& block) : block_(block), held_(block.LockExclusive()) {}
  CenterLock(const CenterLock&) = delete;
  CenterLock& operator=(const CenterLock&) = delete;
  ~CenterLock() {
    if (held_) block_.UnlockExclusive();
  }
  bool held() const { return held_; }

 private:
  VSharedMemory& block_;
  bool held_;
};

}  // namespace

std::string CenterRecord::Text(const char* key) const {
  VMap* map = value_ ? value_->GetMapPtr() : nullptr;
  if (map == nullptr) return std::string();
  // A member of another type, such as a numeric "project", reads as empty text instead of being
  // converted.
  const VXValue* v = map->Find(key);
  if (v == nullptr || v->tag() != VSTORETYPE_STRING || v->GetTextPtr() == nullptr) return std::string();
  return v->GetTextPtr();
}

void CenterRecord::SetProject(const std::string& project) {
  VMap* map = value_ ? value_->GetMapPtr() : nullptr;
  if (map != nullptr) map->Upsert("project").SetStdString(project);
}

void CenterRecord::SetStat(int32_t stat) {
  VMap* map = value_ ? value_->GetMapPtr() : nullptr;
  if (map != nullptr) map->Upsert("stat").SetInt(stat);
}

VXValue CenterRecord::Make(const std::string& project, const std::string& type) {
  VMap* map = new VMap();
  map->Upsert("project").SetStdString(project);
  map->Upsert("type").SetStdString(type);
  VXValue v;
  v.Reset(VSTORETYPE_MAP, map);
  return v;
}

VControlCenter& VControlCenter::Instance() {
  static VControlCenter* centre = new VControlCenter();
  return *centre;
}

VControlCenter::VControlCenter(const std::string& ns) : ns_(ns), centre_(ns), probe_(ns) {
  centre_.SetName(kCenterName);
  centre_.SetSize(kCenterSize);
  centre_.Open();
}

VControlCenter::~VControlCenter() { list_.Clear(); }

bool VControlCenter::Refresh() {
  if (!centre_.IsOpen() && !centre_.Open()) return false;
  CenterLock lock(centre_);
  if (!lock.held()) return false;
  return RefreshLocked();
}

// Replaces the private copy with the block's content, so unsaved changes such as a probed "stat"
// are lost here.
bool VControlCenter::RefreshLocked() {
  if (!centre_.Refresh()) return false;
  if (!list_.FromJSON(centre_.Buffer())) return true;  // no JSON array: the empty list
  bool removed = false;
  // Positions start at 1. After a delete the next record moves into position p, so p advances only
  // when a record stays: deleting 2 of 3 puts the old third record at 2.
  for (int32_t p = 1; p <= list_.Count();) {
    CenterRecord record(list_.At(p));
    if (record.Type() == kServer && !IsRunningLocked(record.Project())) {
      list_.Delete(p, 1);
      removed = true;
    } else {
      ++p;
    }
  }
  // Without a removal the block is left untouched, so a "stat" set by a probe stays in this
  // process's copy until some other change writes the list.
  if (removed) WriteList(list_.ToJSON(false));
  return true;
}

bool VControlCenter::IsRunning(const std::string& project, bool refresh) {
  const std::string formatted = PathFormat(project);
  // An own project is answered at once, even when a refresh was asked for and would fail.
  if (own_projects_.count(formatted) != 0) return true;
  if (refresh && !Refresh()) return false;
  return IsRunningLocked(formatted);
}

// Works on the private copy and the probe block only. IsRunning calls it after Refresh has let the
// lock go, or without any refresh, so the answer is as old as that copy.
bool VControlCenter::IsRunningLocked(const std::string& formatted) {
  if (own_projects_.count(formatted) != 0) return true;
  VXValue* found = nullptr;
  for (VXValue& v : list_) {
    if (CenterRecord(&v).Project() == formatted) {
      found = &v;
      break;
    }
  }
  if (found == nullptr) return false;
  CenterRecord record(found);
  if (record.Type() == kTemplate) return true;
  probe_.SetName(ProjectBlockName(formatted));
  probe_.SetSize(kProjectBlockSize);
  // Both objects are needed: with no project block the mutex is not even looked at, and with a
  // block but no mutex the project counts as stopped.
  if (!probe_.Exists()) return false;
  switch (ProbeSharedObject(ProjectMutexName(formatted), ns_)) {
    case SharedObjectState::kHeld:
      record.SetStat(0);
      return true;
    // Being refused access still proves that the mutex exists, so another user's project is kept
    // and not dropped as dead.
    case SharedObjectState::kAccessDenied:
      record.SetStat(-1);
      return true;
    case SharedObjectState::kAbsent:
      break;
  }
  return false;
}

bool VControlCenter::Register(const std::string& project, const std::string& type) {
  const std::string formatted = PathFormat(project);
  if (!centre_.IsOpen() && !centre_.Open()) return false;
  CenterLock lock(centre_);
  if (!lock.held() || !RefreshLocked()) return false;
  // Checked after the refresh, so a project that is already live is neither added twice nor
  // entered in own_projects_ by this call.
  if (IsRunningLocked(formatted)) return true;
  const bool is_template = type == kTemplate;
  // Remembers whether this call made the entry, so that a failed write takes back only that.
  const bool added_own = !is_template && own_projects_.insert(formatted).second;
  bool found = false;
  for (VXValue& v : list_) {
    CenterRecord record(&v);
    if (is_template) {
      if (record.Type() == kTemplate) {
        record.SetProject(formatted);
        found = true;
      }
    } else if (record.Type() == type && record.Project() == formatted) {
      return true;
    }
  }
  if (!found) list_.Append(CenterRecord::Make(formatted, type));
  if (WriteList(list_.ToJSON(false))) return true;
  // The list does not fit: the project is not recorded, so it is not ours.
  if (added_own) own_projects_.erase(formatted);
  return false;
}

bool VControlCenter::Unregister(const std::string& project) {
  const std::string formatted = PathFormat(project);
  if (!centre_.IsOpen() && !centre_.Open()) return false;
  CenterLock lock(centre_);
  // The refresh must come before the erase below. VProjectLink has already closed its block and
  // mutex by now, and own_projects_ is what keeps the record from being dropped as dead first.
  if (!lock.held() || !RefreshLocked()) return false;
  if (!IsRunningLocked(formatted)) return false;
  own_projects_.erase(formatted);
  for (int32_t p = 1; p <= list_.Count(); ++p) {
    if (CenterRecord(list_.At(p)).Project() == formatted) {
      list_.Delete(p, 1);
      // Only the first match goes, whatever its type; it is the same record IsRunningLocked judged
      // by.
      break;
    }
  }
  return WriteList(list_.ToJSON(false));
}

std::vector<std::string> VControlCenter::ListProjects(const std::string& type) {
  std::vector<std::string> out;
  if (!Refresh()) return out;
  for (VXValue& v : list_) {
    CenterRecord record(&v);
    if (type.empty() || record.Type() == type) out.push_back(record.Project());
  }
  return out;
}

std::string VControlCenter::GetTemplateProject() {
  if (!Refresh()) return std::string();
  for (VXValue& v : list_) {
    CenterRecord record(&v);
    if (record.Type() == kTemplate) return record.Project();
  }
  return std::string();
}

bool VControlCenter::WriteList(const std::string& text) {
  // Clamping makes an oversized text fail to fit. A bare cast would wrap, turning 4294967297 bytes
  // into a length of 1.
  return centre_.Write(text.data(),
                       static_cast<uint32_t>(text.size() > UINT32_MAX ? UINT32_MAX : text.size()));
}

// Neither opens nor rereads the block: whatever other processes recorded is overwritten.
// own_projects_ is kept, so this process's projects still count as running.
bool VControlCenter::Clear() {
  if (!centre_.IsOpen()) return false;
  CenterLock lock(centre_);
  if (!lock.held()) return false;
  list_.Clear();
  return WriteList(list_.ToJSON(false));
}

std::string VControlCenter::ToJSON() {
  // The result is ignored: when the refresh fails, the last known copy is shown.
  Refresh();
  return list_.ToJSON(true);
}

VProjectLink& VProjectLink::Instance() {
  static VProjectLink* link = new VProjectLink();
  return *link;
}

VProjectLink::VProjectLink(const std::string& project, VControlCenter* centre)
    : centre_(centre), block_(centre ? centre->Namespace() : std::string(kDefaultSharedNamespace)) {
  block_.SetSize(block_size_);
  if (!project.empty()) SetProject(project, true);
}

VProjectLink::~VProjectLink() {
  block_.Close();
  mutex_.Close();
}

VControlCenter& VProjectLink::Centre() {
  if (centre_ == nullptr) centre_ = &VControlCenter::Instance();
  return *centre_;
}

void VProjectLink::SetProject(const std::string& project, bool master) {
  const bool was_registered = IsRegistered();
  // Must run before the assignments below, because it uses the old project_ and master_ to release
  // the mutex and remove the record.
  if (was_registered) Unregister();
  master_ = master;
  project_ = PathFormat(project);
  if (was_registered) Register();
}

bool VProjectLink::Register() {
  if (block_.IsOpen()) return true;
  if (project_.empty()) return false;
  block_.SetName(ProjectBlockName(project_));
  block_.SetSize(block_size_);
  if (!block_.Open()) return false;
  if (master_) {
    // Block, mutex, then record: a record written earlier could be dropped by another process's
    // refresh that finds no mutex yet.
    if (!mutex_.Create(ProjectMutexName(project_), block_.Namespace()) ||
        !Centre().Register(project_, kServer)) {
      // The block is open at this point, so Unregister does not return early and releases whatever
      // was obtained.
      Unregister();
      return false;
    }
  }
  return true;
}

bool VProjectLink::Unregister() {
  // The open block is the only mark of being registered; nothing else is stored for it.
  if (!block_.IsOpen()) return true;
  const bool closed = block_.Close();
  if (master_) {
    mutex_.Close();
    Centre().Unregister(project_);
  }
  return closed;
}

std::string VProjectLink::StatusJSON() const {
  VMap status;
  status.Upsert("project").SetStdString(project_);
  status.Upsert("stat").SetBool(block_.IsOpen());
  status.Upsert("master").SetBool(master_);
  status.Upsert("file").SetStdString(ProjectBlockName(project_));
  status.Upsert("mutex").SetStdString(ProjectMutexName(project_));
  status.Upsert("mutex_handler").SetLong(mutex_.Handle());
  status.Upsert("size").SetInt(static_cast<int32_t>(block_size_));
  std::string json = status.ToJSON(true);
  status.Clear();
  return json;
}

}  // namespace oryx
