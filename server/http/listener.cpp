#include "server/http/listener.hpp"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "core/base/error.hpp"
#include "server/http/layers.hpp"
#include "server/http/log.hpp"
#include "server/wire/body.hpp"

namespace ombrel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A system error in French; what Beast or Asio make themselves keeps its text.
std::string system_reason(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
// After a reply that leaves a body unread, what the client still sends is
// read and dropped for a moment, so that it reads the reply instead of a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kDrainBytes = 8u * 1024 * 1024;
// Requests a connection serves in a row from bytes already there before it
// lets the other connections of its thread run.
constexpr int kServedBeforeYield = 16;
// A body is read at most this much at a time, and yields the thread after
// this many reads in a row that found bytes waiting.
constexpr std::size_t kBodyReadSize = 256u * 1024;
constexpr int kBodyReadsBeforeYield = 16;
constexpr auto kWatchPeriod = std::chrono::seconds(1);
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

Method method_of(http::verb v) {
  switch (v) {
    case http::verb::get: return Method::Get;
    case http::verb::head: return Method::Head;
    case http::verb::post: return Method::Post;
    case http::verb::put: return Method::Put;
    case http::verb::patch: return Method::Patch;
    case http::verb::delete_: return Method::Delete;
    case http::verb::options: return Method::Options;
    default: return Method::Other;
  }
}

std::size_t declared_length(const Request& r, std::size_t fallback) {
  if (auto length = r.headers.first("content-length")) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec == std::errc{} && p == length->data() + length->size()) return n;
  }
  return fallback;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Service> service)
      : stream_(std::move(socket)), watchdog_(stream_.get_executor()), service_(std::move(service)) {}

  // One timer per connection watches the deadline of the current phase;
  // moving the deadline is an assignment, not a timer operation per read.
  asio::awaitable<void> watch() {
    auto self = shared_from_this();
    for (;;) {
      // While a handler runs the peer is not at fault: only look again later.
      const auto soon = std::chrono::steady_clock::now() + kWatchPeriod;
      watchdog_.expires_at(busy_ ? soon : std::min(deadline_, soon));
      co_await watchdog_.async_wait(tuple_awaitable);  // fired or moved: look at the deadline
      if (ended_) co_return;
      if (!busy_ && std::chrono::steady_clock::now() >= deadline_) {
        boost::system::error_code ignored;
        stream_.socket().close(ignored);
        co_return;
      }
    }
  }

  std::chrono::milliseconds idle() const { return service_->limits.idle_timeout; }
  // Moving the deadline is an assignment: the watchdog looks at it at least
  // once a second, so a deadline holds to within a second.
  void expires_after(std::chrono::steady_clock::duration d) { deadline_ = std::chrono::steady_clock::now() + d; }
  void end() {
    ended_ = true;
    watchdog_.cancel();
  }


  asio::awaitable<void> run() {
    boost::system::error_code ec;
    const Endpoint peer = stream_.socket().remote_endpoint(ec);
    if (ec) co_return;
    // Reads and writes are tried at once and wait only when the socket has
    // nothing to give or no room: only asynchronous waits block.
    stream_.socket().non_blocking(true, ec);
    if (ec) co_return;
    const auto& limits = service_->limits;
    for (;;) {
      if (buffer_.size() == 0) {
        expires_after(limits.idle_timeout);
        if (co_await read_more()) co_return;  // gone, reset, or idle for too long
      }
      std::optional<http::request_parser<http::empty_body>> parser;
      start_head(parser);
      auto head_ec = co_await read_header(*parser, limits.header_timeout);
      std::string raw_head;  // set when the head was read leniently (see read_lenient_head)
      if (head_ec == http::error::bad_value) head_ec = read_lenient_head(parser, raw_head);
      if (head_ec == http::error::header_limit) {
        co_await finish(Response::empty(431), 11, false, true);
        co_return;
      }
      if (head_ec) {
        if (head_ec.category() == http::make_error_code(http::error::bad_version).category())
          co_await finish(Response::empty(400), 11, false, true);
        co_return;  // timeouts and resets end the connection without a word
      }
      auto& head_parser = *parser;
      const auto& head = head_parser.get();
      Request request;
      request.method = method_of(head.method());
      request.target = std::string(head.target());
      if (raw_head.empty()) {
        for (const auto& f : head) request.headers.add(f.name_string(), f.value());
      } else {
        add_raw_fields(raw_head, request.headers);
      }
      request.peer = tag_client_ip(peer, request.headers, service_->trusted_proxies);
      const unsigned version = head.version();
      bool keep = head.keep_alive();
      const bool has_body = !head_parser.is_done();

      // Not a structured binding: g++ 12 mishandles one bound to a co_await.
      Answer answered = co_await answer(request, head_parser, has_body);
      Response response = std::move(answered.response);
      const bool body_read = answered.body_read;
      if (response.take_over && body_read) {
        auto take_over = std::move(response.take_over);
        end();
        // Handed over as it was accepted: blocking for any synchronous use.
        boost::system::error_code ignored;
        stream_.socket().non_blocking(false, ignored);
        take_over(stream_.release_socket(), std::move(request));
        co_return;
      }
      if (!body_read) keep = false;
      if (request.method == Method::Head) {
        response.set("content-length", std::to_string(response.body.size()));
        response.body.clear();
      }
      const bool written = co_await finish(std::move(response), version, keep, !body_read,
                                           request.method == Method::Head);
      if (!written || !keep) co_return;
      // A peer that always has more to send must not keep this thread from
      // the other connections.
      if (++served_without_wait_ == kServedBeforeYield) {
        served_without_wait_ = 0;
        co_await asio::post(stream_.get_executor(), tuple_awaitable);
      }
    }
  }

 private:
  void start_head(std::optional<http::request_parser<http::empty_body>>& parser) const {
    parser.emplace();
    parser->header_limit(service_->limits.header_limit);
    parser->eager(false);
    // The route decides the body's limit; the header alone must not fail on
    // a declared length.
    parser->body_limit(boost::none);
  }

  // A header value holding a control byte (other than tab, CR, LF and NUL)
  // is refused by the parser, yet such a value is the layers' to judge: an
  // `Origin` holding one gets its 403 and its log line, an `x-forwarded-for`
  // holding one is ignored. The head, whole in the buffer, is parsed again
  // with those bytes masked, and its fields are then taken from the bytes as
  // sent. Anything else wrong with it stays the parser's refusal.
  boost::system::error_code read_lenient_head(std::optional<http::request_parser<http::empty_body>>& parser,
                                              std::string& raw) {
    const boost::system::error_code refused = http::error::bad_value;
    const std::string_view buffered(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const auto end = buffered.find("\r\n\r\n");
    if (end == std::string_view::npos) return refused;
    raw.assign(buffered.substr(0, end + 4));
    std::string masked = raw;
    bool changed = false;
    std::size_t line = masked.find("\r\n") + 2;  // the request line stays as it is
    while (line < end + 2) {
      const std::size_t eol = masked.find("\r\n", line);
      // A folded line would join two lines into one value: not read here.
      if (masked[line] == ' ' || masked[line] == '\t') break;
      const std::size_t colon = masked.find(':', line);
      if (colon == std::string::npos || colon > eol) break;
      for (std::size_t i = colon + 1; i < eol; ++i) {
        const auto b = static_cast<unsigned char>(masked[i]);
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0) || b == 0x7f) {
          masked[i] = '\x80';
          changed = true;
        }
      }
      line = eol + 2;
    }
    if (!changed || line < end + 2) {
      raw.clear();
      return refused;
    }
    start_head(parser);
    boost::system::error_code ec;
    const std::size_t used = parser->put(asio::buffer(masked), ec);
    if (ec || !parser->is_header_done() || used != masked.size()) {
      raw.clear();
      return ec ? ec : refused;
    }
    buffer_.consume(used);
    return {};
  }

  // The fields of a head that the parser accepted once masked: name, then
  // the value trimmed of spaces and tabs, as the parser itself gives them.
  static void add_raw_fields(std::string_view raw, Headers& headers) {
    std::size_t line = raw.find("\r\n") + 2;
    for (;;) {
      const std::size_t eol = raw.find("\r\n", line);
      if (eol == line || eol == std::string_view::npos) return;
      const std::size_t colon = raw.find(':', line);
      std::string_view value = raw.substr(colon + 1, eol - colon - 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      headers.add(raw.substr(line, colon - line), value);
      line = eol + 2;
    }
  }

  // The header, parsed from what is buffered first: a request that arrived
  // whole costs no further trip through the scheduler.
  asio::awaitable<boost::system::error_code> read_header(http::request_parser<http::empty_body>& parser,
                                                         std::chrono::milliseconds deadline) {
    bool timed = false;
    for (;;) {
      boost::system::error_code ec;
      if (buffer_.size() != 0) {
        const std::size_t used = parser.put(buffer_.data(), ec);
        // A refused head stays whole in the buffer, for a lenient reading.
        if (ec && ec != http::error::need_more) co_return ec;
        buffer_.consume(used);
        if (!ec && parser.is_header_done()) co_return ec;
      }
      if (buffer_.size() >= service_->limits.header_limit) co_return http::error::header_limit;
      // The deadline runs from the header's first byte; it is set only when
      // the header did not come whole with it.
      if (!timed) expires_after(deadline);
      timed = true;
      if (auto read_ec = co_await read_more()) co_return read_ec;
    }
  }

  // One read of what the socket holds. Bytes already there are taken at
  // once: the same read through the reactor would hand its completion to
  // the scheduler and resume this connection on another thread. Only a
  // socket with nothing to give waits.
  asio::awaitable<boost::system::error_code> read_more() {
    boost::system::error_code ec;
    std::size_t n = stream_.socket().read_some(buffer_.prepare(4096), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      served_without_wait_ = 0;
      std::tie(ec, n) = co_await stream_.async_read_some(buffer_.prepare(4096), tuple_awaitable);
    }
    if (!ec) buffer_.commit(n);
    co_return ec;
  }

  struct Answer {
    Response response;
    bool body_read = true;
  };

  asio::awaitable<Answer> answer(Request& request, http::request_parser<http::empty_body>& head_parser,
                                 bool has_body) {
    if (auto refused = check_origin(request, service_->allowed_origins)) co_return Answer{std::move(*refused), !has_body};
    auto routed = service_->router.route(request);
    if (auto* reply = std::get_if<Response>(&routed)) co_return Answer{std::move(*reply), !has_body};
    auto& r = std::get<RoutedRequest>(routed);
    if (auto refused = Router::refuse_body_head(*r.route, request)) co_return Answer{std::move(*refused), !has_body};
    if (r.route->body == BodyInput::Stream)
      co_return co_await answer_streamed(request, head_parser, has_body, r);

    std::optional<runtime::AsyncSemaphore::Permit> permit;
    if (has_body) {
      const bool kept = r.route->body != BodyInput::None;
      const std::size_t limit = r.route->body_limit;
      if (kept) {
        // Waits while other bodies fill the budget. Room there now is taken
        // at once: a wait, even one granted at once, resumes through the
        // scheduler, often on another thread.
        auto& budget = const_cast<runtime::AsyncSemaphore&>(service_->body_budget);
        const std::size_t wanted = std::min(declared_length(request, limit), limit);
        if (auto now = budget.try_acquire(wanted)) {
          permit.emplace(std::move(*now));
        } else {
          busy_ = true;
          auto granted = co_await budget.acquire(wanted);
          busy_ = false;
          if (!granted) co_return Answer{Response::empty(503), false};
          permit.emplace(std::move(*granted));
        }
      }
      if (auto ec = co_await read_body(request, head_parser, kept, limit))
        co_return Answer{body_refusal(ec, kept), false};
    }
    RouteInputs inputs{std::move(r.params), std::move(r.query), request};
    busy_ = true;
    Response handled = co_await r.route->handler(inputs);
    busy_ = false;
    co_return Answer{std::move(handled), true};
  }

  // A streamed route's handler runs before a byte of the body is read, and
  // outside the body budget: it reads the body itself when its checks have
  // passed, under its own bounds. A body it leaves unread, or could not read
  // whole, ends the connection after the reply.
  asio::awaitable<Answer> answer_streamed(Request& request,
                                          http::request_parser<http::empty_body>& head_parser, bool has_body,
                                          RoutedRequest& r) {
    bool whole = !has_body;
    bool asked = false;
    RouteInputs inputs{std::move(r.params), std::move(r.query), request};
    inputs.read_body = [this, &request, &head_parser, has_body, &whole, &asked](
                           std::size_t limit) -> asio::awaitable<std::expected<std::string, std::string>> {
      if (asked) co_return std::unexpected(std::string("body already read"));
      asked = true;
      if (!has_body) co_return std::string();
      // While the body arrives the peer is held to its deadlines again.
      busy_ = false;
      auto ec = co_await read_body(request, head_parser, true, limit);
      busy_ = true;
      if (ec)
        co_return std::unexpected(ec == http::error::body_limit ? std::string("length limit exceeded")
                                                                : ec.message());
      whole = true;
      co_return std::move(request.body);
    };
    busy_ = true;
    Response handled = co_await r.route->handler(inputs);
    busy_ = false;
    co_return Answer{std::move(handled), whole};
  }

  static Response body_refusal(boost::system::error_code ec, bool kept) {
    if (ec == http::error::body_limit) {
      auto refusal = wire::BodyRefusal::too_large();
      return Response::text(refusal.status(), refusal.text);
    }
    if (!kept) return Response::empty(400);
    auto refusal = wire::BodyRefusal::unreadable(ec.message());
    return Response::text(refusal.status(), refusal.text);
  }

  // The body into `request.body` when the route keeps it, else read and
  // dropped; the error when it is too large or cannot be read. A client that
  // waits for leave to send (`Expect: 100-continue`) is given it first.
  asio::awaitable<boost::system::error_code> read_body(Request& request,
                                                       http::request_parser<http::empty_body>& head_parser,
                                                       bool kept, std::size_t limit) {
    if (auto ec = co_await send_continue(request, head_parser)) co_return ec;
    if (const auto length = head_parser.content_length(); kept && length && !head_parser.chunked()) {
      if (*length > limit) co_return http::error::body_limit;
      co_return co_await read_sized_body(request.body, static_cast<std::size_t>(*length));
    }
    http::request_parser<http::string_body> body_parser(std::move(head_parser));
    body_parser.body_limit(limit);
    while (!body_parser.is_done()) {
      expires_after(service_->limits.body_inactivity);
      auto [ec, n] = co_await http::async_read_some(stream_, buffer_, body_parser, tuple_awaitable);
      (void)n;
      if (ec) co_return ec;
    }
    if (kept) request.body = std::move(body_parser.get().body());
    co_return boost::system::error_code();
  }

  asio::awaitable<boost::system::error_code> send_continue(
      const Request& request, const http::request_parser<http::empty_body>& head_parser) {
    if (head_parser.get().version() < 11) co_return boost::system::error_code();
    const auto expect = request.headers.first("expect");
    if (!expect || !boost::beast::iequals(*expect, "100-continue")) co_return boost::system::error_code();
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    expires_after(service_->limits.write_timeout);
    auto [ec, n] = co_await asio::async_write(stream_.socket(), asio::buffer(kContinue), tuple_awaitable);
    (void)n;
    co_return ec;
  }

  // A body of declared length goes straight from the socket into its string,
  // in reads as large as what is left of it. Through the message parser it
  // would be copied twice and read a buffer's 4 KiB at a time, each read a
  // trip through the scheduler: a push of 880 kB took 217 of them. Bytes the
  // socket holds are taken at once; only an empty socket waits. Bytes past
  // the body stay in the socket for the next request.
  asio::awaitable<boost::system::error_code> read_sized_body(std::string& body, std::size_t length) {
    expires_after(service_->limits.body_inactivity);
    body.clear();
    body.reserve(length);
    const std::size_t buffered = std::min(buffer_.size(), length);
    body.append(static_cast<const char*>(buffer_.data().data()), buffered);
    buffer_.consume(buffered);
    auto& socket = stream_.socket();
    int reads_without_wait = 0;
    while (body.size() < length) {
      const std::size_t had = body.size();
      body.resize(std::min(length, had + kBodyReadSize));
      boost::system::error_code ec;
      const std::size_t n = socket.read_some(asio::buffer(body.data() + had, body.size() - had), ec);
      body.resize(had + n);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        reads_without_wait = 0;
        expires_after(service_->limits.body_inactivity);
        std::tie(ec) = co_await socket.async_wait(tcp::socket::wait_read, tuple_awaitable);
        if (ec) co_return ec;
        continue;
      }
      // The parser's word for a body that ends early.
      if (ec == asio::error::eof) co_return http::error::partial_message;
      if (ec) co_return ec;
      // A body that keeps coming must not keep this thread from the other
      // connections.
      if (++reads_without_wait == kBodyReadsBeforeYield) {
        reads_without_wait = 0;
        co_await asio::post(stream_.get_executor(), tuple_awaitable);
      }
    }
    co_return boost::system::error_code();
  }

  // Writes the reply; after one that leaves a body unread, drains and closes.
  asio::awaitable<bool> finish(Response response, unsigned version, bool keep, bool unread, bool head = false) {
    http::response<http::string_body> out(static_cast<http::status>(response.status), version);
    for (auto& [name, value] : response.headers) out.set(name, value);
    const bool has_length = response.header("content-length").has_value();
    out.body() = std::move(response.body);
    if (!head || !has_length) out.prepare_payload();
    out.keep_alive(keep);
    expires_after(service_->limits.write_timeout);
    http::response_serializer<http::string_body> serializer(out);
    if (head) serializer.split(true);
    // What the socket takes at once goes without a trip through the scheduler
    // (a short reply always does); only a remainder waits.
    boost::system::error_code ec;
    if (head) http::write_header(stream_.socket(), serializer, ec);
    else http::write(stream_.socket(), serializer, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      if (head) {
        std::tie(ec, std::ignore) = co_await http::async_write_header(stream_, serializer, tuple_awaitable);
      } else {
        std::tie(ec, std::ignore) = co_await http::async_write(stream_, serializer, tuple_awaitable);
      }
    }
    if (ec) co_return false;
    if (!keep) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      if (unread) {
        std::size_t dropped = 0;
        expires_after(kDrainTime);
        while (dropped < kDrainBytes) {
          buffer_.consume(buffer_.size());
          auto [rec, n] = co_await stream_.async_read_some(buffer_.prepare(64 * 1024), tuple_awaitable);
          if (rec) break;
          dropped += n;
        }
      }
      stream_.close();
    }
    co_return true;
  }

  beast::tcp_stream stream_;
  asio::steady_timer watchdog_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::hours(1);
  bool ended_ = false;
  bool busy_ = false;
  int served_without_wait_ = 0;
  beast::flat_buffer buffer_;
  std::shared_ptr<const Service> service_;
};

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Service> service) {
  auto connection = std::make_shared<Connection>(std::move(socket), std::move(service));
  connection->expires_after(connection->idle());
  asio::co_spawn(co_await asio::this_coro::executor, connection->watch(), asio::detached);
  co_await connection->run();
  connection->end();
}

