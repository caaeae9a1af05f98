/*
 * Reads and changes one client's channel and properties under the record's own lock, shared for
 * readers and exclusive for writers.
 */
#include "oryxlib/websocket/ws_client.h"

#include <mutex>

namespace oryx {
namespace websocket {

int32_t VWSClient::GetChannel() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return channel_;
}

void VWSClient::SetChannel(int32_t channel) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  channel_ = channel;
}

std::string VWSClient::GetProp(const std::string& name) const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  // Looked up with find, since operator[] would insert a missing name while only a shared lock is
  // held.
  auto it = props_.find(name);
  return it == props_.end() ? std::string() : it->second;
}

void VWSClient::SetProp(const std::string& name, const std::string& value) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  props_[name] = value;
}

bool VWSClient::MatchProp(const std::string& name, const std::string& value) const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  auto it = props_.find(name);
  // An absent property does not match even an empty value.
  return it != props_.end() && it->second == value;
}

}  // namespace websocket
}  // namespace oryx
