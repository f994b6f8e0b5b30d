/*
 * Serves the page, its stored assets, its command calls and a stream of events over HTTP on the
 * loopback interface. An accept loop on one strand hands each socket to a session with a strand of
 * its own, which reads a header, routes it, answers, and either waits for the next request or
 * drains and closes. A first visit with the token in the query is traded for a cookie, which the
 * other routes require. The session lists share one mutex and hold weak references; pending
 * handlers keep the sessions alive. Stopping waits for the accept loop and the sessions to end.
 */
#include "app/platform/loopback_host.hpp"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ombrel::app::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Named after the port: a browser keeps cookies per host, not per port, and
// two hosts on one machine would otherwise overwrite each other's.
constexpr std::string_view kCookiePrefix = "ombrel_loopback_";
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// After its last answer the host stops sending and discards what the client
// still sends, for a moment, so that the client reads the answer instead of a
// reset; then the connection closes whatever comes.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

// Draws 32 random bytes and writes them as 64 hex digits, so the token needs no escaping in a
// cookie or a query.
std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // The call may give fewer bytes than asked or be interrupted, so the loop asks for the rest
    // until the array is full.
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
  // An early return here shows only the length, which for the token is fixed at 64.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences gather in one value through every byte: a single unequal pair sets a bit that no
  // later pair can clear.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Finds the first cookie of that exact name. The '=' must follow the name directly, so looking for
// a name ending in 80 does not match one ending in 8080. The result points into the header, which
// must outlive it.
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

// Same search over '&' parts, without percent-decoding. An empty value, as in "token=", is still
// returned, and then fails the comparison by its length.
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

using Header = http::request<http::empty_body>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response plain(unsigned version, http::status status, std::string body = {}) {
  Response response(status, version);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

}  // namespace

class LoopbackSession;

// Held by shared pointer because handlers queued on the runtime's threads use it. Sessions own a
// reference to it, while its lists hold them weakly, so the two do not keep each other alive.
struct LoopbackHost::Impl : std::enable_shared_from_this<Impl> {
  Impl(TaskRuntime& runtime, PageFiles page_files, IpcHandler handler, LoopbackLimits chosen)
      : io(runtime.io_context()),
        page(std::move(page_files)),
        ipc(std::move(handler)),
        limits(chosen),
        accept_strand(asio::make_strand(io)) {}

  // A reference only: the runtime must outlive the host.
  asio::io_context& io;
  PageFiles page;
  IpcHandler ipc;
  AssetHandler asset;
  LoopbackLimits limits;
  std::string token = random_token();
  // Zero until `start` has bound the socket. The origin and the cookie name derive from it, so
  // neither is meaningful before then.
  std::uint16_t port = 0;
  bool started = false;
  // Atomic because the session strands read it without taking the mutex.
  std::atomic<bool> stopping{false};

  // Used on `accept_strand` only, once started.
  asio::strand<asio::io_context::executor_type> accept_strand;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retry;

  mutable std::mutex mutex;  // guards everything below and the sessions' places in these lists
  // Notified when the accept loop ends or the last session leaves; `stop` waits for both.
  std::condition_variable ended;
  bool accepting = false;
  // Keyed by address, so that a session can still remove itself from its destructor, when its weak
  // reference has already expired.
  std::unordered_map<const LoopbackSession*, std::weak_ptr<LoopbackSession>> sessions;  // every open connection
  std::list<std::weak_ptr<LoopbackSession>> waiting;  // waiting for a request header, longest first
  std::unordered_map<const LoopbackSession*, std::weak_ptr<LoopbackSession>> streams;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string cookie_name() const { return std::string(kCookiePrefix) + std::to_string(port); }
  bool authorised(const Header& request) const {
    auto cookie = cookie_value(request[http::field::cookie], cookie_name());
    return cookie && same_secret(*cookie, token);
  }

  void accept();
  void on_accept(beast::error_code ec, tcp::socket socket);
  void admit(tcp::socket socket);
  void accept_ended();
  void waits(LoopbackSession& session);
  void stops_waiting(LoopbackSession& session);
  void leave(LoopbackSession& session);
  void streams_events(const std::shared_ptr<LoopbackSession>& session);
};