asio::awaitable<std::string> accept_loop(std::shared_ptr<tcp::acceptor> listening, std::shared_ptr<const Service> service) {
  tcp::acceptor& acceptor = *listening;
  auto& io = static_cast<asio::io_context&>(acceptor.get_executor().context());
  asio::steady_timer pause(co_await asio::this_coro::executor);
  bool failing = false;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), tuple_awaitable);
    if (!ec) {
      failing = false;
      asio::co_spawn(socket.get_executor(), serve_connection(std::move(socket), service), asio::detached);
      continue;
    }
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return std::string();
    if (!failing) server_log(LogStream::Err, {"acceptation d'une connexion échouée : ", outside(system_reason(ec))});
    failing = true;
    pause.expires_after(kAcceptRetry);
    auto [wait_ec] = co_await pause.async_wait(tuple_awaitable);
    if (wait_ec) co_return std::string();
  }
}

}  // namespace

std::expected<tcp::acceptor, std::string> bind_listener(asio::io_context& io, const std::string& address,
                                                        PortUse use) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return std::unexpected("adresse sans port : " + address);
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  const auto port_text = std::string_view(address).substr(colon + 1);
  auto [p, pec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (pec != std::errc{} || p != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return std::unexpected("port invalide : " + std::string(port_text));
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) {
    // A host name, "localhost" first among them: its first IPv4 address, else its first.
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(host, std::string(port_text), ec);
    if (ec || found.empty()) return std::unexpected("adresse invalide : " + host);
    ip = found.begin()->endpoint().address();
    for (const auto& entry : found)
      if (entry.endpoint().address().is_v4()) {
        ip = entry.endpoint().address();
        break;
      }
  }
  tcp::endpoint endpoint(ip, static_cast<std::uint16_t>(port));
  if (use == PortUse::FirstSibling) {
    auto alone = bind_listener(io, address, PortUse::Alone);
    if (!alone) return alone;
    boost::system::error_code ignored;
    endpoint.port(alone->local_endpoint(ignored).port());  // the port chosen for port 0
    alone->close();
    use = PortUse::WithSibling;
  }
  tcp::acceptor acceptor(io);
  if (acceptor.open(endpoint.protocol(), ec); ec) return std::unexpected(system_reason(ec));
  // A port left in TIME_WAIT by the previous listener can be bound again; a
  // port another socket listens on still cannot.
  if (acceptor.set_option(asio::socket_base::reuse_address(true), ec); ec) return std::unexpected(system_reason(ec));
  if (use == PortUse::WithSibling) {
    const int on = 1;
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
      return std::unexpected(os_error_text(errno));
  }
  if (acceptor.bind(endpoint, ec); ec) return std::unexpected(system_reason(ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return std::unexpected(system_reason(ec));
  return acceptor;
}

Listener make_listener(asio::io_context& io, tcp::acceptor bound) {
  // On a strand of its own, so that stopping never races an accept.
  const auto protocol = bound.local_endpoint().protocol();
  return std::make_shared<tcp::acceptor>(asio::make_strand(io), protocol, bound.release());
}

asio::awaitable<std::string> serve_listener(Listener listener, std::shared_ptr<const Service> service) {
  co_return co_await asio::co_spawn(listener->get_executor(), accept_loop(listener, std::move(service)),
                                    asio::use_awaitable);
}

void stop_listener(const Listener& listener) {
  asio::post(listener->get_executor(), [listener] {
    boost::system::error_code ec;
    listener->close(ec);
  });
}

}  // namespace ombrel::server
