// A small HTTP proxy of the tests' own, between a client and a real server
// on 127.0.0.1, that can misbehave the way a network or a reverse proxy
// does: hold a reply back, never answer, forward the request and then cut
// the connection before the reply (the server applied it, the client never
// learns), answer on its own without the server's headers (a gateway's
// 5xx, a captive portal's 200 page, a bare 204), hand a
// reply's body over a few bytes at a time, or pass only its start. A
// websocket upgrade is carried both ways as it comes, until `cut_websockets`
// ends every one at once (a network change under an open window).
//
// Each request is forwarded on a connection of its own ("Connection: close"
// both ways), so that every request meets the rule in force when it comes.
// The rule is chosen per request from its method and target. Once told to
// keep the client's connections, the proxy answers on the client's side as
// a reverse proxy that keeps them alive does, and the client sends its next
// request on the same connection (the server's side stays one a request).
//
// Thread safety: the setters and counters may be called from any thread;
// each connection is served on its own thread, joined once it is served (or
// by the destructor).
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace ombrel::testing {

class FaultProxy {
 public:
  enum class Fault {
    Forward,      // as the server answers, after `delay`
    Stall,        // reads the request, answers nothing until the client leaves
    DropReply,    // forwards the request, reads the server's reply, then closes without it
    OwnError,     // answers `status` itself (with `body` when given, an HTML page otherwise, none on a 204),
                  // with no x-ombrel-* header, without forwarding: a router, a captive portal
    TrickleBody,  // the head at once, then the body `chunk` bytes every `every`
    CutBody,      // the server's reply with only the first `chunk` bytes of its body, as its whole length
  };
  struct Rule {
    Fault fault = Fault::Forward;
    std::chrono::milliseconds delay{0};
    int status = 502;
    std::size_t chunk = 0;
    std::chrono::milliseconds every{0};
    std::optional<std::string> body{};
  };
  using Chooser = std::function<Rule(const std::string& method, const std::string& target)>;

  // `listen`: the port to take, for a run by hand in a given range; 0, one the system picks.
  explicit FaultProxy(std::uint16_t upstream, std::uint16_t listen = 0) : upstream_(upstream), acceptor_(io_) {
    namespace ip = boost::asio::ip;
    ip::tcp::endpoint at(ip::make_address("127.0.0.1"), listen);
    acceptor_.open(at.protocol());
    acceptor_.set_option(ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accepting_ = std::thread([this] { accept_loop(); });
  }
  ~FaultProxy() {
    stopping_ = true;
    boost::system::error_code ignored;
    {
      // A blocked accept wakes for a connection, not for a close.
      boost::asio::io_context io;
      Socket wake(io);
      wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ignored);
    }
    accepting_.join();
    acceptor_.close(ignored);
    std::list<Connection> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(connections_);
    }
    for (auto& c : left) {
      ::shutdown(c.socket->native_handle(), SHUT_RDWR);  // wakes a stalled read, from any thread
      c.thread.join();
      c.socket->close(ignored);
    }
  }
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string ws_url() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  void set_upstream(std::uint16_t port) { upstream_ = port; }
  // `only_with`, when not empty: the rule is asked only for requests whose
  // head holds it (one client's token, when several share the proxy); the
  // others pass as the server answers.
  void choose(Chooser chooser, std::string only_with = {}) {
    std::lock_guard lock(mutex_);
    chooser_ = std::move(chooser);
    only_with_ = std::move(only_with);
  }
  void forward_all() { choose(nullptr); }
  void keep_client_connections(bool keep) { keep_alive_ = keep; }
  // The bytes of the server's replies handed to the clients, heads included.
  std::uint64_t bytes_answered() const { return answered_; }
  // Ends every websocket carried now; the next ones pass again.
  std::size_t cut_websockets() {
    std::lock_guard lock(mutex_);
    for (int fd : tunnels_) ::shutdown(fd, SHUT_RDWR);
    return tunnels_.size();
  }
  // Requests seen whose method is `method` and whose target contains `piece`.
  std::size_t seen(const std::string& method, const std::string& piece) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [m, target] : seen_)
      if (m == method && target.find(piece) != std::string::npos) ++n;
    return n;
  }

 private:
  using Socket = boost::asio::ip::tcp::socket;
  struct Connection {
    std::shared_ptr<Socket> socket;
    std::shared_ptr<std::atomic<bool>> done;  // set by its thread once served
    std::thread thread;
  };

  // The connections served to their end are closed and their threads
  // joined: a soak makes tens of thousands, and each held its socket open
  // until the proxy went, up to the process's limit of files.
  void reap_served() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!it->done->load()) {
        ++it;
        continue;
      }
      it->thread.join();
      boost::system::error_code ignored;
      it->socket->close(ignored);
      it = connections_.erase(it);
    }
  }

  void accept_loop() {
    while (!stopping_) {
      auto socket = std::make_shared<Socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      reap_served();
      auto done = std::make_shared<std::atomic<bool>>(false);
      connections_.push_back(Connection{socket, done, std::thread([this, socket, done] {
                                          serve(*socket);
                                          // The client sees the connection end with what it got.
                                          ::shutdown(socket->native_handle(), SHUT_RDWR);
                                          done->store(true);
                                        })});
    }
  }

  static std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // The head's lines with any Connection field replaced by "close" (or `connection`).
  static std::string closing_head(const std::string& head, const char* connection = "close") {
    std::string out;
    std::size_t at = 0;
    while (at < head.size()) {
      auto end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      const std::string line = head.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      if (lower(line).starts_with("connection:")) continue;
      out += line + "\r\n";
    }
    return out + "Connection: " + connection + "\r\n\r\n";
  }

  static std::size_t content_length(const std::string& head) {
    const std::string low = lower(head);
    auto at = low.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::stoull(low.substr(at + 17)));
  }

  // The client's requests, one after the other while its connection is kept.
  void serve(Socket& client) {
    std::string buffer;
    while (serve_one(client, buffer) && keep_alive_ && !stopping_) {
    }
  }

  // One request; true when the client was answered whole.
  bool serve_one(Socket& client, std::string& buffer) {
    boost::system::error_code ec;
    const std::size_t head_end = boost::asio::read_until(client, boost::asio::dynamic_buffer(buffer), "\r\n\r\n", ec);
    if (ec) return false;
    std::string head = buffer.substr(0, head_end);
    const std::size_t length = content_length(head);
    std::string body = buffer.substr(head_end, length);
    buffer.erase(0, std::min(buffer.size(), head_end + length));
    if (body.size() < length) {
      const std::size_t missing = length - body.size();
      std::string rest(missing, '\0');
      boost::asio::read(client, boost::asio::buffer(rest), ec);
      if (ec) return false;
      body += rest;
    }
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    const std::string method = head.substr(0, first_space);
    const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
    Rule rule;
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(method, target);
      if (chooser_ && (only_with_.empty() || head.find(only_with_) != std::string::npos))
        rule = chooser_(method, target);
    }
    if (lower(head).find("\r\nupgrade: websocket") != std::string::npos) {
      tunnel(client, head + body);
      return false;  // a carried websocket ends its connection
    }
    if (rule.fault == Fault::OwnError) {
      const std::string page = rule.body.value_or(rule.status == 204 ? "" : "<h1>Bad Gateway</h1>\n");
      const std::string reply = "HTTP/1.1 " + std::to_string(rule.status) +
                                (rule.status < 300 ? " OK" : " Proxy Error") +
                                (page.empty() ? "" : "\r\nContent-Type: text/html") +
                                "\r\nContent-Length: " + std::to_string(page.size()) +
                                "\r\nConnection: close\r\n\r\n" + page;
      boost::asio::write(client, boost::asio::buffer(reply), ec);
      return false;
    }
    if (rule.fault == Fault::Stall) {
      char byte = 0;
      client.read_some(boost::asio::buffer(&byte, 1), ec);  // until the client gives up
      return false;
    }
    std::string reply = forward(closing_head(head) + body);
    if (reply.empty()) return false;  // the server is away: the client sees the connection close
    if (rule.fault == Fault::DropReply) return false;
    if (rule.delay.count() > 0) std::this_thread::sleep_for(rule.delay);
    const auto reply_head_end = reply.find("\r\n\r\n");
    if (reply_head_end == std::string::npos) return false;
    const bool kept = keep_alive_ && rule.fault == Fault::Forward;
    std::string reply_head = closing_head(reply.substr(0, reply_head_end + 4), kept ? "keep-alive" : "close");
    std::string reply_body = reply.substr(reply_head_end + 4);
    if (rule.fault == Fault::CutBody) {
      reply_body.resize(std::min(rule.chunk, reply_body.size()));
      std::string head;
      for (std::size_t at = 0; at < reply_head.size();) {
        const std::size_t end = reply_head.find("\r\n", at) + 2;
        const std::string line = reply_head.substr(at, end - at);
        head += lower(line).starts_with("content-length:") ? "Content-Length: " + std::to_string(reply_body.size()) + "\r\n"
                                                           : line;
        at = end;
      }
      reply_head = std::move(head);
    }
    answered_ += reply_head.size() + reply_body.size();
    if (rule.fault != Fault::TrickleBody || rule.chunk == 0) {
      boost::asio::write(client, boost::asio::buffer(reply_head + reply_body), ec);
      return kept && !ec;
    }
    boost::asio::write(client, boost::asio::buffer(reply_head), ec);
    for (std::size_t at = 0; at < reply_body.size() && !ec && !stopping_; at += rule.chunk) {
      std::this_thread::sleep_for(rule.every);
      boost::asio::write(client, boost::asio::buffer(reply_body.data() + at, std::min(rule.chunk, reply_body.size() - at)),
                         ec);
    }
    return false;
  }

  // Carries bytes both ways between the client and a connection of its own
  // to the server until either side ends or the websockets are cut.
  void tunnel(Socket& client, const std::string& request) {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    Socket server(io);
    boost::system::error_code ec;
    server.connect(ip::tcp::endpoint(ip::make_address("127.0.0.1"), upstream_.load()), ec);
    if (ec) return;
    boost::asio::write(server, boost::asio::buffer(request), ec);
    if (ec) return;
    const int a = client.native_handle();
    const int b = server.native_handle();
    {
      std::lock_guard lock(mutex_);
      tunnels_.insert(a);
    }
    char chunk[16384];
    while (!stopping_) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, 200) < 0) break;
      bool ended = false;
      for (int i = 0; i < 2 && !ended; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
        ended = n <= 0 || ::send(i == 0 ? b : a, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
      }
      if (ended) break;
    }
    {
      std::lock_guard lock(mutex_);
      tunnels_.erase(a);
    }
    ::shutdown(b, SHUT_RDWR);
  }

  // The server's whole reply to one request, or nothing when it is away.
  std::string forward(const std::string& request) {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    Socket server(io);
    boost::system::error_code ec;
    server.connect(ip::tcp::endpoint(ip::make_address("127.0.0.1"), upstream_.load()), ec);
    if (ec) return {};
    boost::asio::write(server, boost::asio::buffer(request), ec);
    if (ec) return {};
    std::string reply;
    boost::asio::read(server, boost::asio::dynamic_buffer(reply), ec);  // to the end: Connection: close
    return reply;
  }

  std::atomic<std::uint16_t> upstream_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> keep_alive_ = false;
  std::atomic<std::uint64_t> answered_ = 0;
  std::thread accepting_;
  mutable std::mutex mutex_;
  std::list<Connection> connections_;
  Chooser chooser_;
  std::string only_with_;
  std::vector<std::pair<std::string, std::string>> seen_;
  std::set<int> tunnels_;
};

}  // namespace ombrel::testing
