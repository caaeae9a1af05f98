/*
 * Translates untyped host argument records into calls on a VWebSocketServer and writes the answer
 * back into the host's result record. A command that works on an existing server first looks it up
 * among the live objects, so a cell without a live server ends in a neutral result or no effect
 * instead of a call through a bad pointer. That lookup depends on Creator and Clone registering
 * what they make and on Release unregistering before it destroys. Small helpers carry the shared
 * work: reading optional arguments, converting between GBK and the wire charset, and choosing the
 * send call. The code here keeps no state of its own; everything lasting lives in the server
 * objects.
 */
#include "oryxlib/websocket/exports/websocket_commands.h"

#include <string>
#include <vector>

#include "oryxlib/core/command.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/http/exports/server_commands.h"
#include "oryxlib/websocket/websocket_server.h"

namespace oryx {
namespace websocket {
namespace {

using http_server::detail::TextArg;

// The wire charset of text frames.
constexpr char kWireText[] = "UTF-8";
// The charset of texts on the host side; WireText converts from it and MessageText converts to it.
constexpr char kEngineText[] = "GBK";

// The cast from the untyped lookup result holds because the lookup asks for the same type tag
// under which Creator and Clone register their servers. The result may be null, and each caller
// has to handle that.
VWebSocketServer* Self(int32_t argc, HostArg* args) {
  return static_cast<VWebSocketServer*>(
      http_server::detail::LiveObjectArg(argc, args, 0, kHostObjWebSocketServer));
}

// A bool (int32) result of f(server); false (0) without a live server.
template <class F>
void BoolResult(HostArg* r, int32_t argc, HostArg* args, F f) {
  VWebSocketServer* server = Self(argc, args);
  // The && keeps f from running without a server, so the lambdas passed in can take a reference
  // and need no null check.
  SetBoolResult(r, server != nullptr && f(*server));
}
// The int32 counterpart of BoolResult. A caller cannot tell the 0 of a missing server from a 0
// that f itself returned.
template <class F>
void IntResult(HostArg* r, int32_t argc, HostArg* args, F f) {
  VWebSocketServer* server = Self(argc, args);
  SetIntResult(r, server != nullptr ? f(*server) : 0);
}

// A whole address from argument i; 0 when left out.
intptr_t AddressArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? ArgAddress(args[i]) : 0;
}

// An int32 argument that the module side defaults (`fallback` when left out).
int32_t IntOr(int32_t argc, const HostArg* args, int32_t i, int32_t fallback) {
  // Reads the int32 member directly, so it fits only arguments that the module side passes as
  // 32-bit integers.
  return HasArg(argc, args, i) ? args[i].value.i32 : fallback;
}

bool BoolOr(int32_t argc, const HostArg* args, int32_t i, bool fallback) {
  return HasArg(argc, args, i) ? ArgBool(args[i]) : fallback;
}

// The bytes of byte-array argument i (none when missing or null).
const unsigned char* BytesOf(int32_t argc, const HostArg* args, int32_t i, int32_t* length) {
  *length = 0;
  // The length was zeroed first, so a left-out argument gives the consistent pair of null and 0.
  return HasArg(argc, args, i) ? ArgBytes(args[i], length) : nullptr;
}

// Frees the block the result record held before a new pointer replaces it. An empty vector still
// goes through MakeHostIntArray, with a count of 0.
void PutIntArray(HostArg* r, const std::vector<int32_t>& values) {
  FreeResultBlock(r);
  SetPtrResult(r, MakeHostIntArray(values.data(), static_cast<int32_t>(values.size())));
}

// A GBK text as a text frame's UTF-8 bytes (unchanged when it is ASCII).
std::string WireText(const std::string& text) { return ConvertCharset(text, kEngineText, kWireText); }

// A received payload read as a text: a text frame's UTF-8 as GBK; a binary
// message from the owner's charset (unchanged without owner).
std::string MessageText(const VWebSocketServer& server, const std::string& payload, int32_t opcode) {
  // The opcode decides before the owner is asked: a text frame is UTF-8 whatever charset the owner
  // site uses.
  if (opcode == kWsText) return ConvertCharset(payload, kWireText, kEngineText);
  std::string charset;
  if (!server.OwnerCharset(&charset)) return payload;
  return ConvertCharset(payload, charset, kEngineText);
}

// Selects between SendToClient and SendToChannel, and with that whether argument 1 is read as a
// client or a channel.
enum class Target { kClient, kChannel };
// Selects how the payload argument is read: as raw bytes, or as a host text that must be converted
// first.
enum class Payload { kBytes, kText };

// The send commands: argument 1 names the client or channel; the opcode is
// `type`, or argument 2 when `type` is 0; the payload is the next argument,
// a byte array as it stands or a GBK text sent as UTF-8.
void SendCommand(HostArg* r, int32_t argc, HostArg* args, Target target, int32_t type, Payload payload) {
  VWebSocketServer* server = Self(argc, args);
  if (server == nullptr) return SetBoolResult(r, false);
  int32_t data = 2;
  // The post-increment moves the payload index past the opcode. With type 0 the opcode is argument
  // 2 and the payload argument 3; with a fixed type such as kWsText the payload is argument 2. A
  // left-out opcode stays 0 and is passed on to the server.
  if (type == 0) type = IntOr(argc, args, data++, 0);
  // Declared outside the branch because `bytes` points into its buffer until the send call below
  // has returned.
  std::string text;
  int32_t length = 0;
  const void* bytes = nullptr;
  if (payload == Payload::kText) {
    text = WireText(TextArg(argc, args, data));
    bytes = text.data();
    length = static_cast<int32_t>(text.size());
  } else {
    bytes = BytesOf(argc, args, data, &length);
  }
  // A left-out target becomes 0, which for a channel send means all clients.
  const int32_t to = IntOr(argc, args, 1, 0);
  const size_t n = static_cast<size_t>(length);
  SetBoolResult(r, target == Target::kClient ? server->SendToClient(to, type, bytes, n)
                                             : server->SendToChannel(to, type, bytes, n));
}

}  // namespace
}  // namespace websocket
}  // namespace oryx

