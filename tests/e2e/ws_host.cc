// The WebSocket test host: plays a module that runs a WebSocket server
// through the oryx_WS* commands only. It loads the core library through
// the runtime layer, starts a site from SITE_DIR as the server's owner
// (none with --no-owner) and a WebSocket server bound to it.
//
//   ws_host [SITE_DIR] [--no-owner] [--port N] [--echo] [--wss-site]
//           [--wss KEY CERT [--wss-password P] [--wss-verify FILE]]
//
// Standard output (one line each, what the harness reads):
//   "ws listening on PORT"   once the loop runs ("ws start=false" and exit
//                            status 1 when Start fails)
//   "enter ID" / "exit ID channel=C name=N"   from the three callbacks
//   "ledger N"               at the end (runtime blocks still live)
//
// Messages from clients (text frames; replies are text frames to the
// sender unless said otherwise):
//   any text not starting with "!"   sent back (GetMessageText, SendTextTo)
//   a binary message                 sent back (GetMessageData, SendDataTo);
//                                    one whose first byte is 0x01 is
//                                    answered "text=" + GetMessageText of it
//                                    ("null" for a null text)
//   !id                      "id=" + the sender's id
//   !join C                  SetChannel(self, C)
//   !channel [ID]            GetChannel
//   !set NAME VALUE          SetProp(self, ...); !setfor ID NAME VALUE
//   !get NAME [ID]           "prop=" + GetProp
//   !clients C               "ids=" + GetClients (ascending, comma-separated)
//   !filter C NAME [VALUE]   "ids=" + FilterClients
//   !count C                 "count=" + GetClientCount
//   !channels [only]         "channels=" + GetChannels
//   !exists C / !online ID   IsChannelExists / IsClientOnline
//   !close ID                CloseClient; !closechannel C [clear]
//   !sendto ID TEXT          SendTextTo; !sendch C TEXT SendTextToChannel;
//   !sendtype ID TYPE TEXT   SendTo with that opcode; !sendbin C HEX
//                            SendDataToChannel
//   !keep / !stale           keeps this message's handle / reads it later
//                            ("stale=" + text or "null", data "null" or not)
//   !handle0                 GetMessageText and GetMessageData of handle 0
//   !start                   "start=" + a second Start
//   !clone PORT              a clone of this server on PORT, started (its
//                            callbacks are these, which answer through the
//                            first server: only enter it)
//   !running                 IsServerRunning
//   !release                 releases this server inside its own callback
// Every reply to a command is "WORD=RESULT" with bools as true/false.
//
// Standard input, one command a line: "count" ("count=N channels=M"),
// "stop", "start", "running", "broadcast TEXT" ("broadcast=bool"),
// "release-site", "release", "quit" (also at end of input).
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core_library.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"

namespace rt = oryx::rt;

namespace {

constexpr uint32_t kSite = 0x7101;
constexpr uint32_t kWs = 0x2000B;  // library 2, type 11

rt::CoreLibrary* g_lib = nullptr;
rt::Cell* g_ws = nullptr;      // the server's object cell
rt::Cell* g_site = nullptr;    // the owner's, or null
std::unique_ptr<rt::Cell> g_clone;
std::mutex g_out_lock;
bool g_echo = false;
// The echo path's commands, looked up once as a module binding's command
// table holds them.
oryx::CommandFn g_get_data = nullptr;
oryx::CommandFn g_send_to = nullptr;
int32_t g_kept_handle = 0;

oryx::CommandFn Cmd(const char* name) {
  oryx::CommandFn fn = g_lib->Command(name);
  if (fn == nullptr) throw std::runtime_error(std::string("missing command ") + name);
  return fn;
}

void Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_out_lock);
  std::cout << line << std::endl;
}

// A command on a WebSocket server cell; `build` adds the arguments.
template <class Build>
oryx::HostArg On(rt::Cell& cell, const char* command, Build build) {
  rt::Args args;
  args.Object(cell, kWs);
  build(args);
  return rt::Call(Cmd(command), args);
}
template <class Build>
oryx::HostArg Ws(const char* command, Build build) {
  return On(*g_ws, command, build);
}
oryx::HostArg Ws(const char* command) {
  return Ws(command, [](rt::Args&) {});
}
bool Bool(const oryx::HostArg& r) { return r.value.i32 != 0; }
std::string B(bool v) { return v ? "true" : "false"; }

std::string Join(std::vector<int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out;
}

// The words of a command line; the last one takes the rest of the line
// when `rest` is set (texts with spaces).
std::vector<std::string> Words(const std::string& line, size_t count) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= line.size() && out.size() + 1 < count) {
    size_t space = line.find(' ', pos);
    if (space == std::string::npos) break;
    out.push_back(line.substr(pos, space - pos));
    pos = space + 1;
  }
  if (pos <= line.size()) out.push_back(line.substr(pos));
  return out;
}

