// The client and channel tables of VWebSocketServer, with connections that
// are no transport connections (sends and closes to them fail).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/http/exports/server_commands.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/websocket/websocket_server.h"
#include "oryxlib/websocket/ws_endpoints.h"

namespace oryx::websocket {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  // Admits client `id` with a handle of its own.
  void Admit(int32_t id) {
    handles_.push_back(std::make_shared<int>(id));
    server_.AddClient(handles_.back(), id);
  }
  std::vector<int32_t> Clients(int32_t channel) {
    std::vector<int32_t> out;
    server_.GetClients(channel, &out);
    // The tests compare whole lists, so sorting keeps them independent of the order in which the
    // server returns ids.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<int32_t> Channels(bool only_with_clients) {
    std::vector<int32_t> out;
    server_.GetChannels(&out, only_with_clients);
    std::sort(out.begin(), out.end());
    return out;
  }
  using Ids = std::vector<int32_t>;

  // Declared before server_ and so destroyed after it: the handles outlive the tables that were
  // given them.
  std::vector<std::shared_ptr<int>> handles_;
  VWebSocketServer server_;
};

TEST_F(TablesTest, NewServer) {
  EXPECT_EQ(server_.GetPort(), 9002);
  EXPECT_FALSE(server_.IsRunning());
  EXPECT_EQ(Clients(0), Ids{});
  EXPECT_EQ(Channels(false), Ids{});
  // Channel 0 means every client, whatever channel each is in. It is never an entry of its own, so
  // it does not exist and cannot be closed.
  EXPECT_FALSE(server_.IsChannelExists(0));
  EXPECT_FALSE(server_.CloseChannel(0, true));
  EXPECT_FALSE(server_.Stop());
  EXPECT_EQ(server_.GetOwner(), nullptr);
}

TEST_F(TablesTest, MovingKeepsTheOldChannelsEmptyEntry) {
  Admit(1);
  Admit(2);
  ASSERT_TRUE(server_.SetClientChannel(1, 5));
  ASSERT_TRUE(server_.SetClientChannel(1, 7));
  // Client 1 went to 5 and then to 7. Channel 5 has lost its only member but keeps its entry, so
  // it is listed here and left out when only channels with clients are asked for.
  EXPECT_EQ(Channels(false), (Ids{5, 7}));
  EXPECT_EQ(Channels(true), Ids{7});
  EXPECT_TRUE(server_.IsChannelExists(5));
  EXPECT_EQ(server_.GetClientCount(5), 0);
  EXPECT_EQ(Clients(7), Ids{1});
  EXPECT_EQ(server_.GetClientChannel(1), 7);
  // The same channel again leaves it a member; 0 only leaves.
  ASSERT_TRUE(server_.SetClientChannel(1, 7));
  EXPECT_EQ(Clients(7), Ids{1});
  ASSERT_TRUE(server_.SetClientChannel(1, 0));
  EXPECT_EQ(Clients(7), Ids{});
  EXPECT_FALSE(server_.IsChannelExists(0));
  EXPECT_FALSE(server_.SetClientChannel(99, 7));
  // An unknown client reads as 0, the same answer as for a client in no channel.
  EXPECT_EQ(server_.GetClientChannel(99), 0);
}

TEST_F(TablesTest, LookupsCreateNothing) {
  Admit(1);
  EXPECT_TRUE(server_.CloseChannel(5, false));  // no entry: still true
  EXPECT_FALSE(server_.IsChannelExists(5));
  EXPECT_EQ(Clients(9), Ids{});
  EXPECT_EQ(server_.GetClientCount(9), 0);
  EXPECT_EQ(server_.GetClientProp(1, "missing"), "");
  std::vector<int32_t> out;
  // The order of these two checks matters: had the read of "missing" just before created an empty
  // property, client 1 would match the empty value here and the result would be 1.
  EXPECT_EQ(server_.FilterClients(0, "missing", "", &out), 0);  // absent is not empty
  EXPECT_EQ(Channels(false), Ids{});
  EXPECT_FALSE(server_.IsClientOnline(2));
  EXPECT_FALSE(server_.CloseClient(2));
}