// One connection, served on its own strand: a request header, then (for a
// command) its body, then the answer, again while the connection is kept;
// or an event stream until either side leaves.
class LoopbackSession : public std::enable_shared_from_this<LoopbackSession> {
 public:
  LoopbackSession(std::shared_ptr<LoopbackHost::Impl> host, tcp::socket socket)
      : host_(std::move(host)), stream_(std::move(socket)) {}
  // A session dropped unanswered (its command never answered) leaves too.
  ~LoopbackSession() {
    if (phase_ != Phase::Closed) host_->leave(*this);
  }
  LoopbackSession(const LoopbackSession&) = delete;
  LoopbackSession& operator=(const LoopbackSession&) = delete;

  // Under the host's mutex.
  bool in_waiting = false;
  // Valid only while `in_waiting` is true; whoever removes the list entry clears the flag under
  // the same lock, so it is not erased twice.
  std::list<std::weak_ptr<LoopbackSession>>::iterator waiting_at;

  // Separate from the constructor, where `shared_from_this` cannot be used yet. The post moves the
  // work from the accept strand to the session's own.
  void start() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }
  // From any thread.
  void close() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->finish(); });
  }
  // The header may arrive between the choice of this session and this call, so the phase is looked
  // at again on the strand; a session that has begun a request is left to finish it.
  void close_if_waiting() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->phase_ == Phase::Header) self->finish();
    });
  }
  void push_event(std::shared_ptr<const std::string> message) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
      self->queue(std::move(message));
    });
  }

 private:
  // Changed on the session's strand only. A completion handler first checks that its phase still
  // holds, because `finish` may have run while the completion was already queued.
  enum class Phase { Header, Body, Command, Writing, Streaming, Draining, Closed };

  std::shared_ptr<LoopbackHost::Impl> host_;
  beast::tcp_stream stream_;
  // Kept for the whole connection: a read may take in bytes of the body or of the next request,
  // which the next parser must then find here.
  beast::flat_buffer buffer_;
  Phase phase_ = Phase::Header;
  // A parser serves one message, so a new one is put in place for each request.
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<http::string_body>> body_;
  // Holds the answer until its write completes, since the asynchronous write only refers to it.
  std::optional<Response> response_;
  // Beast's form of HTTP/1.1, used when an answer is due before any header was parsed.
  unsigned version_ = 11;
  bool keep_ = false;    // the client asked to keep the connection
  bool unread_ = false;  // a body follows that was not read
  std::array<char, 4096> sink_{};
  std::deque<std::shared_ptr<const std::string>> outbox_;
  // Includes the message now being written, which is taken off only once it has gone out.
  std::size_t outbox_bytes_ = 0;
  bool writing_ = false;

  const LoopbackLimits& limits() const { return host_->limits; }

  void read_header() {
    if (phase_ == Phase::Closed) return;
    if (host_->stopping) return finish();
    // A kept connection returns here after its answer, and so becomes one that may be displaced
    // again.
    phase_ = Phase::Header;
    header_.emplace();
    header_->header_limit(kHeaderLimit);
    // The declared length is judged once the header is read, not by the parser.
    header_->body_limit(boost::none);
    host_->waits(*this);
    // Also bounds how long a kept connection may sit idle between two requests.
    stream_.expires_after(limits().header_timeout);
    http::async_read_header(stream_, buffer_, *header_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    // Comes before everything else, so that a connection whose header has arrived is no longer
    // picked to make room for a new one.
    host_->stops_waiting(*this);
    if (phase_ != Phase::Header) return;
    if (ec == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
    // A malformed header is answered; a client that left or timed out is not.
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(http::status::bad_request);
    if (ec || host_->stopping) return finish();

    const Header& request = header_->get();
    version_ = request.version();
    keep_ = request.keep_alive();
    // True when the header announces a body. Until that body has been read the connection cannot
    // be reused, because its bytes would be taken for the next request.
    unread_ = !header_->is_done();
    std::string_view target = request.target();
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query = target.find('?') == std::string_view::npos ? "" : target.substr(target.find('?') + 1);

    if (request.method() == http::verb::get && path == "/") {
      // For "/?token=ab" the path is "/" and the offered value "ab". A match sets the cookie and
      // redirects to "/", so the page then loads from an address without the token.
      if (auto offered = query_value(query, "token")) {
        if (!same_secret(*offered, host_->token)) return refuse(http::status::forbidden, "jeton refusé");
        Response response = plain(version_, http::status::found);
        response.set(http::field::set_cookie,
                     host_->cookie_name() + "=" + host_->token + "; HttpOnly; SameSite=Strict; Path=/");
        response.set(http::field::location, "/");
        return answer(std::move(response));
      }
    }
    // Without the cookie nothing more is read from the connection.
    if (!host_->authorised(request)) return refuse(http::status::forbidden, "accès refusé");
    if (target == "/events" && !unread_) return start_events();
    // The path handed on keeps the last character of the prefix at its front, hence the minus one.
    if (request.method() == http::verb::get && path.starts_with(kLoopbackAssetPrefix) && !unread_ && host_->asset)
      return serve_asset(std::string(path.substr(kLoopbackAssetPrefix.size() - 1)),
                         usable_range_header(std::string(request[http::field::range]).c_str(),
                                             request.find(http::field::range) != request.end()));

    if (request.method() == http::verb::post) {
      // The cookie alone is not enough for a command: the Origin must equal the host's own, port
      // included. A missing header reads as empty and is refused.
      if (request[http::field::origin] != host_->origin()) return refuse(http::status::forbidden, "origine refusée");
      if (path.substr(0, 5) != "/ipc/") return refuse(http::status::not_found);
      // A declared length over the limit is refused before any body is read. A chunked body
      // declares none, so `on_body` catches that case through the parser's limit.
      if (auto declared = header_->content_length(); declared && *declared > limits().body_limit)
        return refuse(http::status::payload_too_large);
      return read_body();
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return answer(plain(version_, http::status::method_not_allowed));
    auto file = host_->page(path);
    if (!file) return answer(plain(version_, http::status::not_found));
    Response response(http::status::ok, version_);
    response.set(http::field::content_type, file->mime);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    if (file->content_security_policy) response.set("Content-Security-Policy", *file->content_security_policy);
    response.body() = std::move(file->body);
    answer(std::move(response));
  }

  void read_body() {
    phase_ = Phase::Body;
    // Read before the header parser is moved into the body parser on the next line, which leaves
    // nothing to look at.
    const bool asks = beast::iequals(header_->get()[http::field::expect], "100-continue");
    body_.emplace(std::move(*header_));
    header_.reset();
    // Set afresh, because the limit was lifted for the header parser.
    body_->body_limit(limits().body_limit);
    if (!asks) return read_rest();
    // A client that waits before sending its body is told to go on: its header passed.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(limits().write_timeout);
    asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->phase_ != Phase::Body) return;
      if (ec) return self->finish();
      self->read_rest();
    });
  }

  void read_rest() {
    stream_.expires_after(limits().body_timeout);
    http::async_read(stream_, buffer_, *body_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(beast::error_code ec) {
    if (phase_ != Phase::Body) return;
    if (ec == http::error::body_limit) return refuse(http::status::payload_too_large);
    if (ec || host_->stopping) return finish();
    unread_ = false;
    // The request stays alive until the end of the method: the path below is only a view into it.
    Request request = body_->release();
    body_.reset();
    std::string_view path = request.target();
    path = path.substr(0, path.find('?'));
    // Skips the five characters of "/ipc/", which `on_header` has already checked, so the path is
    // long enough.
    auto command = percent_decode(path.substr(5));
    if (!command) return answer(plain(version_, http::status::bad_request));
    IpcRequest call;
    call.command = std::move(*command);
    call.content_type = std::string(request[http::field::content_type]);
    call.body = std::move(request.body());
    for (const auto& field : request) {
      std::string name(field.name_string());
      // The names go in lower case, as `IpcRequest` promises its handler.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      call.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    // The connection waits for the answer without a deadline of its own: the
    // command decides how long it takes.
    phase_ = Phase::Command;
    stream_.expires_never();
    // The responder may run on any thread, so it only posts to the strand. Its reference keeps the
    // session alive while the command runs, and an answer that comes after the connection closed
    // is dropped in `on_reply`.
    host_->ipc(std::move(call), [self = shared_from_this()](IpcResponse reply) {
      asio::post(self->stream_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->on_reply(std::move(reply)); });
    });
  }

  void serve_asset(std::string path, std::optional<std::string> range) {
    phase_ = Phase::Command;
    stream_.expires_never();
    host_->asset(std::move(path), std::move(range), [self = shared_from_this()](AssetResponse reply) {
      asio::post(self->stream_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->on_asset_reply(std::move(reply)); });
    });
  }

  void on_asset_reply(AssetResponse reply) {
    if (phase_ != Phase::Command) return;  // closed meanwhile
    Response response(static_cast<http::status>(reply.status), version_);
    // The length is left out because `answer` derives it from the body through `prepare_payload`.
    for (const auto& [name, value] : reply.headers)
      if (name != "content-length") response.set(name, value);
    response.body().assign(reply.body.begin(), reply.body.end());
    answer(std::move(response));
  }

  void on_reply(IpcResponse reply) {
    if (phase_ != Phase::Command) return;  // closed meanwhile
    Response response(static_cast<http::status>(reply.status), version_);
    response.set(http::field::content_type, reply.content_type);
    response.set(http::field::cache_control, "no-store");
    // Set last, so a header given by the command replaces the content type or cache rule above it.
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = std::move(reply.body);
    answer(std::move(response));
  }

  // A refusal ends the connection: its body, if any, is never read.
  void refuse(http::status status, std::string body = {}) {
    keep_ = false;
    answer(plain(version_, status, std::move(body)));
  }

  void answer(Response response) {
    // Decided once and carried into the completion, so that what the client was told in the header
    // is what happens. A body left unread forces a close even when the client asked to keep the
    // connection.
    const bool keep = keep_ && !unread_ && !host_->stopping;
    response.keep_alive(keep);
    // Needs the finished body, from which it sets the length.
    response.prepare_payload();
    response_ = std::move(response);
    phase_ = Phase::Writing;
    stream_.expires_after(limits().write_timeout);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      self->response_.reset();
      if (self->phase_ != Phase::Writing) return;
      if (ec) return self->finish();
      if (keep) return self->read_header();
      self->drain();
    });
  }

  void drain() {
    phase_ = Phase::Draining;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drain_more();
  }

  // Sets no deadline of its own: the one from `drain` covers all the reads together, and renewing
  // it here would let a client that keeps sending hold the connection.
  void drain_more() {
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->phase_ != Phase::Draining) return;
      if (ec) return self->finish();
      self->drain_more();
    });
  }

  void start_events() {
    phase_ = Phase::Streaming;
    // Registered before the opening lines are queued, yet they still go first: an event sent
    // meanwhile is posted to this strand and waits until this method returns.
    host_->streams_events(shared_from_this());
    // The stream runs until the connection closes: no length, no chunks.
    queue(std::make_shared<const std::string>(
        std::string(version_ == 10 ? "HTTP/1.0" : "HTTP/1.1") +
        " 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n: ok\n\n"));
    watch();
  }

  // A read kept open on the stream ends as soon as the client leaves.
  void watch() {
    stream_.expires_never();
    // What the client sends on the stream is thrown away; only the end of the read matters.
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->phase_ != Phase::Streaming) return;
      if (ec) return self->finish();
      self->watch();
    });
  }

  void queue(std::shared_ptr<const std::string> message) {
    if (phase_ != Phase::Streaming) return;
    // With a limit of 100 bytes, 60 pending and 50 more make 110 and end the session, while
    // exactly 100 is still kept.
    outbox_bytes_ += message->size();
    outbox_.push_back(std::move(message));
    // A client that stops reading is let go rather than buffered for.
    if (outbox_bytes_ > limits().event_backlog) return finish();
    write_next();
  }

  void write_next() {
    // One write at a time: two overlapping ones could mix their bytes. A message queued meanwhile
    // is picked up when the current write completes.
    if (writing_ || outbox_.empty()) return;
    writing_ = true;
    stream_.expires_after(limits().write_timeout);
    asio::async_write(stream_, asio::buffer(*outbox_.front()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        // Must come before the queue is touched, because `finish` has emptied it
                        // by the time a cancelled write reports back.
                        if (self->phase_ != Phase::Streaming) return;
                        if (ec) return self->finish();
                        self->outbox_bytes_ -= self->outbox_.front()->size();
                        self->outbox_.pop_front();
                        self->write_next();
                      });
  }

  // May be reached from several handlers; only the first call acts. Closing the stream cancels
  // pending reads and writes, whose handlers then see `Closed` and return.
  void finish() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    stream_.close();
    outbox_.clear();
    host_->leave(*this);
  }
};