int32_t Int(const std::string& s) { return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10)); }

bool SendText(int32_t client, const std::string& text) {
  return Bool(Ws("oryx_WSSendTextTo", [&](rt::Args& a) { a.Int(client).Text(text); }));
}

std::string MessageText(int32_t handle, bool* is_null) {
  oryx::HostArg r = Ws("oryx_WSGetMessageText", [&](rt::Args& a) { a.Int(handle); });
  *is_null = r.value.ptr == nullptr;
  return rt::TakeText(r);
}

bool MessageDataIsNull(int32_t handle, std::string* data) {
  oryx::HostArg r = Ws("oryx_WSGetMessageData", [&](rt::Args& a) { a.Int(handle); });
  const bool null = r.value.ptr == nullptr;
  *data = rt::TakeBytes(r);
  return null;
}

std::vector<int32_t> Ids(oryx::HostArg r) { return rt::TakeIntArray(r); }

std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// ---- the protocol --------------------------------------------------------------

std::string Command(int32_t self, int32_t handle, const std::string& line) {
  const std::vector<std::string> w = Words(line, 2);
  const std::string& word = w[0];
  const std::string arg = w.size() > 1 ? w[1] : std::string();
  if (word == "!id") return "id=" + std::to_string(self);
  if (word == "!join") {
    return "join=" + B(Bool(Ws("oryx_WSSetChannel", [&](rt::Args& a) { a.Int(self).Int(Int(arg)); })));
  }
  if (word == "!channel") {
    const int32_t who = arg.empty() ? self : Int(arg);
    return "channel=" + std::to_string(Ws("oryx_WSGetChannel", [&](rt::Args& a) { a.Int(who); }).value.i32);
  }
  if (word == "!set" || word == "!setfor") {
    const bool other = word == "!setfor";
    const std::vector<std::string> p = Words(arg, other ? 3 : 2);
    if (p.size() < (other ? 3u : 2u)) return "set=usage";
    const int32_t who = other ? Int(p[0]) : self;
    const std::string& name = p[other ? 1 : 0];
    const std::string& value = p[other ? 2 : 1];
    return "set=" + B(Bool(Ws("oryx_WSSetProp", [&](rt::Args& a) { a.Int(who).Text(name).Text(value); })));
  }
  if (word == "!get") {
    const std::vector<std::string> p = Words(arg, 2);
    const int32_t who = p.size() > 1 ? Int(p[1]) : self;
    oryx::HostArg r = Ws("oryx_WSGetProp", [&](rt::Args& a) { a.Int(who).Text(p[0]); });
    return "prop=" + rt::TakeText(r);
  }
  if (word == "!clients") {
    return "ids=" + Join(Ids(Ws("oryx_WSGetClients", [&](rt::Args& a) { a.Int(Int(arg)); })));
  }
  if (word == "!filter") {
    const std::vector<std::string> p = Words(arg, 3);
    if (p.size() < 2) return "ids=usage";
    const std::string value = p.size() > 2 ? p[2] : std::string();
    return "ids=" + Join(Ids(Ws("oryx_WSFilterClients",
                                [&](rt::Args& a) { a.Int(Int(p[0])).Text(p[1]).Text(value); })));
  }
  if (word == "!count") {
    return "count=" + std::to_string(Ws("oryx_WSGetClientCount", [&](rt::Args& a) { a.Int(Int(arg)); }).value.i32);
  }
  if (word == "!channels") {
    return "channels=" + Join(Ids(Ws("oryx_WSGetChannels", [&](rt::Args& a) { a.Bool(arg == "only"); })));
  }
  if (word == "!exists") {
    return "exists=" + B(Bool(Ws("oryx_WSIsChannelExists", [&](rt::Args& a) { a.Int(Int(arg)); })));
  }
  if (word == "!online") {
    return "online=" + B(Bool(Ws("oryx_WSIsClientOnline", [&](rt::Args& a) { a.Int(Int(arg)); })));
  }
  if (word == "!close") {
    return "close=" + B(Bool(Ws("oryx_WSCloseClient", [&](rt::Args& a) { a.Int(Int(arg)); })));
  }
  if (word == "!closechannel") {
    const std::vector<std::string> p = Words(arg, 2);
    const bool clear = p.size() > 1 && p[1] == "clear";
    return "closechannel=" + B(Bool(Ws("oryx_WSCloseChannel", [&](rt::Args& a) { a.Int(Int(p[0])).Bool(clear); })));
  }
  if (word == "!sendto") {
    const std::vector<std::string> p = Words(arg, 2);
    return "sendto=" + B(SendText(Int(p[0]), p.size() > 1 ? p[1] : std::string()));
  }
  if (word == "!sendch") {
    const std::vector<std::string> p = Words(arg, 2);
    const std::string text = p.size() > 1 ? p[1] : std::string();
    return "sendch=" + B(Bool(Ws("oryx_WSSendTextToChannel", [&](rt::Args& a) { a.Int(Int(p[0])).Text(text); })));
  }
  if (word == "!sendtype") {
    const std::vector<std::string> p = Words(arg, 3);
    if (p.size() < 3) return "sendtype=usage";
    return "sendtype=" +
           B(Bool(Ws("oryx_WSSendTo", [&](rt::Args& a) { a.Int(Int(p[0])).Int(Int(p[1])).Bytes(p[2]); })));
  }
  if (word == "!sendbin") {
    const std::vector<std::string> p = Words(arg, 2);
    const std::string bytes = p.size() > 1 ? Hex(p[1]) : std::string();
    return "sendbin=" + B(Bool(Ws("oryx_WSSendDataToChannel", [&](rt::Args& a) { a.Int(Int(p[0])).Bytes(bytes); })));
  }
  if (word == "!keep") {
    g_kept_handle = handle;
    return "kept=" + std::to_string(handle);
  }
  if (word == "!stale" || word == "!handle0") {
    const int32_t h = word == "!stale" ? g_kept_handle : 0;
    bool null = false;
    const std::string text = MessageText(h, &null);
    std::string data;
    const bool data_null = MessageDataIsNull(h, &data);
    return word.substr(1) + "=" + (null ? "null" : text) + " data=" + (data_null ? "null" : data);
  }
  if (word == "!start") return "start=" + B(Bool(Ws("oryx_WSStart")));
  if (word == "!running") return "running=" + B(Bool(Ws("oryx_WSIsServerRunning")));
  if (word == "!clone") {
    if (!g_clone) g_clone = std::make_unique<rt::Cell>();
    rt::Args args;
    args.Object(*g_clone, kWs).Object(*g_ws, kWs);
    rt::Call(Cmd("oryx_WSClone"), args);
    On(*g_clone, "oryx_WSSetPort", [&](rt::Args& a) { a.Int(Int(arg)); });
    return "clone=" + B(Bool(On(*g_clone, "oryx_WSStart", [](rt::Args&) {})));
  }
  if (word == "!release") {
    // Through a copy of the variable: the main thread reads the variable
    // meanwhile, and then holds a stale handle, which names nothing.
    rt::Cell copy;
    copy.set(g_ws->object());
    On(copy, "oryx_WSRelease", [](rt::Args&) {});
    return std::string();  // nobody to answer
  }
  return "unknown=" + word;
}

