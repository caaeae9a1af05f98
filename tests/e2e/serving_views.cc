/*
 * Answers three small views that expose how requests are served: one blocks its thread, one
 * reports the worker number and one reports the client's endpoint. Each view gets raw handles, and
 * Call wraps a handle in a temporary object cell, appends at most one extra argument and runs the
 * command found through g_lookup. SetCommandLookup must come before the first request, because
 * Call uses the pointer without a check.
 */
#include "tests/e2e/serving_views.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/host_args.h"

namespace rt = oryx::rt;

namespace e2e {

namespace {

constexpr uint32_t kRequest = 0x7102;
constexpr uint32_t kResponse = 0x7103;

CommandLookup g_lookup = nullptr;

// A null `more` sends the object alone; otherwise `more` appends to the arguments and decides
// whether `text` is used. AddTrue, for one, ignores it.
oryx::HostArg Call(intptr_t handle, uint32_t type, const char* command, void (*more)(rt::Args&, const char*),
                   const char* text) {
  rt::Cell cell;
  cell.set(reinterpret_cast<void*>(handle));
  rt::Args args;
  args.Object(cell, type);
  if (more) more(args, text);
  return rt::Call(g_lookup(command), args);
}

void AddText(rt::Args& a, const char* t) { a.Text(t); }
void AddTrue(rt::Args& a, const char*) { a.Bool(true); }

// For commands whose result is a text. A null `arg` means no second argument, as with the user
// address in Peer.
std::string Text(intptr_t req, const char* command, const char* arg = nullptr) {
  oryx::HostArg r = Call(req, kRequest, command, arg ? AddText : nullptr, arg);
  return rt::TakeText(r);
}

void Write(intptr_t res, const std::string& text) {
  Call(res, kResponse, "oryx_httpresponseWriteText", AddText, text.c_str());
}

bool Sleep(intptr_t req, intptr_t res) {
  const std::string ms = Text(req, "oryx_httprequestGetParam", "ms");
  // Blocks the calling thread itself. Empty text gives 2000 ms, while text that is not a number
  // gives 0 and so no wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms.empty() ? 2000 : std::atoi(ms.c_str())));
  Write(res, "slept");
  return true;
}

bool Worker(intptr_t req, intptr_t res) {
  const oryx::HostArg r = Call(req, kRequest, "oryx_requestGetThreadID", AddTrue, nullptr);
  Write(res, "worker=" + std::to_string(r.value.i32));
  return true;
}

bool Peer(intptr_t req, intptr_t res) {
  const oryx::HostArg port = Call(req, kRequest, "oryx_httprequestGetUserPort", nullptr, nullptr);
  Write(res, Text(req, "oryx_httprequestGetUserAddress") + ":" + std::to_string(port.value.i32));
  return true;
}

}  // namespace

void SetCommandLookup(CommandLookup lookup) { g_lookup = lookup; }

const ServingView kServingViews[3] = {{Sleep, "/sleep"}, {Worker, "/worker"}, {Peer, "/peer"}};

}  // namespace e2e
