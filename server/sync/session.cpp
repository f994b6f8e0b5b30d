#include "server/sync/session.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "core/access/auth.hpp"
#include "core/content/content_store.hpp"
#include "crdt/sync_protocol.hpp"
#include "crdt/update.hpp"
#include "runtime/waiters.hpp"
#include "server/http/log.hpp"
#include "server/sync/room.hpp"

namespace ombrel::server::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

struct Incoming {
  bool end = false;
  bool binary = false;
  std::string data;
};

// One message handed from the reading task to the session loop; the reader
// waits for the slot to be emptied before it reads the next one. Its waits
// complete on the socket's strand (`ex`) unless the handler brings its own
// executor: a handler inside an operation group has none, and would
// otherwise resume on a thread of no io_context at all.
class Mailbox {
 public:
  explicit Mailbox(asio::any_io_executor ex) : ex_(std::move(ex)) {}

  std::optional<Incoming> try_take() {
    std::vector<runtime::WaitHandler> woken;
    std::optional<Incoming> out;
    {
      std::lock_guard lock(guard_);
      if (!slot_) return std::nullopt;
      out = std::move(slot_);
      slot_.reset();
      while (!writers_.empty()) woken.push_back(writers_.pop());
    }
    for (auto& h : woken) runtime::WaitQueue::complete(std::move(h), {});
    return out;
  }
  // False once closed: the session is gone.
  bool put(Incoming message) {
    std::vector<runtime::WaitHandler> woken;
    {
      std::lock_guard lock(guard_);
      if (closed_) return false;
      slot_ = std::move(message);
      while (!readers_.empty()) woken.push_back(readers_.pop());
    }
    for (auto& h : woken) runtime::WaitQueue::complete(std::move(h), {});
    return true;
  }
  void close() {
    std::vector<runtime::WaitHandler> woken;
    {
      std::lock_guard lock(guard_);
      closed_ = true;
      while (!readers_.empty()) woken.push_back(readers_.pop());
      while (!writers_.empty()) woken.push_back(writers_.pop());
    }
    for (auto& h : woken) runtime::WaitQueue::complete(std::move(h), {});
  }
  bool closed() {
    std::lock_guard lock(guard_);
    return closed_;
  }
  template <typename Token>
  auto async_ready(Token&& token) {
    return wait(token, readers_, [this] { return slot_.has_value() || closed_; });
  }
  template <typename Token>
  auto async_space(Token&& token) {
    return wait(token, writers_, [this] { return !slot_.has_value() || closed_; });
  }

 private:
  template <typename Token, typename Ready>
  auto wait(Token& token, runtime::WaitQueue& queue, Ready ready) {
    return asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, &queue, ready](auto handler) {
          auto bound = asio::bind_executor(asio::get_associated_executor(handler, ex_), std::move(handler));
          std::unique_lock lock(guard_);
          if (ready()) {
            lock.unlock();
            runtime::WaitQueue::complete(runtime::WaitHandler::of(std::move(bound)), {});
            return;
          }
          queue.push(std::move(bound), 1, guard_);
        },
        token);
  }
  asio::any_io_executor ex_;
  std::mutex guard_;
  std::optional<Incoming> slot_;
  bool closed_ = false;
  runtime::WaitQueue readers_;
  runtime::WaitQueue writers_;
};

// Reads whole messages and hands each over; the end of the stream (or an
// error, or a message over the limit) is handed over as `end`.
asio::awaitable<void> read_messages(std::shared_ptr<WebSocket> ws, std::shared_ptr<Mailbox> mailbox) {
  for (;;) {
    beast::flat_buffer buffer;
    // No structured binding on a co_await result: g++ 12 mishandles them.
    const auto read = co_await ws->async_read(buffer, tuple_awaitable);
    const auto ec = std::get<0>(read);
    Incoming message;
    message.end = static_cast<bool>(ec);
    if (!ec) {
      message.binary = ws->got_binary();
      message.data = beast::buffers_to_string(buffer.data());
    }
    const bool end = message.end;
    if (!mailbox->put(std::move(message)) || end) co_return;
    const auto waited = co_await mailbox->async_space(tuple_awaitable);
    if (std::get<0>(waited) || mailbox->closed()) co_return;
  }
}

