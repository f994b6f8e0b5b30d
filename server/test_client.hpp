// A blocking HTTP client and an in-process server for the server's tests:
// the server runs on its own threads at 127.0.0.1:0, the client speaks to it
// over real sockets. Every client socket has a receive deadline, so that a
// broken server fails a test instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/http/log.hpp"
#include "server/server.hpp"

namespace ombrel::testing {
// The server program of this build, for the tests that start it (given by
// ombrel_test_path SERVER_BIN of the test program's CMakeLists).
std::string server_binary();
}  // namespace ombrel::testing

namespace ombrel::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

inline void set_receive_deadline(tcp::socket& s, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    set_receive_deadline(socket_, 20);
  }
  Reply send(http::verb method, const std::string& target, std::vector<std::pair<std::string, std::string>> fields = {},
             std::string body = {}) {
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1");
    for (auto& [n, v] : fields) req.insert(n, v);
    req.body() = std::move(body);
    if (!req.body().empty() || method == http::verb::post) req.prepare_payload();
    http::write(socket_, req);
    return read(method == http::verb::head);
  }
  Reply read(bool head = false) {
    http::response_parser<http::string_body> p;
    p.body_limit(256u << 20);
    p.skip(head);
    beast::error_code ec;
    http::read(socket_, buffer_, p, ec);
    if (ec) return Reply{-1, {}, ec.message()};
    Reply r{static_cast<int>(p.get().result_int()), {}, p.get().body()};
    for (const auto& f : p.get()) {
      std::string name(f.name_string());
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      r.headers[name] = std::string(f.value());
    }
    return r;
  }
  tcp::socket& socket() { return socket_; }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

inline Reply request(std::uint16_t port, http::verb method, const std::string& target,
                     std::vector<std::pair<std::string, std::string>> fields = {}, std::string body = {}) {
  Client c(port);
  return c.send(method, target, std::move(fields), std::move(body));
}

// Log lines caught while it lives.
class CaughtLog {
 public:
  CaughtLog() {
    set_server_log_sink([this](LogStream s, const std::string& line) {
      std::lock_guard lock(m_);
      lines_.push_back((s == LogStream::Err ? "err " : "out ") + line);
      cv_.notify_all();
    });
  }
  ~CaughtLog() { set_server_log_sink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }
  std::size_t count_containing(const std::string& part) {
    std::lock_guard lock(m_);
    return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }
  // Waits (at most 30 s) for a line holding `part`.
  bool wait_for(const std::string& part) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// The server on its own io_context and threads, for the life of the object.
class RunningServer {
 public:
  RunningServer(ServerConfig config, ListenMode mode, ServerHooks hooks = {}) {
    start(std::move(config), std::move(mode), std::move(hooks));
  }
  // The sharing-switch mode, its control kept by the server object: the
  // control goes first when it ends, while the server still runs.
  RunningServer(ServerConfig config, std::uint16_t port, bool shared, ServerHooks hooks = {}) {
    auto [control, mode] = ServerControl::create(port, shared);
    control_.emplace(std::move(control));
    start(std::move(config), std::move(mode), std::move(hooks));
  }
  ServerControl& control() { return *control_; }

  ~RunningServer() {
    control_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return port_; }
  const ServerState& state() const { return *state_; }
  bool ended() const { return ended_; }

 private:
  void start(ServerConfig config, ListenMode mode, ServerHooks hooks) {
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    auto first = std::make_shared<std::once_flag>();
    auto user_listening = hooks.listening;
    hooks.listening = [bound, first, user_listening](const Endpoint& e) {
      std::call_once(*first, [&] { bound->set_value(e.port()); });
      if (user_listening) user_listening(e);
    };
    auto user_started = hooks.started;
    hooks.started = [this, user_started](const ServerState& s) {
      state_ = s;
      if (user_started) user_started(s);
    };
    auto listening = bound->get_future();
    asio::co_spawn(io_, run_workspace_server(std::move(config), std::move(mode), std::move(hooks)),
                   [this, bound, first](std::exception_ptr) {
                     ended_ = true;
                     std::call_once(*first, [&] { bound->set_value(0); });
                   });
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    if (listening.wait_for(std::chrono::seconds(30)) == std::future_status::ready) port_ = listening.get();
  }

  std::optional<ServerControl> control_;
  asio::io_context io_{4};
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
  std::optional<ServerState> state_;
  std::atomic<bool> ended_{false};
};

// The server program itself, started by `command` through /bin/sh (so that a
// `ulimit` may go first) with its standard output in `out`; it is stopped
// with the object, even when the test fails before its end.
class ServerProgram {
 public:
  ServerProgram(const std::string& command, std::filesystem::path out) : out_(std::move(out)) {
    child_ = fork();
    if (child_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child_ < 0) return;
    // Waits for the line that names the port (bounded: 20 s at most).
    for (int i = 0; i < 2000 && port_ == 0; ++i) {
      std::ifstream in(out_);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::smatch m;
      if (std::regex_search(text, m, std::regex("en écoute sur 127\\.0\\.0\\.1:([0-9]+)")))
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;
  ~ServerProgram() { stop(); }

  bool started() const { return child_ > 0; }
  pid_t pid() const { return child_; }
  std::uint16_t port() const { return port_; }

  // Ends the program with `signal_number` and gives its wait status (0 once stopped).
  int stop(int signal_number = SIGTERM) {
    if (child_ <= 0) return 0;
    kill(child_, signal_number);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }

 private:
  std::filesystem::path out_;
  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace ombrel::server::testing
