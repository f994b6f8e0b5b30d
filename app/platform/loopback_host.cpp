#include "app/platform/loopback_host.hpp"

#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace ombrel::app::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kCookieName = "ombrel_loopback";
constexpr std::size_t kBodyLimit = 512u * 1024 * 1024;

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// Compares without leaking the place of the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto end = header.find(';');
    auto part = header.substr(0, end);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto end = query.find('&');
    auto part = query.substr(0, end);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response plain(const Request& request, http::status status, std::string body = {}) {
  Response response(status, request.version());
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

}  // namespace

struct LoopbackHost::Impl : std::enable_shared_from_this<Impl> {
  PageFiles page;
  IpcHandler ipc;
  std::string token = random_token();
  std::uint16_t port = 0;
  asio::io_context io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread accept_thread;
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // guards everything below
  std::condition_variable events_changed;
  std::set<int> open_sockets;
  std::list<std::deque<std::string>*> event_queues;
  std::list<std::thread> connections;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  void accept_loop() {
    while (!stopping) {
      beast::error_code ec;
      tcp::socket socket(io);
      acceptor->accept(socket, ec);
      if (ec) {
        if (stopping) return;
        continue;
      }
      std::lock_guard lock(mutex);
      open_sockets.insert(socket.native_handle());
      connections.emplace_back([self = shared_from_this(), s = std::move(socket)]() mutable { self->serve(std::move(s)); });
    }
  }

  void serve(tcp::socket socket) {
    int fd = socket.native_handle();
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      beast::error_code ec;
      http::read(socket, buffer, parser, ec);
      if (ec) break;
      Request request = parser.release();
      bool keep = request.keep_alive();
      if (request.target() == "/events" && authorised(request)) {
        stream_events(socket, request);
        break;
      }
      Response response = answer(request);
      http::write(socket, response, ec);
      if (ec || !keep) break;
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    std::lock_guard lock(mutex);
    open_sockets.erase(fd);
  }

  bool authorised(const Request& request) const {
    auto cookie = cookie_value(request[http::field::cookie], kCookieName);
    return cookie && same_secret(*cookie, token);
  }

  Response answer(const Request& request) {
    std::string_view target = request.target();
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query = target.find('?') == std::string_view::npos ? "" : target.substr(target.find('?') + 1);

    if (request.method() == http::verb::get && path == "/") {
      if (auto offered = query_value(query, "token")) {
        if (!same_secret(*offered, token)) return plain(request, http::status::forbidden, "jeton refusé");
        Response response = plain(request, http::status::found);
        response.set(http::field::set_cookie,
                     std::string(kCookieName) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");
        response.set(http::field::location, "/");
        return response;
      }
    }
    if (!authorised(request)) return plain(request, http::status::forbidden, "accès refusé");

    if (request.method() == http::verb::post) {
      if (request[http::field::origin] != origin()) return plain(request, http::status::forbidden, "origine refusée");
      if (path.substr(0, 5) != "/ipc/") return plain(request, http::status::not_found);
      return call_command(request, path.substr(5));
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return plain(request, http::status::method_not_allowed);
    auto file = page(path);
    if (!file) return plain(request, http::status::not_found);
    Response response(http::status::ok, request.version());
    response.set(http::field::content_type, file->mime);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    if (file->content_security_policy) response.set("Content-Security-Policy", *file->content_security_policy);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(file->body);
    response.prepare_payload();
    return response;
  }

  Response call_command(const Request& request, std::string_view encoded) {
    auto command = percent_decode(encoded);
    if (!command) return plain(request, http::status::bad_request);
    IpcRequest call;
    call.command = std::move(*command);
    call.content_type = std::string(request[http::field::content_type]);
    call.body = request.body();
    for (const auto& field : request) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      call.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    auto answered = std::make_shared<std::promise<IpcResponse>>();
    auto future = answered->get_future();
    ipc(std::move(call), [answered](IpcResponse reply) { answered->set_value(std::move(reply)); });
    IpcResponse reply = future.get();
    Response response(static_cast<http::status>(reply.status), request.version());
    response.set(http::field::content_type, reply.content_type);
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(reply.body);
    response.prepare_payload();
    return response;
  }

  void stream_events(tcp::socket& socket, const Request& request) {
    http::response<http::empty_body> head(http::status::ok, request.version());
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-store");
    head.keep_alive(true);
    beast::error_code ec;
    http::response_serializer<http::empty_body> serializer(head);
    http::write_header(socket, serializer, ec);
    if (ec) return;
    // Without chunked framing the stream simply runs until the connection closes.
    asio::write(socket, asio::buffer(std::string_view(": ok\n\n")), ec);
    std::deque<std::string> queue;
    std::unique_lock lock(mutex);
    event_queues.push_back(&queue);
    while (!stopping && !ec) {
      events_changed.wait(lock, [&] { return stopping || !queue.empty(); });
      while (!queue.empty() && !ec) {
        std::string message = "data: " + queue.front() + "\n\n";
        queue.pop_front();
        lock.unlock();
        asio::write(socket, asio::buffer(message), ec);
        lock.lock();
      }
    }
    event_queues.remove(&queue);
  }
};

LoopbackHost::LoopbackHost(PageFiles page, IpcHandler ipc) : impl_(std::make_shared<Impl>()) {
  impl_->page = std::move(page);
  impl_->ipc = std::move(ipc);
}

LoopbackHost::~LoopbackHost() { stop(); }

std::optional<std::string> LoopbackHost::start(std::uint16_t port) {
  beast::error_code ec;
  auto acceptor = std::make_unique<tcp::acceptor>(impl_->io);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ec.message();
  impl_->port = acceptor->local_endpoint().port();
  impl_->acceptor = std::move(acceptor);
  impl_->accept_thread = std::thread([impl = impl_] { impl->accept_loop(); });
  return std::nullopt;
}

void LoopbackHost::stop() {
  if (!impl_->acceptor || impl_->stopping.exchange(true)) return;
  ::shutdown(impl_->acceptor->native_handle(), SHUT_RDWR);
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    impl_->events_changed.notify_all();
  }
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  std::list<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& thread : connections) {
    if (thread.joinable()) thread.join();
  }
}

std::uint16_t LoopbackHost::port() const { return impl_->port; }
const std::string& LoopbackHost::token() const { return impl_->token; }
std::string LoopbackHost::origin() const { return impl_->origin(); }
std::string LoopbackHost::entry_url() const { return origin() + "/?token=" + impl_->token; }

void LoopbackHost::emit(std::string_view event, std::string_view payload_json) {
  // Event names are plain ASCII words; the payload is already JSON.
  std::string message = "{\"event\":\"" + std::string(event) + "\",\"payload\":" + std::string(payload_json) + "}";
  std::lock_guard lock(impl_->mutex);
  for (auto* queue : impl_->event_queues) queue->push_back(message);
  impl_->events_changed.notify_all();
}

}  // namespace ombrel::app::platform
