// beast_echo: a WebSocket echo server on Boost.Beast, one event-loop thread.
// Every message goes back with its own type (text or binary). TCP_NODELAY
// is set on every accepted socket.
//
//   beast_echo PORT
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Tcp = asio::ip::tcp;

namespace {

// One connection: read a message, write it back, read the next.
class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(Tcp::socket socket) : ws_(std::move(socket)) {}

  void Start() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).set_option(Tcp::no_delay(true), ec);
    ws_.async_accept([self = shared_from_this()](beast::error_code e) {
      if (!e) self->Read();
    });
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code e, size_t) {
      if (!e) self->Write();
    });
  }
  void Write() {
    ws_.text(ws_.got_text());
    ws_.async_write(buffer_.data(), [self = shared_from_this()](beast::error_code e, size_t) {
      if (e) return;
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  websocket::stream<Tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

class Listener {
 public:
  Listener(asio::io_context& io, unsigned short port) : io_(io), acceptor_(io) {
    const Tcp::endpoint where(Tcp::v4(), port);
    acceptor_.open(where.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(where);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }
  void Accept() {
    acceptor_.async_accept(io_, [this](beast::error_code e, Tcp::socket socket) {
      if (!e) std::make_shared<Session>(std::move(socket))->Start();
      Accept();
    });
  }

 private:
  asio::io_context& io_;
  Tcp::acceptor acceptor_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: beast_echo PORT\n");
    return 2;
  }
  asio::io_context io(1);
  Listener listener(io, static_cast<unsigned short>(std::atoi(argv[1])));
  listener.Accept();
  io.run();
}