void OnEnter(int32_t client) { Say("enter " + std::to_string(client)); }

void OnExit(int32_t client) {
  const int32_t channel = Ws("oryx_WSGetChannel", [&](rt::Args& a) { a.Int(client); }).value.i32;
  oryx::HostArg r = Ws("oryx_WSGetProp", [&](rt::Args& a) { a.Int(client).Text("name"); });
  Say("exit " + std::to_string(client) + " channel=" + std::to_string(channel) + " name=" + rt::TakeText(r));
}

void OnMessage(int32_t client, int32_t type, int32_t handle) {
  if (g_echo) {
    rt::Args get;
    get.Object(*g_ws, kWs).Int(handle);
    oryx::HostArg r = rt::Call(g_get_data, get);
    // The payload block goes back as it came, as a module passes a byte
    // array variable.
    oryx::HostArg bytes{};
    bytes.value.ptr = r.value.ptr;
    bytes.type = oryx::kHostBytes;
    rt::Args args;
    args.Object(*g_ws, kWs).Int(client).Int(type).Raw(bytes);
    rt::Call(g_send_to, args);
    rt::Free(r.value.ptr);
    return;
  }
  if (type == 2) {
    std::string data;
    MessageDataIsNull(handle, &data);
    if (!data.empty() && data[0] == '\x01') {
      bool null = false;
      const std::string text = MessageText(handle, &null);
      SendText(client, "text=" + (null ? std::string("null") : text));
      return;
    }
    Ws("oryx_WSSendDataTo", [&](rt::Args& a) { a.Int(client).Bytes(data); });
    return;
  }
  bool null = false;
  const std::string text = MessageText(handle, &null);
  if (text.empty() || text[0] != '!') {
    SendText(client, text);
    return;
  }
  const std::string reply = Command(client, handle, text);
  if (!reply.empty()) SendText(client, reply);
}

int Fail(const std::string& why) {
  std::cerr << "ws_host: " << why << std::endl;
  return 1;
}

void ReleaseSite() {
  if (g_site == nullptr) return;
  rt::Args args;
  args.Object(*g_site, kSite);
  rt::Call(Cmd("oryx_httpserverRelease"), args);
}

