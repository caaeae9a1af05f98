// ws_load: a WebSocket load client (websocketpp over Boost.Asio). It opens
// N connections, keeps one message in flight on each (the next is sent when
// the echo of the last has come back) and reports, for the measured window,
// messages per second and the round trip at the 50th and 99th percentile.
//
//   ws_load --port P [--host 127.0.0.1] [--connections N] [--size BYTES]
//           [--binary] [--seconds S] [--warmup S] [--threads T]
//
// Prints one line: "messages_per_second=X p50_us=Y p99_us=Z errors=E".
// Exit status 1 when a connection fails or an echo differs in size.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/concurrency/none.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// Each thread drives its own endpoint and loop: no locks inside.
struct ClientConfig : websocketpp::config::asio_client {
  // The library's locks become no-ops. This holds because one thread runs each endpoint; a send
  // from another thread while the loop runs would be a data race.
  typedef websocketpp::concurrency::none concurrency_type;
  static const websocketpp::log::level elog_level = websocketpp::log::elevel::none;
  static const websocketpp::log::level alog_level = websocketpp::log::alevel::none;
  struct transport_config : websocketpp::config::asio_client::transport_config {
    typedef websocketpp::concurrency::none concurrency_type;
    // Lets the transport do without a strand around its handlers, again relying on one thread per
    // loop.
    static const bool enable_multithreading = false;
  };
  // Needed so that the endpoint is built from the transport_config above; the inherited typedef
  // names the base configuration's transport.
  typedef websocketpp::transport::asio::endpoint<transport_config> transport_type;
};
using Client = websocketpp::client<ClientConfig>;

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  int connections = 1;
  size_t size = 32;
  bool binary = false;
  double seconds = 5;
  double warmup = 1;
  int threads = 1;
};

// Main alone moves the phase forward; the message handlers on the worker threads read it.
enum Phase { kWarmup, kMeasure, kDone };
std::atomic<int> g_phase{kWarmup};
std::atomic<int> g_open{0};
std::atomic<int> g_failed{0};

// Main fills a worker before its thread starts, then leaves it to that thread until the join, so
// the plain counters and vectors need no lock. Entries of sent and handles with the same index
// belong to the same connection.
struct Worker {
  Client client;
  std::string payload;
  websocketpp::frame::opcode::value opcode;
  std::vector<Clock::time_point> sent;  // per connection of this worker
  std::vector<websocketpp::connection_hdl> handles;
  std::vector<int64_t> samples_ns;
  int64_t counted = 0;
  int64_t errors = 0;
};

