/*
 * Locates the directory that holds the program's files and enters it in the control centre once
 * per process. The slash-ended path the constructor stores is the base of both registrations and
 * of AppPath.
 */
#include "oryxdesk/desk_app.h"

#include "oryxlib/core/util/path.h"

namespace oryx {
namespace desk {
namespace {

std::string WithTrailingSlash(const std::string& dir) {
  std::string d = PathFormat(dir);
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

}  // namespace

// link_ keeps using centre_, which is declared before it and so is built first and destroyed last.
DeskApp::DeskApp(const std::string& app_directory, const std::string& shm_namespace)
    : app_directory_(WithTrailingSlash(app_directory)), centre_(shm_namespace), link_(std::string(), &centre_) {}

std::string DeskApp::ProgramDirectory() { return FilesDirectory(GetAppDir()); }

std::string DeskApp::FilesDirectory(const std::string& program_dir) {
  static const char kArchive[] = "oryx.bin";
  if (PathIsFile(PathJoin(program_dir, kArchive))) return program_dir;
  const std::string shared = PathJoin(PathGetParentPath(program_dir), "share/oryx");
  return PathIsFile(PathJoin(shared, kArchive)) ? shared + "/" : program_dir;
}

bool DeskApp::Start() {
  if (started_) return false;
  // Set before the registrations, so a later call returns false whatever came of them.
  started_ = true;
  link_.SetProject(app_directory_, true);
  link_.Register();
  centre_.RegisterTemplateProject(PathJoin(app_directory_, "editor/"));
  return true;
}

std::string DeskApp::AppPath(const std::string& relative) const { return PathJoin(app_directory_, relative); }

}  // namespace desk
}  // namespace oryx
