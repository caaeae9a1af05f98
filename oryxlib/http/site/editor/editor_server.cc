/*
 * Sets up the template editor as a sub-site and keeps what its users share: the access token, the
 * unsaved work and the list of sites that hold it. MountEditorServer creates and mounts it in the
 * directory LocateEditorDir found, then records the site as a holder. Holders are plain pointers,
 * so a site must be released before it is destroyed; Release then hands the parent role to a
 * remaining holder.
 */
#include "oryxlib/http/site/editor/editor_server.h"

#include <algorithm>

#include "oryxlib/config/control_center.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/random_bytes.h"
#include "oryxlib/http/site/editor/editor_routes.h"

namespace oryx {

const char kEditorMountPath[] = "/@@__EDITOR__/";
const char kEditorDirName[] = "\xC4\xA3\xB0\xE5\xB1\xE0\xBC\xAD\xC6\xF7";  // 模板编辑器
const char kEditorTokenFile[] = "editor.token";
const char kEditorIndexFile[] = "index.html";
const char kEditorInjectFile[] = "oryx-inject.html";

namespace {

// "[模板] [编辑器] 编辑器路径："
const char kEditorDirLine[] =
    "[\xC4\xA3\xB0\xE5] [\xB1\xE0\xBC\xAD\xC6\xF7] \xB1\xE0\xBC\xAD\xC6\xF7\xC2\xB7\xBE\xB6\xA3\xBA";
// "[模板] [编辑器] 未找到模板编辑器！请启动[Oryx控制中心]，或者您可以将“模板编辑器”目录拷贝到您项目配置文件所在的同级目录。"
const char kEditorMissingLine[] =
    "[\xC4\xA3\xB0\xE5] [\xB1\xE0\xBC\xAD\xC6\xF7] \xCE\xB4\xD5\xD2\xB5\xBD\xC4\xA3\xB0\xE5\xB1\xE0\xBC\xAD"
    "\xC6\xF7\xA3\xA1\xC7\xEB\xC6\xF4\xB6\xAF[Oryx\xBF\xD8\xD6\xC6\xD6\xD0\xD0\xC4]\xA3\xAC\xBB\xF2\xD5\xDF"
    "\xC4\xFA\xBF\xC9\xD2\xD4\xBD\xAB\xA1\xB0\xC4\xA3\xB0\xE5\xB1\xE0\xBC\xAD\xC6\xF7\xA1\xB1\xC4\xBF\xC2\xBC"
    "\xBF\xBD\xB1\xB4\xB5\xBD\xC4\xFA\xCF\xEE\xC4\xBF\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xCB\xF9\xD4\xDA\xB5\xC4"
    "\xCD\xAC\xBC\xB6\xC4\xBF\xC2\xBC\xA1\xA3";

}  // namespace

ZNEditorServer::ZNEditorServer() {
  const std::vector<std::string> no_tags;
  // These paths are relative to the mount path: "/sync" answers at "/@@__EDITOR__/sync".
  RegistPathFunc(EditorSync, "/sync", nullptr, no_tags);
  RegistPathFunc(EditorSave, "/save", nullptr, no_tags);
  RegistPathFunc(EditorStat, "/stat", nullptr, no_tags);
  RegistPathFunc(EditorCreateModal, "/create_modal", nullptr, no_tags);
  // The editor's own templates read editor keys from its unsaved work.
  templates().SetUnsavedWork(&data_);
}

ZNEditorServer::~ZNEditorServer() = default;

// Returns a copy made under the lock, since NewToken may replace the string while a worker
// compares it.
std::string ZNEditorServer::token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

// The token is drawn before the lock is taken and put in force before the file is written. A
// failed draw stores an empty token, so the previous start's token ends in either case.
Status ZNEditorServer::NewToken(const std::string& temp_dir) {
  unsigned char bytes[16];
  std::string token;
  if (FillRandom(bytes, sizeof bytes)) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 digits.
      token += kHex[b >> 4];
      token += kHex[b & 15];
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = token;
  }
  if (token.empty()) return Status(StatusCode::kIoError, "getrandom failed");
  if (temp_dir.empty()) return Status(StatusCode::kInvalidArgument, "no temporary directory");
  if (!PathMakeAnyDir(temp_dir)) return Status(StatusCode::kIoError, "cannot create " + temp_dir);
  // The line end belongs to the file, not to the token; a reader has to strip it.
  return WritePrivateFile(PathJoin(temp_dir, kEditorTokenFile), token + "\n");
}

void ZNEditorServer::Hold(http_server::ZNHttpServer* site) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null site is ignored. Keeping the list free of duplicates makes the order of first holding
  // the order of succession in Release.
  if (site != nullptr && std::find(holders_.begin(), holders_.end(), site) == holders_.end()) {
    holders_.push_back(site);
  }
}

void ZNEditorServer::Release(http_server::ZNHttpServer* site) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The site leaves the list before a successor is picked, so it cannot succeed itself. With
  // holders A and B and A as parent, releasing A makes B the parent; releasing B then leaves none.
  holders_.erase(std::remove(holders_.begin(), holders_.end(), site), holders_.end());
  if (parent() != site) return;
  if (holders_.empty()) {
    set_parent(nullptr);
    // The logs are changed along with the parent, so the editor does not go on writing to those of
    // a site that has gone.
    set_logs_in_use(nullptr);
    return;
  }
  http_server::ZNHttpServer* next = holders_.front();
  set_parent(next);
  set_logs_in_use(next->logs_in_use());
}

// For the web directory /srv/app/web the first candidate lies in /srv/app. The result can be a
// path that does not exist: then the not-found line is logged and the caller still gets the last
// candidate.
std::string LocateEditorDir(http_server::VHTTPServerConfig* site) {
  std::string dir = PathJoin(site->typed().web_root, std::string("../") + kEditorDirName);
  if (!PathIsDirectory(dir)) {
    const std::string project = VControlCenter::Instance().GetTemplateProject();
    if (!project.empty()) dir = project;
  }
  site->WriteInfo(kEditorDirLine + dir);
  if (!PathIsDirectory(dir)) site->WriteInfo(kEditorMissingLine);
  return dir;
}

std::shared_ptr<ZNEditorServer> MountEditorServer(http_server::ZNHttpServer* site, const std::string& dir) {
  auto editor = std::make_shared<ZNEditorServer>();
  // The mount takes a plain pointer, so the returned shared_ptr must be kept while the module is
  // mounted. On refusal the new editor is destroyed on return, without having been held.
  if (!site->MountModule(editor.get(), kEditorMountPath, dir.c_str(), http_server::kModuleHidden)) return nullptr;
  editor->Hold(site);
  return editor;
}

}  // namespace oryx