bool SiteBool(const char* command, const std::vector<std::string>& texts = {}) {
  rt::Args args;
  args.Object(*g_site, kSite);
  for (const std::string& t : texts) args.Text(t);
  return Bool(rt::Call(Cmd(command), args));
}

// Waits (up to 10 s) until the server's loop runs.
bool WaitRunning() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Bool(Ws("oryx_WSIsServerRunning"))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, key, cert, password, verify;
  bool no_owner = false, wss_site = false;
  int32_t port = 9002;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + opt);
      return argv[++i];
    };
    try {
      if (opt == "--no-owner") {
        no_owner = true;
      } else if (opt == "--echo") {
        g_echo = true;
      } else if (opt == "--port") {
        port = Int(next());
      } else if (opt == "--wss-site") {
        wss_site = true;
      } else if (opt == "--wss") {
        key = next();
        cert = next();
      } else if (opt == "--wss-password") {
        password = next();
      } else if (opt == "--wss-verify") {
        verify = next();
      } else if (root.empty() && opt[0] != '-') {
        root = opt;
      } else {
        return Fail("unknown option " + opt);
      }
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  if (!no_owner && root.empty()) return Fail("usage: ws_host SITE_DIR | --no-owner [options]");
  signal(SIGPIPE, SIG_IGN);

  rt::CoreLibrary lib;
  if (!lib.Open()) return Fail(lib.error());
  g_lib = &lib;
  int status = 0;
  try {
    g_get_data = Cmd("oryx_WSGetMessageData");
    g_send_to = Cmd("oryx_WSSendTo");
    rt::Cell site_cell;
    if (!no_owner) {
      g_site = &site_cell;
      rt::Args create;
      create.Object(site_cell, kSite);
      rt::Call(Cmd("oryx_httpserverCreate"), create);
      if (!SiteBool("oryx_httpserverInit", {root}) || !SiteBool("oryx_httpserverStart")) {
        return Fail("the owner site did not start");
      }
    }
    rt::Cell ws_cell;
    g_ws = &ws_cell;
    Ws("oryx_WSCreator");
    Ws("oryx_WSInit", [&](rt::Args& a) {
      if (no_owner) {
        a.Omitted();
      } else {
        a.Object(site_cell, kSite);
      }
      a.Int(port)
          .Long(reinterpret_cast<intptr_t>(&OnEnter))
          .Long(reinterpret_cast<intptr_t>(&OnExit))
          .Long(reinterpret_cast<intptr_t>(&OnMessage));
    });
    if (wss_site) {
      Ws("oryx_WSSInit", [](rt::Args& a) { a.Bool(true); });
    } else if (!cert.empty()) {
      Ws("oryx_WSSInit", [&](rt::Args& a) { a.Bool(false).Bool(true).Text(key).Text(cert).Text(verify).Text(password); });
    }
    if (!Bool(Ws("oryx_WSStart"))) {
      Say("ws start=false");
      Ws("oryx_WSRelease");
      ReleaseSite();
      std::cout << "ledger " << rt::LiveBlocks() << std::endl;
      return 1;
    }
    if (!WaitRunning()) throw std::runtime_error("the loop did not start");
    Say("ws listening on " + std::to_string(Ws("oryx_WSGetPort").value.i32));

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      if (line == "count") {
        const int32_t clients = Ws("oryx_WSGetClientCount", [](rt::Args& a) { a.Int(0); }).value.i32;
        const size_t channels = Ids(Ws("oryx_WSGetChannels", [](rt::Args& a) { a.Bool(false); })).size();
        Say("count=" + std::to_string(clients) + " channels=" + std::to_string(channels));
      } else if (line == "stop") {
        Say("stop=" + B(Bool(Ws("oryx_WSStop"))));
      } else if (line == "start") {
        Say("start=" + B(Bool(Ws("oryx_WSStart"))));
      } else if (line == "running") {
        Say("running=" + B(Bool(Ws("oryx_WSIsServerRunning"))));
      } else if (line.rfind("broadcast ", 0) == 0) {
        const std::string text = line.substr(10);
        Say("broadcast=" + B(Bool(Ws("oryx_WSSendTextToChannel", [&](rt::Args& a) { a.Int(0).Text(text); }))));
      } else if (line == "release-site") {
        ReleaseSite();
        g_site = nullptr;
        Say("site released");
      } else if (line == "release") {
        Ws("oryx_WSRelease");
        Say("released");
      } else {
        Say("unknown " + line);
      }
    }
    Ws("oryx_WSRelease");
    if (g_clone) On(*g_clone, "oryx_WSRelease", [](rt::Args&) {});
    g_clone.reset();
    ReleaseSite();
  } catch (const std::exception& e) {
    status = Fail(e.what());
  }
  Say("ledger " + std::to_string(rt::LiveBlocks()));
  return status;
}
