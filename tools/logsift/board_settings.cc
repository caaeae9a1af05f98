/*
 * Reads the two board addresses from a JSON file and opens a page in the desktop's browser.
 * Loading begins with the defaults and replaces only what the file supplies, so a failed read or
 * write still returns usable settings. Opening checks for a desktop before it calls the given
 * starter.
 */
#include "tools/logsift/board_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <json/json.h>

namespace oryx::logsift {
namespace {

// Makes every directory of `dir` that is missing.
void MakeDirectories(const std::string& dir) {
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". mkdir fails for a
  // directory that exists, and that is ignored.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at == dir.size() || dir[at] == '/') ::mkdir(dir.substr(0, at).c_str(), 0700);
  }
}

void WriteDefaults(const std::string& path, const BoardSettings& s) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
  Json::Value root(Json::objectValue);
  root["board1-url"] = s.board1_url;
  root["board2-url"] = s.board2_url;
  Json::StreamWriterBuilder w;
  w["indentation"] = "  ";
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << Json::writeString(w, root) << "\n";
    if (!out) {
      std::remove(temp.c_str());
      return;
    }
  }
  // The block above has closed the stream, so `path` does not name a file still being written.
  if (std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

BoardSettings LoadBoardSettings(const std::string& path) {
  BoardSettings s;
  if (path.empty()) return s;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file is created; another stat failure, such as a denied directory, writes
    // nothing.
    if (errno == ENOENT) WriteDefaults(path, s);
    return s;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Json::Value root;
  Json::CharReaderBuilder r;
  std::string problem;
  std::istringstream source(text.str());
  if (!Json::parseFromStream(r, source, &root, &problem) || !root.isObject()) return s;
  if (root["board1-url"].isString()) s.board1_url = root["board1-url"].asString();
  if (root["board2-url"].isString()) s.board2_url = root["board2-url"].asString();
  return s;
}

bool OpenOnDesktop(const std::string& url, const ProgramStarter& start, std::string* error) {
  // An empty variable counts as unset. This return leaves *error untouched.
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return false;
  return start({"xdg-open", url}, error);
}

}  // namespace oryx::logsift