ContentUpdate as_content(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

Frame share(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

class Session {
 public:
  Session(std::shared_ptr<WebSocket> ws, SessionInputs in, SessionSettings settings)
      : ws_(std::move(ws)), in_(std::move(in)), settings_(settings), key_(room_key(in_.workspace_id, in_.node_id)) {}

  asio::awaitable<void> run() {
    is_viewer_ = in_.access.role == AccessRole::Viewer;
    auto room = co_await get_or_create_room(*in_.state.rooms, in_.workspace_id, in_.node_id, in_.db);
    if (!room) {
      drop_socket();
      co_return;
    }
    room_ = std::move(*room);
    conn_id_ = room_->next_conn_id.fetch_add(1);
    auto receiver = room_->broadcast.subscribe();
    if (!co_await greet()) {
      drop_socket();
      co_return;
    }
    auto ex = co_await asio::this_coro::executor;
    auto mailbox = std::make_shared<Mailbox>(ex);
    asio::co_spawn(ex, read_messages(ws_, mailbox), asio::detached);
    co_await serve(receiver, *mailbox);
    mailbox->close();
    {
      auto awareness = co_await room_->awareness.lock();
      if (awareness) (*awareness)->erase(conn_id_);
    }
    server_log(LogStream::Out, {"WS fermé : ", outside(key_), " (conn ", std::to_string(conn_id_), ")"});
    drop_socket();
  }

 private:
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

  asio::awaitable<void> serve(FrameRing::Receiver& receiver, Mailbox& mailbox) {
    // A small generator: it lives in every session's frame.
    std::minstd_rand pick(std::random_device{}());
    const auto ex = co_await asio::this_coro::executor;
    asio::steady_timer role_timer(ex);
    auto next_tick = Clock::now() + settings_.role_period;
    std::optional<FrameRing::Received> relayed;
    std::optional<Incoming> incoming;
    for (;;) {
      if (!relayed) relayed = receiver.try_take();
      if (!incoming) incoming = mailbox.try_take();
      enum Source { Tick, Relay, Socket };
      Source ready[3];
      int count = 0;
      if (Clock::now() >= next_tick) ready[count++] = Tick;
      if (relayed) ready[count++] = Relay;
      if (incoming) ready[count++] = Socket;
      if (count == 0) {
        role_timer.expires_at(next_tick);
        // Whichever completes first wakes the loop; the others are
        // withdrawn, and the next turn looks at all three again.
        co_await asio::experimental::make_parallel_group(role_timer.async_wait(asio::deferred),
                                                         receiver.async_ready(ex, asio::deferred),
                                                         mailbox.async_ready(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        if (mailbox.closed() && !incoming) incoming = mailbox.try_take();
        continue;
      }
      const Source chosen = ready[std::uniform_int_distribution<int>(0, count - 1)(pick)];
      if (chosen == Tick) {
        next_tick += settings_.role_period;
        if (!co_await recheck_role()) co_return;
      } else if (chosen == Relay) {
        auto got = std::move(*relayed);
        relayed.reset();
        if (auto* frame = std::get_if<Frame>(&got)) {
          if (!co_await send(**frame)) co_return;
        } else if (std::holds_alternative<FrameRing::Closed>(got)) {
          co_return;
        }  // lagged: the skipped frames are lost for this connection
      } else {
        auto message = std::move(*incoming);
        incoming.reset();
        if (message.end) co_return;
        if (message.binary) co_await handle_sync_message(message.data);
      }
    }
  }

  // False when the connection is to close.
  asio::awaitable<bool> recheck_role() {
    if (!in_.access.access_id) co_return true;
    std::optional<MemberRole> role;
    {
      auto conn = co_await lock_workspace_connection(in_.db);
      if (!conn) co_return false;
      auto read = access_token_role(**conn, *in_.access.access_id);
      if (read) role = *read;
    }
    if (role) {
      is_viewer_ = *role == MemberRole::Viewer;
      co_return true;
    }
    server_log(LogStream::Out,
               {"WS fermé, accès révoqué : ", outside(key_), " (conn ", std::to_string(conn_id_), ")"});
    co_await ws_->async_close(
        beast::websocket::close_reason(static_cast<beast::websocket::close_code>(4003), "access revoked"),
        tuple_awaitable);
    co_return false;
  }

  asio::awaitable<void> handle_sync_message(const std::string& message) {
    if (message.empty()) co_return;
    const auto type = crdt::read_var_uint(message, 0);
    if (type.value == crdt::kMessageAwareness) {
      auto frame = share(message);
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
      }
      co_await send(crdt::encode_sync_step2(answer));
      co_return;
    }
    if ((sub.value == crdt::kSyncStep2 || sub.value == crdt::kSyncUpdate) && !is_viewer_)
      co_await accept_update(payload);
  }

  asio::awaitable<void> accept_update(std::string_view payload) {
    auto decoded = crdt::decodeUpdate(payload);
    if (!decoded) co_return;
    const auto& actor = in_.access.profile_id;
    bool changed = false;
    {
      // Stored and applied under one hold of `db`: a compaction cannot
      // encode the document between the two and then delete this row.
      auto conn = co_await lock_workspace_connection(room_->db);
      if (!conn) co_return;
      if (auto stored = server_append_content_update(**conn, room_->node_id, as_content(payload), actor); !stored)
        server_log(LogStream::Err,
                   {"persistance de ", outside(room_->node_id), " échouée : ", stored.error().display()});
      auto doc = co_await room_->doc->lock();
      if (!doc) co_return;
      const auto report = (*doc)->apply(std::move(*decoded));
      changed = report.stateVectorChanged || report.deleted;
    }
    if (changed) {
      auto editor = co_await room_->last_editor.lock();
      if (editor) **editor = actor;
      room_->edit_pending.store(true);
    }
    room_->broadcast.send(share(crdt::encode_sync_update(payload)));
    room_->last_activity.store(unix_time_secs(), std::memory_order_relaxed);
    room_->update_seq.fetch_add(1);
    room_->version_pending.store(true);
    if (actor) {
      auto contributors = co_await room_->contributors.lock();
      if (contributors) (*contributors)->insert(*actor);
    }
    if (room_->stored_updates.fetch_add(1) + 1 >= kCompactAfter) co_await compact_room(*room_);
  }

  void drop_socket() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws_).close(ignored);
  }

  std::shared_ptr<WebSocket> ws_;
  SessionInputs in_;
  SessionSettings settings_;
  std::string key_;
  RoomHandle room_;
  std::uint64_t conn_id_ = 0;
  bool is_viewer_ = false;
};

}  // namespace

asio::awaitable<void> run_sync_session(std::shared_ptr<WebSocket> socket, SessionInputs inputs,
                                       SessionSettings settings) {
  Session session(std::move(socket), std::move(inputs), settings);
  co_await session.run();
}

}  // namespace ombrel::server::sync
