// The client and channel tables of VWebSocketServer, with closing and
// sending. Locks: channel table (CH) before client table (CL) before a
// record's own lock; transport calls made with CL held never run this
// server's handlers before they return.
#include <exception>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/websocket/websocket_server.h"
#include "oryxlib/websocket/ws_endpoints.h"
#include "oryxlib/websocket/ws_texts.h"

namespace oryx {
namespace websocket {

namespace {
using Shared = std::shared_lock<std::shared_mutex>;
using Exclusive = std::unique_lock<std::shared_mutex>;
constexpr uint16_t kNormalClosure = 1000;
}  // namespace

// Takes the client lock alone because no channel set changes here; joining a channel is the work
// of SetClientChannel.
void VWebSocketServer::AddClient(const ConnectionHandle& connection, int32_t id) {
  Exclusive cl(clients_lock_);
  clients_.try_emplace(id, connection);  // a present id keeps its record
}

// Both locks are exclusive from the start: the channel is known only once the record is found, yet
// the channel lock must be taken before the client lock. An id without a record changes nothing,
// so a second removal does no harm.
void VWebSocketServer::RemoveClient(int32_t id) {
  Exclusive ch(channels_lock_);
  Exclusive cl(clients_lock_);
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  const int32_t channel = it->second.GetChannel();
  // Channel 0 means none. The entry of any other number may already be gone, since CloseChannel
  // can erase it while its clients still have records.
  if (channel != 0) {
    auto entry = channels_.find(channel);
    if (entry != channels_.end()) entry->second.erase(id);  // the entry stays
  }
  clients_.erase(it);
}

bool VWebSocketServer::IsClientOnline(int32_t id) const {
  Shared cl(clients_lock_);
  return clients_.count(id) != 0;
}

// 0 means either an unknown id or a client in no channel; IsClientOnline tells the two apart.
int32_t VWebSocketServer::GetClientChannel(int32_t id) const {
  Shared cl(clients_lock_);
  auto it = clients_.find(id);
  return it == clients_.end() ? 0 : it->second.GetChannel();
}

// The client lock can be shared because only a record changes, not the map. The exclusive channel
// lock keeps two moves of one client apart, so the old channel read here is the one whose set
// still holds the id.
bool VWebSocketServer::SetClientChannel(int32_t id, int32_t channel) {
  Exclusive ch(channels_lock_);
  Shared cl(clients_lock_);
  auto it = clients_.find(id);
  if (it == clients_.end()) return false;
  const int32_t old = it->second.GetChannel();
  it->second.SetChannel(channel);
  // Moving client 7 from channel 3 to 5 takes 7 out of set 3, which stays as an empty entry, and
  // puts it into set 5, created if new. Moving to 0 only leaves the old set.
  if (old != 0) {
    auto entry = channels_.find(old);
    if (entry != channels_.end()) entry->second.erase(id);
  }
  if (channel != 0) channels_[channel].insert(id);
  return true;
}

std::string VWebSocketServer::GetClientProp(int32_t id, const std::string& name) const {
  Shared cl(clients_lock_);
  auto it = clients_.find(id);
  return it == clients_.end() ? std::string() : it->second.GetProp(name);
}

// Writes under a shared lock: the map keeps its shape and the record's own lock covers the
// property.
bool VWebSocketServer::SetClientProp(int32_t id, const std::string& name, const std::string& value) {
  Shared cl(clients_lock_);
  auto it = clients_.find(id);
  if (it == clients_.end()) return false;
  it->second.SetProp(name, value);
  return true;
}

int32_t VWebSocketServer::GetClients(int32_t channel, std::vector<int32_t>* out) const {
  return ListClients(channel, nullptr, nullptr, out);
}

int32_t VWebSocketServer::FilterClients(int32_t channel, const std::string& name, const std::string& value,
                                        std::vector<int32_t>* out) const {
  return ListClients(channel, &name, &value, out);
}

// A null name means no filter, and value is then not read; with a name, value must be given too.
// Channel 0 lists the whole client table and needs no channel lock.
int32_t VWebSocketServer::ListClients(int32_t channel, const std::string* name, const std::string* value,
                                      std::vector<int32_t>* out) const {
  const bool filter = name != nullptr;
  out->clear();
  if (channel == 0) {
    Shared cl(clients_lock_);
    for (const auto& entry : clients_) {
      if (!filter || entry.second.MatchProp(*name, *value)) out->push_back(entry.first);
    }
  } else {
    Shared ch(channels_lock_);
    auto entry = channels_.find(channel);
    if (entry != channels_.end() && !entry->second.empty()) {
      Shared cl(clients_lock_);
      for (int32_t id : entry->second) {
        auto it = clients_.find(id);
        // Without a filter, being in the set is enough; with one, an id also needs a record to
        // compare and is left out if it has none.
        if (!filter || (it != clients_.end() && it->second.MatchProp(*name, *value))) out->push_back(id);
      }
    }
  }
  return static_cast<int32_t>(out->size());
}

// An entry outlives its last client, so emptied channels are listed too unless only_with_clients
// is set.
int32_t VWebSocketServer::GetChannels(std::vector<int32_t>* out, bool only_with_clients) const {
  out->clear();
  Shared ch(channels_lock_);
  for (const auto& entry : channels_) {
    if (!only_with_clients || !entry.second.empty()) out->push_back(entry.first);
  }
  return static_cast<int32_t>(out->size());
}

int32_t VWebSocketServer::GetClientCount(int32_t channel) const {
  if (channel == 0) {
    Shared cl(clients_lock_);
    return static_cast<int32_t>(clients_.size());
  }
  Shared ch(channels_lock_);
  auto entry = channels_.find(channel);
  return entry == channels_.end() ? 0 : static_cast<int32_t>(entry->second.size());
}

// Channel 0 is refused although other methods take it as all clients. A channel whose clients have
// all left still exists.
bool VWebSocketServer::IsChannelExists(int32_t channel) const {
  if (channel == 0) return false;
  Shared ch(channels_lock_);
  return channels_.count(channel) != 0;
}

// There are three results: true, false with the transport's message, and false with an empty
// *error when the conversion or the transport threw. CloseRecord turns the empty text into its
// unknown cause.
bool VWebSocketServer::CloseConnection(const ConnectionHandle& connection, const std::string& reason,
                                       std::string* error) {
  error->clear();
  try {
    // Close reasons travel as UTF-8 (RFC 6455).
    const std::error_code ec =
        endpoints_->Close(connection, kNormalClosure, ConvertCharset(reason, "GBK", "UTF-8"));
    if (!ec) return true;
    *error = ec.message();
  } catch (const std::exception&) {
    // An unknown cause: *error stays empty.
  }
  return false;
}

// The callers hold the client lock, which keeps the record in the table while its connection is
// used.
bool VWebSocketServer::CloseRecord(const VWSClient& client, int32_t id) {
  std::string error;
  if (CloseConnection(client.connection(), text::kCloseReason, &error)) return true;
  LogError(std::string(text::kCloseFailed) + (error.empty() ? std::string(text::kUnknownCause) : error) +
                   text::kClientTag + FormatInt(id));
  return false;
}

// True means that the transport accepted the close. The record stays in the table until
// RemoveClient takes it out.
bool VWebSocketServer::CloseClient(int32_t id) {
  Shared cl(clients_lock_);
  auto it = clients_.find(id);
  if (it == clients_.end()) return false;
  return CloseRecord(it->second, id);
}

// The result speaks of the channel number, not of the closing: it is true for an unknown channel
// and when single closes fail, which are only logged.
bool VWebSocketServer::CloseChannel(int32_t channel, bool clear) {
  if (channel == 0) return false;
  Exclusive ch(channels_lock_);
  auto entry = channels_.find(channel);
  if (entry != channels_.end() && !entry->second.empty()) {
    Shared cl(clients_lock_);
    for (int32_t id : entry->second) {
      auto it = clients_.find(id);
      if (it != clients_.end()) CloseRecord(it->second, id);
    }
    // The records keep their channel number, so a later RemoveClient looks for an id that has left
    // the set, or for an entry that is gone, and accepts both.
    entry->second.clear();
  }
  // Without clear the empty entry stays and IsChannelExists still answers true.
  if (clear && entry != channels_.end()) channels_.erase(entry);
  return true;
}

bool VWebSocketServer::SendFrame(const ConnectionHandle& connection, int32_t id, const Frame& frame) {
  std::string error;
  try {
    // A frame that could not be made carries its error in made; nothing is then sent and that
    // error is reported as the send's own. One refused text for three clients therefore logs three
    // lines.
    const std::error_code ec = frame.made ? frame.made : endpoints_->Send(connection, frame.frame);
    if (!ec) return true;
    error = text::kSendFailed + ec.message();
  } catch (const std::exception&) {
    error = std::string(text::kSendFailed) + text::kUnknownError;
  }
  LogError(error + text::kSendAbout + FormatInt(id) + text::kSendType + FormatInt(frame.type) + text::kSendLength +
           std::to_string(frame.length));
  return false;
}

// Does not report a refusal itself: the error travels in the result until SendFrame logs it with
// the client's id. The type and length are kept for that log line.
VWebSocketServer::Frame VWebSocketServer::MakeFrame(int32_t type, const void* bytes, size_t length) {
  Frame f;
  f.type = type;
  f.length = length;
  f.made = detail::WsEndpoints::MakeFrame(type, bytes, length, &f.frame);
  return f;
}

bool VWebSocketServer::SendOnConnection(const ConnectionHandle& connection, int32_t id, int32_t type,
                                        const void* bytes, size_t length) {
  return SendFrame(connection, id, MakeFrame(type, bytes, length));
}

// The lock is held through the send so that RemoveClient cannot free the record whose connection
// is in use.
bool VWebSocketServer::SendToClient(int32_t id, int32_t type, const void* bytes, size_t length) {
  Shared cl(clients_lock_);
  auto it = clients_.find(id);
  if (it == clients_.end()) return false;
  return SendOnConnection(it->second.connection(), id, type, bytes, length);
}

bool VWebSocketServer::SendToChannel(int32_t channel, int32_t type, const void* bytes, size_t length) {
  // One frame for every target.
  const Frame frame = MakeFrame(type, bytes, length);
  // One failure does not stop the rest: if the second of three targets fails, the first and third
  // are still sent to and the result is false. Having no target at all is false too.
  bool result = true;
  if (channel == 0) {
    Shared cl(clients_lock_);
    if (clients_.empty()) return false;
    for (const auto& entry : clients_) {
      if (!SendFrame(entry.second.connection(), entry.first, frame)) result = false;
    }
    return result;
  }
  Shared ch(channels_lock_);
  auto entry = channels_.find(channel);
  if (entry == channels_.end() || entry->second.empty()) return false;
  Shared cl(clients_lock_);
  for (int32_t id : entry->second) {
    auto it = clients_.find(id);
    // An id in the set without a record counts as a failure but logs nothing.
    if (it == clients_.end() || !SendFrame(it->second.connection(), id, frame)) result = false;
  }
  return result;
}

}  // namespace websocket
}  // namespace oryx