TEST_F(TablesTest, ClosingAChannelWithClearingRemovesItsEntryForGood) {
  for (int32_t id : {1, 2, 3}) Admit(id);
  server_.SetClientChannel(1, 7);
  server_.SetClientChannel(2, 7);
  // The closes fail here (no transport); the channel is closed all the same.
  EXPECT_TRUE(server_.CloseChannel(7, true));
  EXPECT_FALSE(server_.IsChannelExists(7));
  EXPECT_EQ(server_.GetClientChannel(1), 7);  // records stay until their close events
  // Client 1's record still names channel 7, whose entry is gone. Removing the client must look
  // that entry up without creating it again, which the check after both removals confirms.
  server_.RemoveClient(1);
  server_.RemoveClient(2);
  EXPECT_FALSE(server_.IsChannelExists(7));
  EXPECT_EQ(Clients(0), Ids{3});
  // Without clearing the entry stays, emptied.
  server_.SetClientChannel(3, 8);
  EXPECT_TRUE(server_.CloseChannel(8, false));
  EXPECT_TRUE(server_.IsChannelExists(8));
  EXPECT_EQ(Clients(8), Ids{});
}

TEST_F(TablesTest, LeavingRemovesTheClientFromItsChannel) {
  Admit(1);
  Admit(2);
  // Channel ids may be negative; only 0 has a special meaning.
  server_.SetClientChannel(1, -3);
  server_.SetClientChannel(2, -3);
  server_.RemoveClient(1);
  EXPECT_EQ(Clients(-3), Ids{2});
  server_.RemoveClient(2);
  EXPECT_EQ(Clients(-3), Ids{});
  // The last member's leaving empties the entry but does not remove it; CloseChannel with clearing
  // does that.
  EXPECT_TRUE(server_.IsChannelExists(-3));
  EXPECT_EQ(Clients(0), Ids{});
  server_.RemoveClient(2);  // twice: nothing
}

TEST_F(TablesTest, PropertiesAndFilters) {
  for (int32_t id : {1, 2, 3}) Admit(id);
  const std::string name = "\xD0\xD5\xC3\xFB";  // 姓名
  EXPECT_TRUE(server_.SetClientProp(1, name, "a"));
  EXPECT_TRUE(server_.SetClientProp(2, name, "A"));
  EXPECT_TRUE(server_.SetClientProp(3, name, ""));
  // Client 4 was never admitted, so there is no record to hold the property.
  EXPECT_FALSE(server_.SetClientProp(4, name, "a"));
  server_.SetClientChannel(2, 5);
  std::vector<int32_t> out;
  struct Case {
    int32_t channel;
    std::string name, value;
    // The cases show that values match by exact case ("a" finds client 1, "A" client 2), that an
    // empty value matches only a client that has the property set to empty (3), and that channel 0
    // still finds client 2 after its move to 5. Client 1 is in no channel, so "a" in channel 5
    // finds nobody.
    Ids want;
  } cases[] = {{0, name, "a", {1}},   {0, name, "A", {2}}, {0, name, "", {3}},
               {5, name, "A", {2}},   {5, name, "a", {}},  {0, "other", "", {}},
               {9, name, "a", {}}};
  for (const Case& c : cases) {
    // The vector is reused from case to case, so a case that expects no ids after one that found
    // some also proves that the call replaces the old contents.
    server_.FilterClients(c.channel, c.name, c.value, &out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, c.want) << "channel " << c.channel << " value '" << c.value << "'";
  }
  EXPECT_EQ(server_.GetClientProp(1, name), "a");
  server_.SetClientProp(1, name, "b");
  EXPECT_EQ(server_.GetClientProp(1, name), "b");
}

TEST_F(TablesTest, AnAdmittedIdKeepsItsRecord) {
  Admit(1);
  server_.SetClientProp(1, "k", "v");
  // The second admission brings a new handle for the same id. The record must survive it with its
  // properties, and the client must not be counted twice.
  Admit(1);
  EXPECT_EQ(server_.GetClientProp(1, "k"), "v");
  EXPECT_EQ(server_.GetClientCount(0), 1);
}