using oryx::HostArg;
using oryx::detail::IntArg;
using oryx::detail::PutTextResult;
using oryx::http_server::detail::TextArg;
namespace ws = oryx::websocket;
using ws::VWebSocketServer;

// ---- lifetime ----------------------------------------------------------------------

ORYX_WS_COMMAND(oryx_WSCreator) {
  (void)result;
  oryx::HostCell* cell = oryx::http_server::detail::CellArg(argc, args, 0);
  // Checked before the allocation, so no server is made that has no cell to hold it.
  if (cell == nullptr) return;
  auto* server = new VWebSocketServer;
  // Registered before the cell is written, so the cell does not show a server that the lookup in
  // Self would reject.
  oryx::RegisterLiveObject(server, ws::kHostObjWebSocketServer);
  *cell = server;
}

ORYX_WS_COMMAND(oryx_WSRelease) {
  (void)result;
  if (VWebSocketServer* server = ws::Self(argc, args)) {
    // Unregistering comes first, so later lookups no longer find the object once its destruction
    // begins.
    oryx::UnregisterLiveObject(server);
    VWebSocketServer::Release(server);
  }
  // Runs even when no live server was found, so a stale cell is also reset to 0.
  oryx::http_server::detail::ClearCellArg(argc, args, 0);
}

// Here argument 0 is the destination and argument 1 the source, unlike the commands that act on
// the server in argument 0.
ORYX_WS_COMMAND(oryx_WSClone) {
  (void)result;
  oryx::HostCell* cell = oryx::http_server::detail::CellArg(argc, args, 0);
  if (cell == nullptr) return;
  auto* source = static_cast<VWebSocketServer*>(
      oryx::http_server::detail::LiveObjectArg(argc, args, 1, ws::kHostObjWebSocketServer));
  // The copy is made before the destination cell is written, so passing the same cell for both
  // arguments still copies the server it held.
  VWebSocketServer* copy = source ? source->Clone() : new VWebSocketServer;
  oryx::RegisterLiveObject(copy, ws::kHostObjWebSocketServer);
  *cell = copy;
}

// ---- settings -------------------------------------------------------------------------