void Send(Worker& w, size_t index) {
  // Stamped before the send, so the round trip includes the client's own framing and queueing. One
  // time per connection is enough because only one message is in flight on it.
  w.sent[index] = Clock::now();
  websocketpp::lib::error_code ec;
  w.client.send(w.handles[index], w.payload.data(), w.payload.size(), w.opcode, ec);
  if (ec) ++w.errors;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--binary") {
      o.binary = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "ws_load: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--port") {
      o.port = std::atoi(v.c_str());
    } else if (a == "--host") {
      o.host = v;
    } else if (a == "--connections") {
      o.connections = std::atoi(v.c_str());
    } else if (a == "--size") {
      o.size = static_cast<size_t>(std::atol(v.c_str()));
    } else if (a == "--seconds") {
      o.seconds = std::atof(v.c_str());
    } else if (a == "--warmup") {
      o.warmup = std::atof(v.c_str());
    } else if (a == "--threads") {
      o.threads = std::atoi(v.c_str());
    } else {
      std::fprintf(stderr, "ws_load: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (o.port <= 0 || o.connections <= 0 || o.threads <= 0) {
    std::fprintf(stderr, "usage: ws_load --port P [--connections N] [--size B] [--binary] [--seconds S]\n");
    return 2;
  }
  // Gives each worker at least one connection: 8 threads for 3 connections become 3. A loop
  // without work would return at once.
  o.threads = std::min(o.threads, o.connections);
  const std::string uri = "ws://" + o.host + ":" + std::to_string(o.port) + "/";

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < o.threads; ++t) {
    // The handlers below keep references to the worker, so it lives on the heap and stays put when
    // the vector grows.
    auto w = std::make_unique<Worker>();
    w->payload.assign(o.size, o.binary ? '\x5a' : 'x');
    w->opcode = o.binary ? websocketpp::frame::opcode::binary : websocketpp::frame::opcode::text;
    w->client.clear_access_channels(websocketpp::log::alevel::all);
    w->client.clear_error_channels(websocketpp::log::elevel::all);
    w->client.init_asio();
    workers.push_back(std::move(w));
  }
  for (int c = 0; c < o.connections; ++c) {
    // Connections are dealt out in turn: with 5 connections and 2 threads, worker 0 gets
    // connections 0, 2 and 4 as its indexes 0, 1 and 2.
    Worker& w = *workers[c % o.threads];
    const size_t index = w.handles.size();
    websocketpp::lib::error_code ec;
    Client::connection_ptr con = w.client.get_connection(uri, ec);
    if (ec) {
      std::fprintf(stderr, "ws_load: %s\n", ec.message().c_str());
      return 1;
    }
    // Runs on the worker's thread once the handshake is done. Nagle's algorithm is switched off
    // first, as it could hold back small frames and distort the round trip; then the first message
    // starts the echo cycle.
    con->set_open_handler([&w, index](websocketpp::connection_hdl h) {
      boost::system::error_code bec;
      w.client.get_con_from_hdl(h)->get_raw_socket().set_option(boost::asio::ip::tcp::no_delay(true), bec);
      ++g_open;
      Send(w, index);
    });
    con->set_fail_handler([](websocketpp::connection_hdl) { ++g_failed; });
    con->set_message_handler([&w, index, &o](websocketpp::connection_hdl, Client::message_ptr msg) {
      const int phase = g_phase.load(std::memory_order_relaxed);
      // Returning without a send ends the cycle on this connection.
      if (phase == kDone) return;
      if (msg->get_payload().size() != o.size) ++w.errors;
      // An echo counts by its arrival, so the first sample of a connection may time a message sent
      // during warm-up. Size errors above count in the warm-up as well.
      if (phase == kMeasure) {
        w.samples_ns.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - w.sent[index]).count());
        ++w.counted;
      }
      Send(w, index);
    });
    w.handles.push_back(con->get_handle());
    w.sent.emplace_back();
    // This only queues the connect. Nothing proceeds until run() is called below, by which time
    // sent and handles have their final size.
    w.client.connect(con);
  }

  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->client.run(); });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // Ends early once each connection has either opened or failed; the deadline covers those that do
  // neither.
  while (g_open.load() + g_failed.load() < o.connections && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool ok = g_open.load() == o.connections;
  if (ok) {
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    g_phase = kMeasure;
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    g_phase = kDone;
    // The rate uses the measured time, since a sleep may last longer than asked.
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    for (auto& w : workers) w->client.stop();
    // The samples and counters are not atomic, so they may be read only after the join.
    for (auto& t : threads) t.join();
    std::vector<int64_t> all;
    int64_t counted = 0, errors = 0;
    for (auto& w : workers) {
      all.insert(all.end(), w->samples_ns.begin(), w->samples_ns.end());
      counted += w->counted;
      errors += w->errors;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
      // Takes the sample at index p * n of the sorted list, in microseconds: with 5 samples p50
      // gives 2.5, cut to index 2, the middle one. Without samples the result is 0.
      return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))] / 1000.0;
    };
    std::printf("messages_per_second=%.0f p50_us=%.1f p99_us=%.1f errors=%lld\n", counted / elapsed, pct(0.50),
                pct(0.99), static_cast<long long>(errors));
    return errors == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "ws_load: %d of %d connections opened\n", g_open.load(), o.connections);
  for (auto& w : workers) w->client.stop();
  // The join is needed on this path too, because destroying a joinable std::thread terminates the
  // process.
  for (auto& t : threads) t.join();
  return 1;
}
