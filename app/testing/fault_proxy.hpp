// A small HTTP proxy on 127.0.0.1 between a client and a real server, for
// tests of what talks to a server under faults: each request is read whole,
// then passed on, answered 503 without the server's headers, or passed on
// with its reply cut (the server applies it, the client never hears). One
// request per connection, in turn (the clients of these tests ask one thing
// at a time); requests carry a Content-Length.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::app::testing {

class FaultProxy {
 public:
  enum class Fault { Pass, Unavailable, CutReply };
  // Decides each request from its first line ("POST /workspace/… HTTP/1.1").
  using Rule = std::function<Fault(const std::string& request_line)>;

  explicit FaultProxy(std::uint16_t server_port) : server_port_(server_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0) return;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;
  ~FaultProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const { return port_; }
  void set_rule(Rule rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }
  // The first line of every request, with what was done to it.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static bool send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // One message: its head, then Content-Length bytes of body (none when the
  // head names no length). Empty when the peer closed first.
  static std::string read_message(int fd) {
    std::string in;
    char buffer[16384];
    std::size_t head_end = std::string::npos;
    std::size_t total = 0;
    for (;;) {
      if (head_end == std::string::npos) {
        head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          std::size_t length = 0;
          std::string head = in.substr(0, head_end);
          for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 17));
          total = head_end + 4 + length;
        }
      }
      if (head_end != std::string::npos && in.size() >= total) return in.substr(0, total);
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      in.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void serve() {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    const std::string request = read_message(client);
    if (request.empty()) return;
    const std::string line = request.substr(0, request.find("\r\n"));
    Fault fault = Fault::Pass;
    {
      std::lock_guard lock(mutex_);
      if (rule_) fault = rule_(line);
      seen_.push_back(line + (fault == Fault::Pass ? "" : fault == Fault::CutReply ? " [coupée]" : " [503]"));
    }
    if (fault == Fault::Unavailable) {
      send_all(client, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(server_port_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send_all(server, request)) {
      std::string reply = read_message(server);
      if (fault == Fault::Pass && !reply.empty()) {
        // One request per connection: the client is told so.
        reply.insert(reply.find("\r\n") + 2, "Connection: close\r\n");
        send_all(client, reply);
      }
    }
    ::close(server);
  }

  std::uint16_t server_port_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  Rule rule_;
  std::vector<std::string> seen_;
};

}  // namespace ombrel::app::testing
