// oryxserve: serves a site directory.
//
//   oryxserve SITE_DIR [--ip ADDR] [--port N] [--set KEY=VALUE]...
//             [--module PATH[,NAME[,MOUNT]]]... [--edit] [--pack FILE]
//   oryxserve --help
//
// Loads the core library (ORYX_LIB, else ../lib/liboryx.so next to this
// program) and drives the site only through the exported server commands,
// as a module would: Create, Init, SetConfig for every option, UpdateConfig,
// Start. Prints "listening on http://ADDR:PORT/" ("https://" for a TLS
// site) once the site listens, PORT being the port its listener is bound
// to (the one the system chose for port 0), and serves until SIGINT or
// SIGTERM, then stops and releases the site (exit 0). When the site cannot
// start, the lines the engine wrote to the site's error log meanwhile go
// to standard error and the exit status is 1. Usage errors (a port outside
// 0-65535 among them) exit with 2; --help prints the usage and exits 0.
//
// Each --module library (built with the module binding) is loaded after
// the core, whose two entries are published first so that the module binds
// this very core; its export 模块 gives its server, which is mounted as
// module NAME (default: the file name without "lib" and ".so") at MOUNT
// (default "/" + NAME) before the start. A library that cannot be loaded or
// mounted ends oryxserve with exit status 1 and the reason. At the end the
// modules' exit callbacks run, last first.
//
// --pack FILE serves the site from the site pack FILE laid over SITE_DIR
// (made when missing; InitFromWebPack instead of Init): released files are
// written there, logs and uploads go there, everything else is served from
// the pack. A pack lying in a site directory is never loaded without it.
// A pack that does not load fails the start with the reason.
//
// --edit starts the site in template edit mode, with the installed
// template editor registered in the control centre while the program runs
// (for a site without a "模板编辑器" directory of its own beside `web`), and
// prints "editor at http://ADDR:PORT/@@__EDITOR__/ token TOKEN" after the
// listening line: pages of the site's views then open in the editor from
// this machine, or from another one with "?__EDITOR_TOKEN=TOKEN".
#include <dirent.h>
#include <iconv.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/charset.h"
#include "runtime/core_library.h"
#include "runtime/editor_project.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "runtime/module_loader.h"
#include "runtime/module_mounts.h"

namespace {

constexpr uint32_t kHostObjHttpServer = 0x7101;
// "错误日志.log", the site's error log, as named on disk.
const char kErrorLogName[] = "\xE9\x94\x99\xE8\xAF\xAF\xE6\x97\xA5\xE5\xBF\x97.log";

using oryx::rt::ToGbk;
using oryx::rt::ToUtf8;

std::string DefaultLibrary() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string dir(self, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../lib/liboryx.so";
}

const char kUsage[] =
    "usage: oryxserve SITE_DIR [--ip ADDR] [--port N] [--set KEY=VALUE]...\n"
    "                 [--module PATH[,NAME[,MOUNT]]]... [--edit] [--pack FILE]\n"
    "  serves the site in SITE_DIR until Ctrl-C or SIGTERM\n"
    "  --ip ADDR          the address to listen on (the site's ip setting)\n"
    "  --port N           the port, 1-65535; 0 lets the system choose a free one\n"
    "  --set KEY=VALUE    any site setting, by its English or Chinese key\n"
    "  --module PATH[,NAME[,MOUNT]]\n"
    "                     a module library to load and mount (default NAME: the\n"
    "                     file name without lib and .so; MOUNT: /NAME)\n"
    "  --edit             template edit mode: the installed template editor, its\n"
    "                     address and token printed after the listening line\n"
    "  --pack FILE        serve the site pack FILE (made by sitepack) in SITE_DIR,\n"
    "                     which is made when missing and takes the released files,\n"
    "                     logs and uploads\n"
    "  --help             this text\n";

int Usage(const std::string& message) {
  std::cerr << "oryxserve: " << message << "\n" << kUsage;
  return 2;
}

// A port as given: decimal digits only, at most 65535.
bool ValidPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(text) <= 65535;
}

int BadPort(const std::string& text) {
  return Usage("the port must be a number from 1 to 65535 (0: any free port), not '" + text + "'");
}

// The port of a listening TCP socket this process holds (getsockname),
// preferring one of the given family; 0 when there is none.
int ListeningPort(bool ipv6) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  int found = 0;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
    int port = 0;
    if (addr.ss_family == AF_INET) {
      port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    } else {
      continue;
    }
    found = port;
    if ((addr.ss_family == AF_INET6) == ipv6) break;
  }
  closedir(dir);
  return found;
}

