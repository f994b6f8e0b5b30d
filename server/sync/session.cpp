#include "server/sync/session.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <optional>
#include <random>
#include <vector>

#include "core/access/auth.hpp"
#include "crdt/sync_protocol.hpp"
#include "crdt/update.hpp"
#include "server/http/log.hpp"
#include "server/sync/room.hpp"

namespace ombrel::server::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

Frame share(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

// A connection's own updates waiting for the group commit: past either
// bound its next message waits (and with it the peer, through the socket).
constexpr std::size_t kInFlightUpdates = 64;
constexpr std::size_t kInFlightBytes = 16u * 1024 * 1024;

// Plain heap memory, sized to fit, for the handlers of the waits that last
// a connection's life (its idle read, its role timer). Asio's per-thread
// recycling would hand them whatever larger block an earlier operation of
// the thread left behind, and keep it for as long as the wait lasts.
template <typename T>
struct ExactAllocator {
  using value_type = T;
  ExactAllocator() = default;
  template <typename U>
  ExactAllocator(const ExactAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  template <typename U>
  bool operator==(const ExactAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename Handler>
auto lasting(const asio::any_io_executor& ex, Handler handler) {
  return asio::bind_allocator(ExactAllocator<void>(), asio::bind_executor(ex, std::move(handler)));
}

// One connection's session, driven by its events rather than by a task
// that would wait between them: while the connection is idle, all it holds
// is the socket's read, the role timer's wait and a weak registration with
// the room's ring, no task frame and no buffer. That keeps an idle
// connection small, and leaves nothing of it that the io_context does not
// own (a server that ends frees every session and its room).
//
// `pump` takes one event at a time among the role timer, the room's ring
// and the socket, at random among those ready so that none starves the
// others; a step that waits (a write, or a message's handling under the
// room's locks) marks the session busy, and the next event is taken when
// it ends. Only those steps write. The reading chain reads one whole
// message into `buffer_` and stops; the next read starts once that message
// is handled. A message's first bytes are waited for with an empty buffer,
// so no read buffer is held between messages; a read is never cancelled
// mid-message.
//
// Everything runs on the socket's executor `ex_` but `wake`, which the ring
// calls from any thread.
class Session final : public Wakeable, public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<WebSocket> ws, SessionInputs in, SessionSettings settings)
      : ws_(std::move(ws)),
        ex_(ws_->get_executor()),
        timer_(ex_),
        workspace_id_(std::move(in.workspace_id)),
        access_(std::move(in.access)),
        db_(std::move(in.db)),
        role_period_(settings.role_period),
        access_changes_(std::move(in.state.access_changes)),
        access_seen_(access_changes_ ? access_changes_->load(std::memory_order_acquire) : 0),
        pick_(std::random_device{}()) {}

  // Joins the room and greets the client, then serves.
  void start(std::shared_ptr<RoomsMap> rooms, std::string node_id) {
    asio::dispatch(ex_, [self = shared_from_this(), rooms = std::move(rooms), node_id = std::move(node_id)]() mutable {
      self->step(self->open(std::move(rooms), std::move(node_id)), [](Session& s, bool opened) {
        if (!opened) {
          s.ended_ = true;
          return s.drop_socket();
        }
        s.next_tick_ = Clock::now() + s.role_period_;
        s.arm_timer();
        s.start_read();
        s.pump();
      });
    });
  }

  // From any thread: the room has a new frame (or closed).
  void wake() override {
    asio::post(ex_, [self = shared_from_this()] { self->pump(); });
  }

 private:
  std::string key() const { return room_key(workspace_id_, room_->node_id); }

  // Runs `work`, a step that waits on the room's locks or the socket, with
  // the session busy; `then` gets its result (false on a failure or when
  // the connection is to close).
  template <typename Then>
  void step(asio::awaitable<bool> work, Then then) {
    busy_ = true;
    asio::co_spawn(ex_, std::move(work), [self = shared_from_this(), then](std::exception_ptr e, bool ok) {
      self->busy_ = false;
      then(*self, !e && ok);
    });
  }

  asio::awaitable<bool> open(std::shared_ptr<RoomsMap> rooms, std::string node_id) {
    is_viewer_ = access_.role == AccessRole::Viewer;
    auto room = co_await get_or_create_room(*rooms, workspace_id_, node_id, db_);
    if (!room) co_return false;
    room_ = std::move(*room);
    conn_id_ = room_->next_conn_id.fetch_add(1);
    receiver_.emplace(room_->broadcast.subscribe());
    co_return co_await greet();
  }

  // Once: the connection is over. Its awareness leaves the room, then the
  // socket closes, which ends the pending read.
  void finish() {
    if (ended_) return;
    ended_ = true;
    timer_.cancel();
    step(leave(), [](Session& s, bool) { s.drop_socket(); });
  }

  asio::awaitable<bool> leave() {
    {
      auto awareness = co_await room_->awareness.lock();
      if (awareness) (*awareness)->erase(conn_id_);
    }
    server_log(LogStream::Out, {"WS fermé : ", outside(key()), " (conn ", std::to_string(conn_id_), ")"});
    co_return true;
  }

  asio::awaitable<bool> send(std::string_view bytes) {
    ws_->binary(true);
    const auto written = co_await ws_->async_write(asio::buffer(bytes.data(), bytes.size()), tuple_awaitable);
    co_return !std::get<0>(written);
  }

  asio::awaitable<bool> greet() {
    std::string vector;
    {
      auto doc = co_await room_->doc->lock();
      if (!doc) co_return false;
      vector = (*doc)->encodeStateVector();
    }
    if (!co_await send(crdt::encode_sync_step1(vector))) co_return false;
    std::vector<Frame> others;
    {
      auto awareness = co_await room_->awareness.lock();
      if (!awareness) co_return false;
      for (const auto& [id, frame] : **awareness) others.push_back(frame);
    }
    for (const auto& frame : others)
      if (!co_await send(*frame)) co_return false;
    co_return true;
  }

  // ---- the reading chain

  void start_read() {
    // An empty buffer, but at a real address: Beast's text check computes
    // pointers back from it, which a null address would wrap.
    ws_->async_read_some(asio::mutable_buffer(&no_byte_, 0),
                         lasting(ex_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           self->on_message_begun(ec);
                         }));
  }
  void on_message_begun(beast::error_code ec) {
    if (ec || ws_->is_message_done()) return on_message(ec);
    ws_->async_read(buffer_, asio::bind_executor(ex_, [self = shared_from_this()](beast::error_code read_ec,
                                                                               std::size_t) {
                      self->on_message(read_ec);
                    }));
  }
  // The end of the stream (or an error, or a message over the limit) is
  // handed over as the end.
  void on_message(beast::error_code ec) {
    message_ready_ = true;
    message_end_ = static_cast<bool>(ec);
    message_binary_ = !ec && ws_->got_binary();
    pump();
  }

  // ---- the events

  void arm_timer() {
    timer_.expires_at(next_tick_);
    timer_.async_wait(lasting(ex_, [self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      self->tick_due_ = true;
      self->pump();
    }));
  }

  void pump() {
    while (!busy_ && !ended_) {
      if (!relayed_) relayed_ = receiver_->try_take();
      enum Source { Tick, Relay, Socket };
      Source ready[3];
      int count = 0;
      const bool readable = message_ready_ && in_flight_ < kInFlightUpdates && in_flight_bytes_ < kInFlightBytes;
      if (gathering()) {
        // A run of relayed frames being gathered goes on while the ring
        // holds more that fit; messages read meanwhile are handled as
        // usual, their answers joining the run. The run is sent when
        // nothing of the kind is left, and before the role is checked or
        // the connection ends.
        if (relayed_ && joins_run(0)) ready[count++] = Relay;
        if (readable && !message_end_) ready[count++] = Socket;
        if (count == 0 || tick_due_ || (relayed_ && !joins_run(0)) || (readable && message_end_)) {
          release();
          continue;
        }
      } else {
        if (tick_due_) ready[count++] = Tick;
        if (relayed_) ready[count++] = Relay;
        if (readable) ready[count++] = Socket;
      }
      if (count == 0) {
        // Idle until the ring wakes this session, a message comes or the
        // timer is due; something sent between the look and the
        // registration is looked at again at once.
        if (receiver_->wake_on_send(weak_from_this())) return;
        continue;
      }
      const Source chosen = ready[std::uniform_int_distribution<int>(0, count - 1)(pick_)];
      if (chosen == Tick) {
        tick_due_ = false;
        step(recheck_role(), [](Session& s, bool keep) {
          if (!keep) return s.finish();
          s.next_tick_ += s.role_period_;
          s.arm_timer();
          s.pump();
        });
      } else if (chosen == Relay) {
        relay();
      } else {
        take_message();
      }
    }
  }

  void relay() {
    auto got = std::move(*relayed_);
    relayed_.reset();
    if (std::holds_alternative<FrameRing::Closed>(got)) return finish();
    if (std::holds_alternative<FrameRing::Lagged>(got)) return lagged(std::get<FrameRing::Lagged>(got).missed);
    write_relayed(std::get<Frame>(std::move(got)));
  }

  void lagged(std::uint64_t missed) {
    step(catch_up(missed), [](Session& s, bool ok) {
      if (!ok) return s.finish();
      s.pump();
    });
  }

  // Relayed frames are gathered into one write while the ring holds more
  // of them, up to this many bytes; a frame larger than that goes alone.
  static constexpr std::size_t kRunBytes = 64 * 1024;

  bool gathering() const { return ws_->next_layer().holding(); }

  // Whether the frame taken from the ring fits in the run being gathered
  // beside `more` bytes.
  bool joins_run(std::size_t more) const {
    const Frame* next = relayed_ ? std::get_if<Frame>(&*relayed_) : nullptr;
    return next && ws_->next_layer().gathered() + more + (*next)->size() <= kRunBytes;
  }

  // Sends the run gathered, then goes on.
  void release() {
    busy_ = true;
    ws_->next_layer().async_release(asio::bind_executor(ex_, [self = shared_from_this()](beast::error_code ec) {
      self->busy_ = false;
      if (ec) return self->finish();
      self->pump();
    }));
  }

  void write_relayed(Frame held) {
    // Another frame ready behind this one: the two start a run.
    if (!gathering()) {
      if (!relayed_) relayed_ = receiver_->try_take();
      if (joins_run(held->size())) ws_->next_layer().hold();
    }
    const auto bytes = asio::buffer(held->data(), held->size());
    busy_ = true;
    ws_->binary(true);
    ws_->async_write(bytes, asio::bind_executor(ex_, [self = shared_from_this(), held = std::move(held)](
                                                         beast::error_code ec, std::size_t) {
                       self->busy_ = false;
                       if (ec) return self->finish();
                       self->pump();
                     }));
  }

  // The ring dropped frames this connection had not sent yet: instead of
  // them, one update holding all that the room's document has and the client
  // may lack (relative to what it is known to hold), then the others'
  // awareness. Frames still held are skipped first: the document read
  // after covers them, and what is relayed later is sent as usual.
  asio::awaitable<bool> catch_up(std::uint64_t missed) {
    if (!lag_logged_) {
      lag_logged_ = true;
      server_log(LogStream::Err, {"WS en retard, remis à l'état de la salle : ", outside(key()), " (conn ",
                                  std::to_string(conn_id_), ", ", std::to_string(missed), " trames sautées)"});
    }
    receiver_->skip_to_end();
    std::string update;
    {
      auto doc = co_await room_->doc->lock();
      if (!doc) co_return false;
      std::optional<crdt::StateVector> held;
      if (!known_.empty())
        if (auto read = crdt::decodeStateVector(known_)) held = std::move(*read);
      update = held ? (*doc)->encodeStateAsUpdate(*held) : (*doc)->encodeStateAsUpdate();
      known_ = (*doc)->encodeStateVector();
    }
    if (!co_await send(crdt::encode_sync_update(update))) co_return false;
    std::vector<Frame> others;
    {
      auto awareness = co_await room_->awareness.lock();
      if (!awareness) co_return false;
      for (const auto& [id, frame] : **awareness)
        if (id != conn_id_) others.push_back(frame);
    }
    for (const auto& frame : others)
      if (!co_await send(*frame)) co_return false;
    co_return true;
  }

  void take_message() {
    message_ready_ = false;
    if (message_end_) return finish();
    if (!message_binary_ || buffer_.size() == 0) return next_message();
    step(handle_sync_message(buffered()), [](Session& s, bool) {
      if (s.access_gone_) return s.finish();
      s.next_message();
      s.pump();
    });
  }

  // Released between messages: an idle connection holds no buffer.
  void next_message() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_read();
  }

  std::string_view buffered() const {
    const auto data = buffer_.cdata();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  // False when the connection is to close.
  asio::awaitable<bool> recheck_role() {
    if (!access_.access_id) co_return true;
    std::optional<MemberRole> role;
    {
      auto conn = co_await lock_workspace_connection(db_);
      if (!conn) co_return false;
      auto read = access_token_role(**conn, *access_.access_id);
      if (!read) {
        // Not a revocation, which would stop the member's copy for good: a
        // server failure, which the page reconnects after, its token
        // admitted afresh.
        server_log(LogStream::Err, {"rôle illisible pour ", outside(key()), " (conn ", std::to_string(conn_id_),
                                    ") : ", outside(read.error().display()), ", connexion fermée"});
        co_await ws_->async_close(beast::websocket::close_reason(beast::websocket::close_code::internal_error),
                                  tuple_awaitable);
        co_return false;
      }
      role = *read;
    }
    if (role) {
      is_viewer_ = *role == MemberRole::Viewer;
      co_return true;
    }
    server_log(LogStream::Out,
               {"WS fermé, accès révoqué : ", outside(key()), " (conn ", std::to_string(conn_id_), ")"});
    co_await ws_->async_close(
        beast::websocket::close_reason(static_cast<beast::websocket::close_code>(4003), "access revoked"),
        tuple_awaitable);
    co_return false;
  }

  // Whether an access of the server was revoked or its role changed since
  // this connection last looked.
  bool access_changed() {
    if (!access_changes_ || !access_.access_id) return false;
    const auto now = access_changes_->load(std::memory_order_acquire);
    if (now == access_seen_) return false;
    access_seen_ = now;
    return true;
  }

  // True: a failed write ends the connection at its next event. A message
  // that follows a change of the accesses waits for the role read again: a
  // revoked member's or a new reader's edit is never taken.
  asio::awaitable<bool> handle_sync_message(std::string_view message) {
    if (access_changed()) {
      const bool live = co_await recheck_role();
      if (!live) {
        access_gone_ = true;
        co_return false;
      }
    }
    co_await handle(message);
    co_return true;
  }

  asio::awaitable<void> handle(std::string_view message) {
    if (message.empty()) co_return;
    const auto type = crdt::read_var_uint(message, 0);
    if (type.value == crdt::kMessageAwareness) {
      auto frame = share(std::string(message));
      {
        auto awareness = co_await room_->awareness.lock();
        if (!awareness) co_return;
        (**awareness)[conn_id_] = frame;
      }
      room_->broadcast.send(std::move(frame));
      co_return;
    }
    if (type.value != crdt::kMessageSync) co_return;
    const auto sub = crdt::read_var_uint(message, type.consumed);
    const auto payload = crdt::read_var_bytes(message, type.consumed + sub.consumed).payload;
    if (sub.value == crdt::kSyncStep1) {
      std::string answer;
      {
        auto doc = co_await room_->doc->lock();
        if (!doc) co_return;
        auto remote = crdt::decodeStateVector(payload);
        answer = remote ? (*doc)->encodeStateAsUpdate(*remote) : (*doc)->encodeStateAsUpdate();
        // Once this answer is applied the client holds at least the
        // document as it is now: a later catch-up starts from here.
        known_ = (*doc)->encodeStateVector();
      }
      co_await send(crdt::encode_sync_step2(answer));
      co_return;
    }
    if (sub.value != crdt::kSyncStep2 && sub.value != crdt::kSyncUpdate) co_return;
    if (!is_viewer_) {
      accept_update(payload);
      co_return;
    }
    // A reader's copy counts what the room answered as sent: it is told
    // when an edit of its own is not taken (one the room lacks; a step 2
    // of what it already holds is every reader's greeting).
    if (co_await brings_something_new(payload)) co_await send(crdt::encode_permission_denied("read-only"));
  }

  asio::awaitable<bool> brings_something_new(std::string_view payload) {
    auto decoded = crdt::decodeUpdate(payload);
    if (!decoded) co_return false;
    crdt::StateVector held;
    {
      auto doc = co_await room_->doc->lock();
      if (!doc) co_return false;
      held = (*doc)->stateVector();
    }
    for (const auto& group : decoded->clients) {
      const auto at = held.find(group.client);
      const std::uint64_t known = at == held.end() ? 0 : at->second;
      for (const auto& one : group.structs)
        if (one.kind != crdt::StructKind::Skip && one.id.clock + one.length > known) co_return true;
    }
    co_return false;
  }

  // Hands the update to the workspace's group commit and goes on: it is
  // stored, applied and relayed (back to this connection too) once its
  // batch commits, while this connection keeps relaying and reading.
  void accept_update(std::string_view payload) {
    auto decoded = crdt::decodeUpdate(payload);
    if (!decoded) return;
    ++in_flight_;
    in_flight_bytes_ += payload.size();
    AcceptedUpdate update{room_, std::string(payload), std::move(*decoded), access_.profile_id,
                          [self = shared_from_this(), size = payload.size()] {
                            asio::post(self->ex_, [self, size] {
                              --self->in_flight_;
                              self->in_flight_bytes_ -= size;
                              self->pump();
                            });
                          }};
    room_->commits->submit(ex_, std::move(update));
  }

  void drop_socket() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws_).close(ignored);
  }

  const std::shared_ptr<WebSocket> ws_;
  const asio::any_io_executor ex_;  // the socket's: every step of the session runs on it
  asio::steady_timer timer_;
  std::string workspace_id_;
  ResolvedAccess access_;
  SharedConnection db_;
  Clock::duration role_period_;
  std::shared_ptr<std::atomic<std::uint64_t>> access_changes_;  // null: never told
  std::uint64_t access_seen_;
  bool access_gone_ = false;
  Clock::time_point next_tick_;
  bool busy_ = false;
  bool ended_ = false;
  bool tick_due_ = false;
  RoomHandle room_;
  std::optional<FrameRing::Receiver> receiver_;
  std::optional<FrameRing::Received> relayed_;
  beast::flat_buffer buffer_;
  std::minstd_rand pick_;  // small: it lives in every session
  std::uint64_t conn_id_ = 0;
  std::string known_;  // state vector the client is known to hold at least; empty: none
  std::size_t in_flight_ = 0;
  std::size_t in_flight_bytes_ = 0;
  bool lag_logged_ = false;
  bool is_viewer_ = false;
  bool message_ready_ = false;
  bool message_end_ = false;
  bool message_binary_ = false;
  char no_byte_ = 0;
};

}  // namespace

void start_sync_session(std::shared_ptr<WebSocket> socket, SessionInputs inputs, SessionSettings settings) {
  auto rooms = std::move(inputs.state.rooms);
  auto node_id = std::move(inputs.node_id);
  auto session = std::make_shared<Session>(std::move(socket), std::move(inputs), settings);
  session->start(std::move(rooms), std::move(node_id));
}

}  // namespace ombrel::server::sync
