/*
 * Provides a session counter, an upload keeper and a WebSocket echo server for long runs.
 * SoakViews stores the core library that Cmd searches and the directory for kept files, so it has
 * to run before the views and before StartWsEcho. The HTTP views wrap their handles in Object for
 * the length of one request. The echo server lives in g_ws from StartWsEcho to StopWsEcho, and its
 * callbacks reach it through that global because they receive only numbers.
 */
#include "tests/e2e/soak_views.h"

#include <stdio.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "runtime/host_heap.h"
#include "tests/e2e/module_object.h"

namespace e2e {
namespace {

namespace rt = oryx::rt;

constexpr uint32_t kRequest = 0x7102;
constexpr uint32_t kResponse = 0x7103;
constexpr uint32_t kWs = 0x2000B;  // library 2, type 11

std::string& KeptDir() {
  static std::string dir;
  return dir;
}

void Write(Object& res, const std::string& text) {
  res.Call("oryx_httpresponseWriteText", [&](rt::Args& a) { a.Text(text); });
}

// Reads the counter as text, adds one and stores it as text again: "7" becomes "8". Text that does
// not begin with a number counts as 0, so such a session answers 1.
bool SessionCount(intptr_t request, intptr_t response) {
  Object req(kRequest, reinterpret_cast<void*>(request));
  Object res(kResponse, reinterpret_cast<void*>(response));
  oryx::HostArg r = req.Call("oryx_httprequestGetSessionValue", [](rt::Args& a) { a.Text("n"); });
  const long next = std::atol(rt::TakeText(r).c_str()) + 1;
  req.Call("oryx_requestSetSessionValue", [&](rt::Args& a) { a.Text("n").Text(std::to_string(next)); });
  Write(res, "count=" + std::to_string(next));
  return true;
}

// The ID becomes a file name under KeptDir(). Refusing "/" and "." keeps it a single name inside
// that directory, and 64 characters is the longest accepted.
bool IsKeptName(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Size and CRC-32 of a file; false when it cannot be read.
bool FileCrc(const std::string& path, uint64_t* size, uint32_t* crc) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  uLong sum = crc32(0L, Z_NULL, 0);
  *size = 0;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  while (in) {
    in.read(buffer.get(), 1 << 16);
    // The last block is usually short and ends the stream, yet its bytes still count. A file of
    // 70000 bytes is read as 65536 and then 4464; one of exactly 65536 needs a second read that
    // returns 0.
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    sum = crc32(sum, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(n));
    *size += static_cast<uint64_t>(n);
  }
  *crc = static_cast<uint32_t>(sum);
  return true;
}

bool UploadKeep(intptr_t request, intptr_t response) {
  Object req(kRequest, reinterpret_cast<void*>(request));
  Object res(kResponse, reinterpret_cast<void*>(response));
  const std::string id = Param(req, "id");
  oryx::HostArg r = req.Call("oryx_httprequestGetUploadFilePath", [](rt::Args& a) { a.Text("file"); });
  const std::string from = rt::TakeText(r);
  const std::string to = KeptDir() + "/" + id;
  uint64_t size = 0;
  uint32_t crc = 0;
  // The order matters: the name is checked before the file moves, and the size and CRC are taken
  // from the file at its new place. rename replaces an earlier upload kept under the same ID.
  if (!IsKeptName(id) || from.empty() || ::rename(from.c_str(), to.c_str()) != 0 || !FileCrc(to, &size, &crc)) {
    res.Call("oryx_httpresponseSetStatus", [](rt::Args& a) { a.Int(400); });
    Write(res, "not kept");
    return true;
  }
  Write(res, "size=" + std::to_string(size) + "\ncrc=" + std::to_string(crc) + "\n");
  return true;
}

// ---- the WebSocket echo server ----------------------------------------------------

std::unique_ptr<rt::Cell> g_ws;
// Resolved in StartWsEcho before the server starts, so OnMessage needs no lookup by name for each
// message.
oryx::CommandFn g_get_data = nullptr;
oryx::CommandFn g_send_to = nullptr;

// Runs a command on the server object, with `build` adding any arguments after it. g_ws must be
// set.
oryx::HostArg Ws(const char* command, void (*build)(rt::Args&) = nullptr) {
  rt::Args a;
  a.Object(*g_ws, kWs);
  if (build) build(a);
  return rt::Call(Cmd(command), a);
}

void OnEnter(int32_t) {}
void OnExit(int32_t) {}

// Fetches the payload by its handle and sends it to the same client with the same message type, so
// text stays text and binary stays binary.
void OnMessage(int32_t client, int32_t type, int32_t handle) {
  rt::Args get;
  get.Object(*g_ws, kWs).Int(handle);
  oryx::HostArg r = rt::Call(g_get_data, get);
  oryx::HostArg bytes{};  // the payload block goes back as it came
  bytes.value.ptr = r.value.ptr;
  bytes.type = oryx::kHostBytes;
  rt::Args send;
  send.Object(*g_ws, kWs).Int(client).Int(type).Raw(bytes);
  rt::Call(g_send_to, send);
  // The payload block is this function's to free, and only after the send has used it.
  rt::Free(r.value.ptr);
}

}  // namespace

std::vector<SoakView> SoakViews(rt::CoreLibrary* lib, const std::string& site_root) {
  CoreLibraryOfViews() = lib;
  KeptDir() = site_root + "/kept";
  ::mkdir(KeptDir().c_str(), 0777);
  return {{SessionCount, "/session/count"}, {UploadKeep, "/upload/keep"}};
}

// Creates, initialises and starts the server, then waits until its loop reports running, so a true
// result means it is up. Either failure releases the server before returning.
bool StartWsEcho(rt::Cell& site, uint32_t site_type, int32_t port, std::string* error) {
  g_get_data = Cmd("oryx_WSGetMessageData");
  g_send_to = Cmd("oryx_WSSendTo");
  g_ws = std::make_unique<rt::Cell>();
  Ws("oryx_WSCreator");
  rt::Args init;
  init.Object(*g_ws, kWs)
      .Object(site, site_type)
      .Int(port)
      .Long(reinterpret_cast<intptr_t>(&OnEnter))
      .Long(reinterpret_cast<intptr_t>(&OnExit))
      .Long(reinterpret_cast<intptr_t>(&OnMessage));
  rt::Call(Cmd("oryx_WSInit"), init);
  if (Ws("oryx_WSStart").value.i32 == 0) {
    *error = "the WebSocket server did not start on port " + std::to_string(port);
    StopWsEcho();
    return false;
  }
  // The steady clock keeps the ten-second limit unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Ws("oryx_WSIsServerRunning").value.i32 == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "the WebSocket loop did not start";
      StopWsEcho();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void StopWsEcho() {
  // Makes the call harmless when no server was started or it was already released.
  if (!g_ws) return;
  Ws("oryx_WSRelease");
  g_ws.reset();
}

}  // namespace e2e