TEST_F(TablesTest, SendsNeedATargetAndEverySendToSucceed) {
  const char bytes[] = "x";
  // False has three causes in this test: no client at all, a channel without an entry, and a
  // target whose send fails.
  EXPECT_FALSE(server_.SendToChannel(0, kWsText, bytes, 1));  // no clients
  Admit(1);
  Admit(2);
  server_.SetClientChannel(1, 4);
  EXPECT_FALSE(server_.SendToChannel(6, kWsText, bytes, 1));  // no entry
  EXPECT_FALSE(server_.SendToChannel(4, kWsText, bytes, 1));  // the send fails
  EXPECT_FALSE(server_.SendToChannel(0, kWsBinary, bytes, 1));
  EXPECT_FALSE(server_.SendToClient(1, kWsText, bytes, 1));
  EXPECT_FALSE(server_.SendToClient(3, kWsText, bytes, 1));
  EXPECT_FALSE(server_.CloseClient(1));
}

TEST(WebSocketAddress, StripPort) {
  // With brackets, the text between them is the address, so the colons of an IPv6 address survive.
  // Without brackets the cut is at the first colon, which turns "host:1:2" into "host". A bracket
  // that is never closed leaves the text as it was.
  struct Case {
    const char* address;
    const char* ip;
  } cases[] = {{"192.168.1.20:51234", "192.168.1.20"}, {"[2001:db8::1]:443", "2001:db8::1"},
               {"[::1]:80", "::1"},                   {"10.0.0.1", "10.0.0.1"},
               {"", ""},                              {"[broken", "[broken"},
               {"host:1:2", "host"}};
  for (const Case& c : cases) EXPECT_EQ(VWebSocketServer::StripPort(c.address), c.ip) << c.address;
}

TEST(WebSocketClientIds, NeverZeroAndNeverAnIdInUse) {
  detail::ClientIdPool pool;
  const int32_t first = pool.Take();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(pool.Take(), 2);
  pool.Give(1);
  // The id just given back is not handed out next: the counter moves on to 3, which leaves 2 and 3
  // in use.
  EXPECT_EQ(pool.Take(), 3);
  EXPECT_EQ(pool.InUse(), 2u);
  // At the top the counter goes round to 1, skipping ids in use; never 0.
  detail::ClientIdPool wrapping(INT32_MAX - 2);
  // The constructor's argument acts as the last id handed out, so the first Take returns the one
  // after it. After the wrap, 1 is free and then 2. INT32_MAX - 1 was given back, so INT32_MAX, 1
  // and 2 make the three in use.
  EXPECT_EQ(wrapping.Take(), INT32_MAX - 1);
  EXPECT_EQ(wrapping.Take(), INT32_MAX);
  EXPECT_EQ(wrapping.Take(), 1);
  wrapping.Give(INT32_MAX - 1);
  EXPECT_EQ(wrapping.Take(), 2);
  EXPECT_EQ(wrapping.InUse(), 3u);
}

// The connection data gives its id back when the connection is freed.
TEST(WebSocketClientIds, ConnectionsGiveTheirIdBack) {
  VWebSocketServer server;
  auto pool = std::make_shared<detail::ClientIdPool>();
  {
    // The pool and the id are set by hand here, so the end of this block tests the tag's
    // destruction alone: the count falls from 1 to 0 with no call to Give.
    detail::ConnectionTag tag;
    tag.id_pool = pool;
    tag.client_id = pool->Take();
    EXPECT_EQ(pool->InUse(), 1u);
  }
  EXPECT_EQ(pool->InUse(), 0u);
  detail::ConnectionTag named;
  server.NameConnection(named);
  const int32_t id = named.client_id;
  EXPECT_NE(id, 0);
  server.NameConnection(named);
  EXPECT_EQ(named.client_id, id);  // named once
}

