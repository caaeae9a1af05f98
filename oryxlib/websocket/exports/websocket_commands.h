// The exported WebSocket family: the 30 oryx_WS* commands through which
// module code creates, drives and releases VWebSocketServer objects.
//
// Argument 0 is the server's object cell. Servers made here are live
// objects of library type 11 while they exist; an empty, stale or forged
// cell acts as no server (false, 0, a null text, no effect). Any module
// thread may call any command at any time.
//
// Texts at this edge are GBK. Text frames are UTF-8 on the wire (RFC
// 6455): a text sent with SendText* goes out as UTF-8, a received text
// message reads back as GBK. A binary message read as text is converted
// from the owner site's `encode` charset (unchanged without owner). Byte
// arrays pass unchanged.
//
// Callbacks handed to Init are module functions (whole addresses; a 32-bit
// integer record is zero-extended): enter(int32 client), exit(int32
// client), message(int32 client, int32 type, int32 message handle). A
// message handle names the payload only while its callback runs.
#ifndef ORYX_WEBSOCKET_EXPORTS_WEBSOCKET_COMMANDS_H_
#define ORYX_WEBSOCKET_EXPORTS_WEBSOCKET_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_WS_COMMAND(name) ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Lifetime. Creator: a new server (port 9002) in the cell (what it held is
// not released). Release: destroys the live server in the cell (stopping
// it and waiting for its thread; from inside its own callback it is freed
// when its thread ends) and sets the cell to 0. Clone (source): a new,
// not started server in the cell with the source's port, owner and
// callbacks (a default server for a dead source); TLS settings, tables and
// state are not copied.
ORYX_WS_COMMAND(oryx_WSCreator);
ORYX_WS_COMMAND(oryx_WSRelease);
ORYX_WS_COMMAND(oryx_WSClone);

// Init ([site], [port], enter, exit, message): the site when given (an
// empty or dead cell clears the owner), the port when given, then the
// three callbacks (left out: none). WSSInit (use site config = true, [tls],
// [key file], [certificate file], [verify file], [password]): with a live
// owner and use site config, the owner's ssl, ssl-key, ssl-cert,
// ssl-verify and ssl-password; otherwise the arguments (missing: off,
// empty). Every text is replaced. No result.
ORYX_WS_COMMAND(oryx_WSInit);
ORYX_WS_COMMAND(oryx_WSSInit);

// Start / Stop -> bool. SetPort (port = 9002). GetPort -> int32.
// IsServerRunning -> bool.
ORYX_WS_COMMAND(oryx_WSStart);
ORYX_WS_COMMAND(oryx_WSStop);
ORYX_WS_COMMAND(oryx_WSSetPort);
ORYX_WS_COMMAND(oryx_WSGetPort);
ORYX_WS_COMMAND(oryx_WSIsServerRunning);

// The message being delivered (handle). GetMessageText -> text, up to its
// first NUL byte (null for handle 0, a stale handle or an empty text).
// GetMessageData -> bytes (null for handle 0, a stale handle or none).
ORYX_WS_COMMAND(oryx_WSGetMessageText);
ORYX_WS_COMMAND(oryx_WSGetMessageData);

// Clients. CloseClient (client) -> bool (1000 "Close"). IsClientOnline
// (client) -> bool (false for 0). SetChannel (client, channel) -> bool.
// GetChannel (client) -> int32. SetProp (client, name, value) -> bool.
// GetProp (client, name) -> text.
ORYX_WS_COMMAND(oryx_WSCloseClient);
ORYX_WS_COMMAND(oryx_WSIsClientOnline);
ORYX_WS_COMMAND(oryx_WSSetChannel);
ORYX_WS_COMMAND(oryx_WSGetChannel);
ORYX_WS_COMMAND(oryx_WSSetProp);
ORYX_WS_COMMAND(oryx_WSGetProp);

// Sending -> bool. SendTo (client, type, bytes), SendToChannel (channel =
// 0 all, type, bytes): the bytes with that opcode (1 text, 2 binary; any
// other is refused). SendTextTo (client, text), SendTextToChannel (channel,
// text): a text frame. SendDataTo (client, bytes), SendDataToChannel
// (channel, bytes): a binary frame. A channel send is true when there was
// a target and every send succeeded.
ORYX_WS_COMMAND(oryx_WSSendTo);
ORYX_WS_COMMAND(oryx_WSSendToChannel);
ORYX_WS_COMMAND(oryx_WSSendTextTo);
ORYX_WS_COMMAND(oryx_WSSendTextToChannel);
ORYX_WS_COMMAND(oryx_WSSendDataTo);
ORYX_WS_COMMAND(oryx_WSSendDataToChannel);

// Channels and listings. GetClients (channel = 0) and FilterClients
// (channel = 0, name, value) -> array of int32 client ids (an array of 0
// elements when none). GetClientCount (channel = 0) -> int32.
// GetChannels (only with clients = false) -> array of int32.
// IsChannelExists (channel) -> bool (false for 0). CloseChannel (channel,
// clear = false) -> bool: closes the members (false for 0).
ORYX_WS_COMMAND(oryx_WSGetClients);
ORYX_WS_COMMAND(oryx_WSFilterClients);
ORYX_WS_COMMAND(oryx_WSGetClientCount);
ORYX_WS_COMMAND(oryx_WSGetChannels);
ORYX_WS_COMMAND(oryx_WSIsChannelExists);
ORYX_WS_COMMAND(oryx_WSCloseChannel);

#endif  // ORYX_WEBSOCKET_EXPORTS_WEBSOCKET_COMMANDS_H_