ORYX_WS_COMMAND(oryx_WSInit) {
  (void)result;
  VWebSocketServer* server = ws::Self(argc, args);
  if (server == nullptr) return;
  // Site and port are touched only when given, so a repeated Init can leave them out and keep the
  // earlier values.
  if (oryx::HasArg(argc, args, 1)) server->SetOwner(oryx::http_server::detail::ServerArg(argc, args, 1));
  if (oryx::HasArg(argc, args, 2)) server->SetPort(args[2].value.i32);
  // The callbacks are set unconditionally: a left-out address reads as 0 and becomes a null
  // function pointer, so a repeated Init without them removes those set before.
  server->SetOnOpen(reinterpret_cast<VWebSocketServer::EnterFunc>(ws::AddressArg(argc, args, 3)));
  server->SetOnClose(reinterpret_cast<VWebSocketServer::ExitFunc>(ws::AddressArg(argc, args, 4)));
  server->SetOnMessage(reinterpret_cast<VWebSocketServer::MessageFunc>(ws::AddressArg(argc, args, 5)));
}

ORYX_WS_COMMAND(oryx_WSSInit) {
  (void)result;
  VWebSocketServer* server = ws::Self(argc, args);
  if (server == nullptr) return;
  // Argument 1 is read as it stands (the module side defaults it to true).
  const bool use_site = argc < 2 || args[1].value.i32 != 0;
  ws::WsTlsSettings tls;
  // The owner is asked only when the site's settings are wanted; if it cannot supply them, the
  // arguments are used even though use_site is true.
  if (!use_site || !server->OwnerTlsSettings(&tls)) {
    // Starts again from defaults, so nothing the owner lookup may have written mixes with the
    // arguments.
    tls = ws::WsTlsSettings();
    tls.flag = ws::BoolOr(argc, args, 2, false) ? 1 : 0;
    tls.private_key = TextArg(argc, args, 3);
    tls.certificate_chain = TextArg(argc, args, 4);
    tls.verify_file = TextArg(argc, args, 5);
    tls.password = TextArg(argc, args, 6);
  }
  server->SetTlsSettings(tls);
}

ORYX_WS_COMMAND(oryx_WSStart) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return s.Start(); });
}

ORYX_WS_COMMAND(oryx_WSStop) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return s.Stop(); });
}

ORYX_WS_COMMAND(oryx_WSSetPort) {
  (void)result;
  // A left-out port sets 9002 here, whereas Init leaves the port unchanged in that case.
  if (VWebSocketServer* server = ws::Self(argc, args)) server->SetPort(ws::IntOr(argc, args, 1, 9002));
}

ORYX_WS_COMMAND(oryx_WSGetPort) {
  ws::IntResult(result, argc, args, [&](VWebSocketServer& s) { return s.GetPort(); });
}

ORYX_WS_COMMAND(oryx_WSIsServerRunning) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return s.IsRunning(); });
}

// ---- the message being delivered ----------------------------------------------------

ORYX_WS_COMMAND(oryx_WSGetMessageText) {
  VWebSocketServer* server = ws::Self(argc, args);
  std::string text;
  if (server != nullptr) {
    // The conversion happens inside the callback and only the finished text leaves it, so no
    // reference to the payload outlives the call. Without a matching message the text stays empty.
    server->WithMessage(IntArg(argc, args, 1), [&](const std::string& payload, int32_t opcode) {
      text = ws::MessageText(*server, payload, opcode);
    });
  }
  // A host text ends at its first NUL byte.
  PutTextResult(result, std::string(text.c_str()));
}

ORYX_WS_COMMAND(oryx_WSGetMessageData) {
  VWebSocketServer* server = ws::Self(argc, args);
  oryx::FreeResultBlock(result);
  void* bytes = nullptr;
  if (server != nullptr) {
    server->WithMessage(IntArg(argc, args, 1), [&](const std::string& payload, int32_t) {
      // Copies by explicit length, so NUL bytes survive: a text frame of a, b, NUL, c, d gives 5
      // bytes here, while GetMessageText returns only "ab".
      bytes = oryx::MakeHostBytes(payload.data(), static_cast<int64_t>(payload.size()));
    });
  }
  // Stored on every path, so the pointer to the block freed above is replaced by null when there
  // is no message.
  oryx::SetPtrResult(result, bytes);
}

// ---- clients -------------------------------------------------------------------------------

ORYX_WS_COMMAND(oryx_WSCloseClient) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return s.CloseClient(IntArg(argc, args, 1)); });
}

ORYX_WS_COMMAND(oryx_WSIsClientOnline) {
  const int32_t client = IntArg(argc, args, 1);
  // Client 0 is answered with false here, without asking the server.
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return client != 0 && s.IsClientOnline(client); });
}

ORYX_WS_COMMAND(oryx_WSSetChannel) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return s.SetClientChannel(IntArg(argc, args, 1), IntArg(argc, args, 2)); });
}