void LoopbackHost::Impl::accept() {
  // The new socket is bound to a fresh strand, which becomes the session's executor; the
  // completion itself runs on the accept strand.
  acceptor->async_accept(asio::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void LoopbackHost::Impl::on_accept(beast::error_code ec, tcp::socket socket) {
  // Every way out of the accept loop goes through `accept_ended`; without that call `stop` would
  // wait forever.
  if (stopping || ec == asio::error::operation_aborted) return accept_ended();
  if (ec) {
    // Out of descriptors, or a connection reset before it was taken: try
    // again shortly rather than spin.
    retry->expires_after(kAcceptRetry);
    retry->async_wait([self = shared_from_this()](beast::error_code waited) {
      // The wait reports an error when `stop` cancels the timer.
      if (waited || self->stopping) return self->accept_ended();
      self->accept();
    });
    return;
  }
  admit(std::move(socket));
  accept();
}

void LoopbackHost::Impl::admit(tcp::socket socket) {
  // Declared outside the locked block, so that a last reference is dropped after the mutex is
  // released: the destructor may take the same mutex in `leave`.
  std::shared_ptr<LoopbackSession> displaced;
  std::shared_ptr<LoopbackSession> session;
  {
    std::lock_guard lock(mutex);
    // Checked under the mutex: once `stop` has copied the list of sessions, none can be added
    // behind its back.
    if (stopping) return;
    if (sessions.size() >= limits.max_connections) {
      // At the limit, the connection that has waited longest for a header makes room. The new one
      // is counted before the old one has left, so the list may briefly exceed the limit.
      while (!waiting.empty() && !displaced) {
        displaced = waiting.front().lock();
        if (displaced) displaced->in_waiting = false;
        waiting.pop_front();
      }
      // Every open connection is busy: this one closes unserved.
      if (!displaced) return;
    }
    session = std::make_shared<LoopbackSession>(shared_from_this(), std::move(socket));
    sessions.emplace(session.get(), session);
  }
  if (displaced) displaced->close_if_waiting();
  session->start();
}

void LoopbackHost::Impl::accept_ended() {
  std::lock_guard lock(mutex);
  accepting = false;
  ended.notify_all();
}

void LoopbackHost::Impl::waits(LoopbackSession& session) {
  std::lock_guard lock(mutex);
  // A session that already left must not be listed again, since nothing would take it off the
  // list.
  if (!sessions.contains(&session) || session.in_waiting) return;
  session.waiting_at = waiting.insert(waiting.end(), session.weak_from_this());
  session.in_waiting = true;
}

void LoopbackHost::Impl::stops_waiting(LoopbackSession& session) {
  std::lock_guard lock(mutex);
  if (!session.in_waiting) return;
  waiting.erase(session.waiting_at);
  session.in_waiting = false;
}

// Takes the session off every list. Called from `finish`, or from the destructor when it never
// ran; an address that is absent is simply ignored.
void LoopbackHost::Impl::leave(LoopbackSession& session) {
  std::lock_guard lock(mutex);
  if (session.in_waiting) {
    waiting.erase(session.waiting_at);
    session.in_waiting = false;
  }
  streams.erase(&session);
  sessions.erase(&session);
  if (sessions.empty()) ended.notify_all();
}

void LoopbackHost::Impl::streams_events(const std::shared_ptr<LoopbackSession>& session) {
  std::lock_guard lock(mutex);
  if (sessions.contains(session.get())) streams.emplace(session.get(), session);
}

LoopbackHost::LoopbackHost(TaskRuntime& runtime, PageFiles page, IpcHandler ipc, LoopbackLimits limits)
    : impl_(std::make_shared<Impl>(runtime, std::move(page), std::move(ipc), limits)) {}

LoopbackHost::~LoopbackHost() { stop(); }

// Stored without a lock, while sessions read it on the runtime's threads, so it must be set before
// `start`.
void LoopbackHost::set_asset_handler(AssetHandler handler) { impl_->asset = std::move(handler); }

// Returns nothing on success, or the error text. A failed bind leaves `started` false and the
// local acceptor closes on return, so another port can be tried.
std::optional<std::string> LoopbackHost::start(std::uint16_t port) {
  if (impl_->started) return "hôte déjà démarré";
  beast::error_code ec;
  tcp::acceptor acceptor(impl_->accept_strand);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ec.message();
  // Read back from the socket because port 0 lets the system choose one.
  impl_->port = acceptor.local_endpoint().port();
  impl_->acceptor.emplace(std::move(acceptor));
  impl_->retry.emplace(impl_->accept_strand);
  impl_->started = true;
  impl_->accepting = true;
  asio::post(impl_->accept_strand, [impl = impl_] { impl->accept(); });
  return std::nullopt;
}

// Blocks until the runtime's threads have closed everything, so they must still be running, and
// the caller must not be the only one of them. A second call returns at once, without waiting.
void LoopbackHost::stop() {
  if (!impl_->started || impl_->stopping.exchange(true)) return;
  asio::post(impl_->accept_strand, [impl = impl_] {
    beast::error_code ignored;
    impl->acceptor->close(ignored);
    impl->retry->cancel();
  });
  std::vector<std::shared_ptr<LoopbackSession>> open;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [key, weak] : impl_->sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
  }
  // Closed outside the lock, as in `admit`, and the references are dropped before the mutex is
  // taken again.
  for (auto& session : open) session->close();
  open.clear();
  std::unique_lock lock(impl_->mutex);
  impl_->ended.wait(lock, [&] { return impl_->sessions.empty() && !impl_->accepting; });
}

std::uint16_t LoopbackHost::port() const { return impl_->port; }
std::string LoopbackHost::cookie_name() const { return impl_->cookie_name(); }
const std::string& LoopbackHost::token() const { return impl_->token; }
std::string LoopbackHost::origin() const { return impl_->origin(); }
std::string LoopbackHost::entry_url() const { return origin() + "/?token=" + impl_->token; }

std::size_t LoopbackHost::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sessions.size();
}

// Builds the message once and shares it among all streams: "tick" with payload 1 becomes data:
// {"event":"tick","payload":1} and a blank line. The payload must hold no raw line break, which
// would end the data line early.
void LoopbackHost::emit(std::string_view event, std::string_view payload_json) {
  // Event names are plain ASCII words; the payload is already JSON.
  auto message = std::make_shared<const std::string>("data: {\"event\":\"" + std::string(event) +
                                                     "\",\"payload\":" + std::string(payload_json) + "}\n\n");
  std::vector<std::shared_ptr<LoopbackSession>> streams;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [key, weak] : impl_->streams)
      if (auto session = weak.lock()) streams.push_back(std::move(session));
  }
  // Only posts to each session's strand, so a slow client does not hold up the caller.
  for (auto& session : streams) session->push_event(message);
}

}  // namespace ombrel::app::platform
