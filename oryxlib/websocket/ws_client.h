// VWSClient: one admitted WebSocket client of a VWebSocketServer - a weak
// handle of its transport connection, the module's text properties and
// its channel number (0 = none).
//
// Names and values are GBK texts compared byte for byte. An absent
// property reads as the empty text and is not created by reading.
//
// Thread safety: every member may be called from any thread; the record's
// own lock guards the properties and the channel. The record is owned by
// the server's client table, whose lock its callers hold.
#ifndef ORYX_WEBSOCKET_WS_CLIENT_H_
#define ORYX_WEBSOCKET_WS_CLIENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

namespace oryx {
namespace websocket {

// A transport connection, as the transport hands it out: the record never
// keeps the connection alive.
using ConnectionHandle = std::weak_ptr<void>;

class VWSClient {
 public:
  explicit VWSClient(ConnectionHandle connection) : connection_(std::move(connection)) {}
  VWSClient(const VWSClient&) = delete;
  VWSClient& operator=(const VWSClient&) = delete;

  const ConnectionHandle& connection() const { return connection_; }

  int32_t GetChannel() const;
  void SetChannel(int32_t channel);

  // The property's value; "" when absent.
  std::string GetProp(const std::string& name) const;
  void SetProp(const std::string& name, const std::string& value);
  // True when the property exists and its value equals `value` exactly.
  bool MatchProp(const std::string& name, const std::string& value) const;

 private:
  const ConnectionHandle connection_;
  std::map<std::string, std::string> props_;
  int32_t channel_ = 0;
  mutable std::shared_mutex lock_;
};

}  // namespace websocket
}  // namespace oryx

#endif  // ORYX_WEBSOCKET_WS_CLIENT_H_