TEST(WebSocketMessages, NoHandleNamesAMessageOutsideItsCall) {
  VWebSocketServer server;
  bool ran = false;
  // No message is being delivered, so every number must be refused, small and plausible ones
  // included, and the callback must not run.
  for (int32_t handle : {0, 1, -1, 12345}) {
    EXPECT_FALSE(server.WithMessage(handle, [&](const std::string&, int32_t) { ran = true; }));
  }
  EXPECT_FALSE(ran);
}

// Module threads drive the tables while the loop thread admits and removes
// clients; the lock order keeps them apart.
TEST(WebSocketTablesConcurrent, ModuleThreadsAndTheLoop) {
  VWebSocketServer server;
  std::vector<std::shared_ptr<int>> handles;
  for (int i = 0; i < 64; ++i) handles.push_back(std::make_shared<int>(i));
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    for (int round = 0; round < 200; ++round) {
      for (int32_t id = 1; id <= 64; ++id) server.AddClient(handles[id - 1], id);
      // Odd ids leave and come back in each round, while even ids are admitted again over a record
      // that already exists. After the last round the 32 even ids remain.
      for (int32_t id = 1; id <= 64; id += 2) server.RemoveClient(id);
    }
    stop = true;
  });
  std::vector<std::thread> modules;
  for (int t = 0; t < 3; ++t) {
    modules.emplace_back([&, t] {
      std::vector<int32_t> out;
      int32_t n = 0;
      while (!stop) {
        const int32_t id = 1 + (n++ % 64);
        // The channel is between 1 and 4 and differs by thread: for client 1 the three threads
        // choose 2, 3 and 4. They therefore pull the same client in different directions while the
        // loop may be removing it.
        server.SetClientChannel(id, 1 + (id + t) % 4);
        server.SetClientProp(id, "k", std::to_string(t));
        server.FilterClients(1 + t, "k", "1", &out);
        server.GetClients(0, &out);
        server.GetChannels(&out, true);
        server.GetClientCount(2);
        // Thread 0 also removes the entry of channel 4; the other two only empty it, so both ways
        // of closing run against clients that are joining.
        server.CloseChannel(4, t == 0);
        server.GetClientProp(id, "k");
      }
    });
  }
  loop.join();
  for (auto& m : modules) m.join();
  // Channel sets hold only admitted ids.
  std::vector<int32_t> all, members;
  // Read after all threads are joined, so both lists describe the same final state. An id found in
  // a channel but not here would mean that a move had put back a client already removed.
  server.GetClients(0, &all);
  for (int32_t channel : {1, 2, 3, 4}) {
    server.GetClients(channel, &members);
    for (int32_t id : members) EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;
  }
}

}  // namespace
}  // namespace oryx::websocket

namespace oryx::websocket {
namespace {

// The owner site is released while the loop thread writes log lines and
// reads its charset: a site being released is never touched.
TEST(WebSocketOwnerConcurrent, AReleasedOwnerIsNeverTouched) {
  auto* site = new http_server::ZNHttpServer;
  RegisterLiveObject(site, http_server::kHostObjHttpServer);
  VWebSocketServer server;
  server.SetOwner(site);
  std::atomic<int> uses{0};
  std::atomic<bool> released{false};
  std::atomic<int> after_release{0};
  std::thread loop([&] {
    while (after_release < 100) {
      std::string charset;
      // Read before the owner is used. If it is already true, the whole call came after the
      // release and must find no owner. Read afterwards, it could turn true in the middle of a
      // call that had rightly succeeded. Passes that overlap the release are therefore not judged.
      const bool was_released = released;
      const bool had = server.OwnerCharset(&charset);
      server.LogInfo("line");
      if (was_released) {
        EXPECT_FALSE(had);
        ++after_release;
      }
      ++uses;
    }
  });
  while (uses < 100) std::this_thread::yield();
  // The order is fixed: unregister, then set the flag, then delete. The flag may turn true only
  // once the site can no longer be found, or the loop's expectation would fail.
  UnregisterLiveObject(site);  // as the server family's last Release does
  released = true;
  delete site;
  loop.join();
  std::string charset;
  EXPECT_FALSE(server.OwnerCharset(&charset));
  EXPECT_FALSE(server.LogError("after"));
}

}  // namespace
}  // namespace oryx::websocket