ORYX_WS_COMMAND(oryx_WSGetChannel) {
  ws::IntResult(result, argc, args, [&](VWebSocketServer& s) { return s.GetClientChannel(IntArg(argc, args, 1)); });
}

ORYX_WS_COMMAND(oryx_WSSetProp) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) {
    return s.SetClientProp(IntArg(argc, args, 1), TextArg(argc, args, 2), TextArg(argc, args, 3));
  });
}

ORYX_WS_COMMAND(oryx_WSGetProp) {
  VWebSocketServer* server = ws::Self(argc, args);
  // Without a server an empty text is passed on, so the result record is written either way.
  PutTextResult(result,
                server ? server->GetClientProp(IntArg(argc, args, 1), TextArg(argc, args, 2)) : std::string());
}

// ---- sending ---------------------------------------------------------------------------------

ORYX_WS_COMMAND(oryx_WSSendTo) { ws::SendCommand(result, argc, args, ws::Target::kClient, 0, ws::Payload::kBytes); }

ORYX_WS_COMMAND(oryx_WSSendToChannel) {
  // Type 0 tells SendCommand to take the opcode from argument 2 and the bytes from argument 3.
  ws::SendCommand(result, argc, args, ws::Target::kChannel, 0, ws::Payload::kBytes);
}

ORYX_WS_COMMAND(oryx_WSSendTextTo) {
  // The fixed opcode means no type argument is read, so the text is argument 2 and is converted to
  // UTF-8 before sending.
  ws::SendCommand(result, argc, args, ws::Target::kClient, ws::kWsText, ws::Payload::kText);
}

ORYX_WS_COMMAND(oryx_WSSendTextToChannel) {
  ws::SendCommand(result, argc, args, ws::Target::kChannel, ws::kWsText, ws::Payload::kText);
}

ORYX_WS_COMMAND(oryx_WSSendDataTo) {
  // The bytes in argument 2 go out unconverted; only the opcode is fixed.
  ws::SendCommand(result, argc, args, ws::Target::kClient, ws::kWsBinary, ws::Payload::kBytes);
}

ORYX_WS_COMMAND(oryx_WSSendDataToChannel) {
  ws::SendCommand(result, argc, args, ws::Target::kChannel, ws::kWsBinary, ws::Payload::kBytes);
}

// ---- channels and listings ------------------------------------------------------------------

ORYX_WS_COMMAND(oryx_WSGetClients) {
  VWebSocketServer* server = ws::Self(argc, args);
  std::vector<int32_t> ids;
  if (server != nullptr) server->GetClients(IntArg(argc, args, 1), &ids);
  // Reached with or without a server, so the caller gets an array, possibly with 0 elements, in
  // both cases.
  ws::PutIntArray(result, ids);
}

ORYX_WS_COMMAND(oryx_WSFilterClients) {
  VWebSocketServer* server = ws::Self(argc, args);
  std::vector<int32_t> ids;
  if (server != nullptr) {
    server->FilterClients(IntArg(argc, args, 1), TextArg(argc, args, 2), TextArg(argc, args, 3), &ids);
  }
  ws::PutIntArray(result, ids);
}

ORYX_WS_COMMAND(oryx_WSGetClientCount) {
  ws::IntResult(result, argc, args, [&](VWebSocketServer& s) { return s.GetClientCount(IntArg(argc, args, 1)); });
}

ORYX_WS_COMMAND(oryx_WSGetChannels) {
  VWebSocketServer* server = ws::Self(argc, args);
  std::vector<int32_t> channels;
  // A left-out flag counts as false, so channels are then not limited to those without clients.
  if (server != nullptr) server->GetChannels(&channels, ws::BoolOr(argc, args, 1, false));
  ws::PutIntArray(result, channels);
}

ORYX_WS_COMMAND(oryx_WSIsChannelExists) {
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) { return s.IsChannelExists(IntArg(argc, args, 1)); });
}

ORYX_WS_COMMAND(oryx_WSCloseChannel) {
  const int32_t channel = IntArg(argc, args, 1);
  ws::BoolResult(result, argc, args, [&](VWebSocketServer& s) {
    // Channel 0 stands for all clients when sending, so it is refused here before the server sees
    // it; a left-out clear flag counts as false.
    return channel != 0 && s.CloseChannel(channel, ws::BoolOr(argc, args, 2, false));
  });
}