uint64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

std::string FileTail(const std::string& path, uint64_t from) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  in.seekg(static_cast<std::streamoff>(from));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Site {
 public:
  explicit Site(oryx::rt::CoreLibrary& lib) : lib_(lib) { Call("oryx_httpserverCreate"); }
  ~Site() { Call("oryx_httpserverRelease"); }

  oryx::HostArg Call(const char* command, std::vector<std::string> texts = {}) {
    oryx::CommandFn fn = lib_.Command(command);
    oryx::rt::Args args;
    args.Object(cell_, kHostObjHttpServer);
    for (const std::string& t : texts) args.Text(t);
    if (fn == nullptr) return oryx::HostArg{};
    oryx::rt::CommandScope scope(command);
    return oryx::rt::Call(fn, args);
  }
  bool CallBool(const char* command, std::vector<std::string> texts = {}) {
    oryx::HostArg r = Call(command, std::move(texts));
    return r.value.i32 != 0;
  }
  std::string CallText(const char* command, std::vector<std::string> texts = {}) {
    oryx::HostArg r = Call(command, std::move(texts));
    return oryx::rt::TakeText(r);
  }
  bool created() const { return cell_.object() != nullptr; }
  oryx::HostCell* cell() const { return cell_.address(); }
  // A directory of the site (GetDirPath kind: 1 temp, 2 web, 6 log), UTF-8.
  std::string Dir(int32_t kind) {
    oryx::CommandFn fn = lib_.Command("oryx_httpserverGetDirPath");
    oryx::rt::Args args;
    args.Object(cell_, kHostObjHttpServer).Int(kind);
    oryx::HostArg r = oryx::rt::Call(fn, args);
    return ToUtf8(oryx::rt::TakeText(r));
  }
  std::string LogDir() { return Dir(6); }
  // Start, in template edit mode when asked.
  bool Start(bool edit) {
    oryx::rt::Args args;
    args.Object(cell_, kHostObjHttpServer).Omitted().Bool(edit);
    return oryx::rt::Call(lib_.Command("oryx_httpserverStart"), args).value.i32 != 0;
  }

 private:
  oryx::rt::CoreLibrary& lib_;
  oryx::rt::Cell cell_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no site directory");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  std::string site_dir, pack;
  std::vector<std::pair<std::string, std::string>> settings;
  bool edit = false;
  std::vector<oryx::rt::ModuleMount> modules;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      return i + 1 < argc ? argv[++i] : (Usage(name), nullptr);
    };
    if (a == "--ip") {
      const char* v = value("--ip needs an address");
      if (!v) return 2;
      settings.emplace_back("ip", v);
    } else if (a == "--port") {
      const char* v = value("--port needs a number");
      if (!v) return 2;
      if (!ValidPort(v)) return BadPort(v);
      settings.emplace_back("port", v);
    } else if (a == "--set") {
      const char* v = value("--set needs KEY=VALUE");
      if (!v) return 2;
      const std::string kv = v;
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return Usage("--set needs KEY=VALUE");
      const std::string key = kv.substr(0, eq);
      if ((key == "port" || key == "\xE7\xAB\xAF\xE5\x8F\xA3") && !ValidPort(kv.substr(eq + 1))) {  // 端口
        return BadPort(kv.substr(eq + 1));
      }
      settings.emplace_back(key, kv.substr(eq + 1));
    } else if (a == "--module") {
      const char* v = value("--module needs PATH[,NAME[,MOUNT]]");
      if (!v) return 2;
      std::string error;
      if (!oryx::rt::ParseModuleMount(v, &modules.emplace_back(), &error)) return Usage(error.c_str());
    } else if (a == "--edit") {
      edit = true;
    } else if (a == "--pack") {
      const char* v = value("--pack needs a pack file");
      if (!v) return 2;
      pack = v;
    } else if (!a.empty() && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else if (site_dir.empty()) {
      site_dir = a;
    } else {
      return Usage("more than one site directory");
    }
  }
  if (site_dir.empty()) return Usage("no site directory");
  char resolved[PATH_MAX];
  char pack_path[PATH_MAX];
  if (!pack.empty()) {
    if (realpath(pack.c_str(), pack_path) == nullptr) {
      std::cerr << "oryxserve: no such pack file: " << pack << "\n";
      return 1;
    }
    // The directory a pack is served in may be new.
    std::string made;
    for (size_t slash = 0; slash != std::string::npos;) {
      slash = site_dir.find('/', slash + 1);
      made = site_dir.substr(0, slash);
      mkdir(made.c_str(), 0777);
    }
  }
  if (realpath(site_dir.c_str(), resolved) == nullptr) {
    std::cerr << "oryxserve: no such site directory: " << site_dir << "\n";
    return 1;
  }

  // The workers inherit this mask; only sigwait below sees the signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  oryx::rt::CoreLibrary lib;
  const char* env = std::getenv("ORYX_LIB");
  if (!lib.Open(env && *env ? std::string() : DefaultLibrary())) {
    std::cerr << "oryxserve: cannot load the core library: " << lib.error() << "\n";
    return 1;
  }
  lib.PublishEntries();  // before any thread starts: modules bind this core
  int status = 0;
  {
    Site site(lib);
    if (!site.created()) {
      std::cerr << "oryxserve: the core library made no site\n";
      return 1;
    }
    if (!pack.empty()) {
      // A pack that does not load leaves the reason to the start below.
      site.CallBool("oryx_httpserverInitFromWebPack", {ToGbk(pack_path), ToGbk(resolved)});
    } else if (!site.CallBool("oryx_httpserverInit", {ToGbk(resolved)})) {
      std::cerr << "oryxserve: cannot load the site in " << resolved << "\n";
      return 1;
    }
    for (const auto& kv : settings) {
      if (!site.CallBool("oryx_httpserverSetConfig", {ToGbk(kv.first), ToGbk(kv.second)})) {
        std::cerr << "oryxserve: the site refused the setting " << kv.first << "\n";
        return 1;
      }
    }
    site.CallBool("oryx_httpserverUpdateConfig");
    for (const oryx::rt::ModuleMount& module : modules) {
      std::string error;
      if (!oryx::rt::MountModule(lib, site.cell(), kHostObjHttpServer, module, &error)) {
        std::cerr << "oryxserve: " << error << "\n";
        return 1;
      }
    }

    const std::string error_log = site.LogDir() + "/" + kErrorLogName;
    const uint64_t error_log_size = FileSize(error_log);
    std::unique_ptr<oryx::rt::EditorProject> editor;
    if (edit) editor = std::make_unique<oryx::rt::EditorProject>(site.Dir(2));
    if (!site.Start(edit)) {
      std::string reason = FileTail(error_log, error_log_size);  // the log is UTF-8 already
      if (reason.empty()) reason = "the site did not start (see its logs in " + site.LogDir() + ")\n";
      std::cerr << "oryxserve: " << reason;
      if (reason.back() != '\n') std::cerr << "\n";
      status = 1;
    } else {
      std::string ip = ToUtf8(site.CallText("oryx_httpserverGetConfigValue", {"ip"}));
      if (ip.empty() || ip == "*") ip = "0.0.0.0";
      const bool ipv6 = ip.find(':') != std::string::npos;
      if (ipv6) ip = "[" + ip + "]";
      const std::string ssl = site.CallText("oryx_httpserverGetConfigValue", {"ssl"});
      const bool tls = ssl == "true" || ssl == "\xD5\xE6";  // 真
      int port = ListeningPort(ipv6);
      if (port == 0) port = std::atoi(ToUtf8(site.CallText("oryx_httpserverGetConfigValue", {"port"})).c_str());
      std::cout << "listening on " << (tls ? "https" : "http") << "://" << ip << ":" << port << "/" << std::endl;
      if (edit) {
        std::string token = FileTail(site.Dir(1) + "/editor.token", 0);
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
        std::cout << "editor at http://" << ip << ":" << port << "/@@__EDITOR__/ token " << token << std::endl;
      }
      int received = 0;
      sigwait(&stop_signals, &received);
      site.CallBool("oryx_httpserverStop");
    }
    for (const oryx::rt::ModuleMount& module : modules) site.CallBool("oryx_httpserverUnLoadMod", {ToGbk(module.name)});
  }
  oryx::rt::RunExitCallbacks();
  if (oryx::rt::LiveBlocks() != 0) {
    // The oldest blocks first, each with the command it came from.
    std::cerr << "oryxserve: " << oryx::rt::LiveBlocks() << " runtime blocks are still live at exit: "
              << oryx::rt::DescribeLiveBlocks(5) << "\n";
  }
  return status;
}
