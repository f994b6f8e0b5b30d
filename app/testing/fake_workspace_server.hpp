// A workspace server stand-in for the client's tests: Boost.Beast on
// 127.0.0.1 at a port the system picks. It records every request and
// answers each with the next scripted reply, or with what the handler
// makes of the request once the script is spent (404 without one).
//
// A reply can also stay silent (no head until the client gives up), send
// a body that never ends, for the client's limits, or close the connection
// halfway through the body it announced, or send bytes of the test's own
// (a head no real server would send) and close.
//
// Thread safety: the accessors may be called from any thread; each
// connection is served on its own thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ombrel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.contains(name); }
};

struct ScriptedReply {
  // Hangup closes the connection without a byte of reply; Garbage answers
  // bytes that are not HTTP; Raw answers `body` as it stands, head included.
  enum class Mode { Normal, Silent, Endless, CutShort, Hangup, Garbage, Raw };
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Mode mode = Mode::Normal;

  static ScriptedReply of(unsigned status, std::string body = {},
                          std::vector<std::pair<std::string, std::string>> headers = {}) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
  }
  // A reply as the workspace server's own routes send it: with its protocol header.
  static ScriptedReply from_server(unsigned status, std::string body = {},
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("x-ombrel-protocol", "12");
    return of(status, std::move(body), std::move(headers));
  }
  static ScriptedReply raw(std::string bytes) {
    ScriptedReply reply;
    reply.body = std::move(bytes);
    reply.mode = Mode::Raw;
    return reply;
  }
  static ScriptedReply in_mode(Mode mode, unsigned status = 200) {
    ScriptedReply reply;
    reply.status = status;
    reply.mode = mode;
    return reply;
  }
};

class FakeWorkspaceServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  FakeWorkspaceServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FakeWorkspaceServer() {
    stopping_ = true;
    {
      // Wakes the blocking accept.
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket poke(io_);
      poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    }
    accept_thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (auto& socket : sockets_) {
        boost::system::error_code ec;
        socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
      }
    }
    for (auto& t : connection_threads_) t.join();
  }

  FakeWorkspaceServer(const FakeWorkspaceServer&) = delete;
  FakeWorkspaceServer& operator=(const FakeWorkspaceServer&) = delete;

  unsigned short port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void script(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
  }
  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The connections accepted so far.
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return sockets_.size();
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec || stopping_) break;
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket);
      connection_threads_.emplace_back([this, socket] { serve(*socket); });
    }
  }

  ScriptedReply next_reply(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!script_.empty()) {
      ScriptedReply reply = std::move(script_.front());
      script_.pop_front();
      return reply;
    }
    if (handler_) return handler_(request);
    return ScriptedReply::of(404);
  }

  void serve(boost::asio::ip::tcp::socket& socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(512u * 1024u * 1024u);
      boost::system::error_code ec;
      http::read(socket, buffer, parser, ec);
      if (ec) return;
      const auto& in = parser.get();
      RecordedRequest request;
      request.method = std::string(in.method_string());
      request.target = std::string(in.target());
      for (const auto& field : in) {
        std::string name(field.name_string());
        for (char& c : name)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        request.headers[name] = std::string(field.value());
      }
      request.body = in.body();
      ScriptedReply reply = next_reply(request);
      if (reply.mode == ScriptedReply::Mode::Silent) {
        // Holds the connection until the client drops it.
        char byte;
        socket.read_some(boost::asio::buffer(&byte, 1), ec);
        return;
      }
      if (reply.mode == ScriptedReply::Mode::Hangup) {
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        return;
      }
      if (reply.mode == ScriptedReply::Mode::Garbage || reply.mode == ScriptedReply::Mode::Raw) {
        const std::string bytes =
            reply.mode == ScriptedReply::Mode::Raw ? reply.body : std::string("\x16\x03\x01 not a reply\r\n\r\n");
        boost::asio::write(socket, boost::asio::buffer(bytes), ec);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        return;
      }
      if (reply.mode == ScriptedReply::Mode::Endless) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\nContent-Type: application/json\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(head), ec);
        const std::string chunk(64 * 1024, ' ');
        while (!ec && !stopping_) boost::asio::write(socket, boost::asio::buffer(chunk), ec);
        return;
      }
      if (reply.mode == ScriptedReply::Mode::CutShort) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\nContent-Length: " +
                           std::to_string(2 * reply.body.size() + 2) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        boost::asio::write(socket, boost::asio::buffer(head + "\r\n" + reply.body), ec);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        return;
      }
      http::response<http::string_body> out{static_cast<http::status>(reply.status), 11};
      for (const auto& [name, value] : reply.headers) out.set(name, value);
      out.body() = std::move(reply.body);
      out.keep_alive(in.keep_alive());
      out.prepare_payload();
      http::write(socket, out, ec);
      if (ec || !in.keep_alive()) return;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::deque<ScriptedReply> script_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace ombrel::testing
