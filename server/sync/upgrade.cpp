#include "server/sync/upgrade.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket.hpp>
#include <tuple>

#include "core/schema/protocol_level.hpp"
#include "server/gate.hpp"
#include "server/http/log.hpp"
#include "server/workspaces.hpp"

namespace ombrel::server::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kSubprotocol = "ombrel-auth";
// How long a refused websocket waits, at most, for the peer to end its side.
constexpr auto kCloseLinger = std::chrono::milliseconds(200);

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether a comma-separated header holds `token` (compared case-blind when asked).
bool list_holds(const Headers& headers, std::string_view name, std::string_view token, bool case_blind) {
  for (auto value : headers.all(name)) {
    std::string text = case_blind ? lower(value) : std::string(value);
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      auto entry = rest.substr(0, comma);
      while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
      while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
      if (entry == token) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The refusals of a request that is not a websocket upgrade, in their order.
std::optional<Response> refuse_non_upgrade(const Request& request) {
  if (request.method != Method::Get) return Response::text(405, "Request method must be `GET`");
  if (!list_holds(request.headers, "connection", "upgrade", true))
    return Response::text(400, "Connection header did not include 'upgrade'");
  if (!list_holds(request.headers, "upgrade", "websocket", true))
    return Response::text(400, "`Upgrade` header did not include 'websocket'");
  auto version = request.headers.first("sec-websocket-version");
  if (!version || *version != "13") return Response::text(400, "`Sec-WebSocket-Version` header did not include '13'");
  if (!request.headers.first("sec-websocket-key")) return Response::text(400, "`Sec-WebSocket-Key` header missing");
  return std::nullopt;
}

http::request<http::empty_body> beast_request(const Request& request) {
  http::request<http::empty_body> out;
  out.method(http::verb::get);
  out.target(request.target);
  out.version(11);
  for (const auto& [name, value] : request.headers.fields()) out.insert(name, value);
  return out;
}

// Starts what follows the handshake on the websocket; it runs on its own,
// so that the handshake's frame and the request it holds end with it.
using Continuation = std::function<void(std::shared_ptr<WebSocket>)>;

// Answers the handshake on the taken-over socket, then starts `next` on the
// websocket; a handshake that fails ends silently.
asio::awaitable<void> upgrade_then(asio::ip::tcp::socket socket, Request request, bool offered, Continuation next) {
  // Frames go out as they are written (a run of them in one write), not
  // held back until the peer acknowledges the last segment: a client
  // answering late delays its acknowledgement, and every frame behind it
  // waited for it.
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  auto ws = std::make_shared<WebSocket>(std::move(socket));
  ws->read_message_max(kMessageLimit);
  ws->auto_fragment(false);
  ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws->set_option(websocket::stream_base::decorator([offered](websocket::response_type& r) {
    r.set(http::field::server, "ombrel");
    if (offered) r.set(http::field::sec_websocket_protocol, kSubprotocol);
  }));
  // No structured binding on a co_await result: g++ 12 mishandles them.
  const auto accepted = co_await ws->async_accept(beast_request(request), tuple_awaitable);
  if (std::get<0>(accepted)) co_return;
  next(std::move(ws));
}

Response taking_over(bool offered, Continuation next) {
  Response r = Response::empty(101);
  r.take_over = [offered, next = std::move(next)](asio::ip::tcp::socket socket, Request request) {
    auto ex = socket.get_executor();
    asio::co_spawn(ex, upgrade_then(std::move(socket), std::move(request), offered, next), asio::detached);
  };
  return r;
}

// One close frame (unmasked, as a server's are: code, then reason), sent
// straight to the socket.
std::string close_frame(std::uint16_t code, std::string_view reason) {
  std::string frame;
  frame += static_cast<char>(0x88);               // FIN, opcode close
  frame += static_cast<char>(2 + reason.size());  // every reason here is under 124 bytes
  frame += static_cast<char>(code >> 8);
  frame += static_cast<char>(code & 0xff);
  frame += reason;
  return frame;
}

// Sends the close frame and drops the connection without awaiting the
// peer's answer: a refused client must not hold a socket for the close
// handshake's timeout. The connection lingers only briefly, reading and
// dropping what the peer still sends, so that closing with its bytes unread
// does not reset the connection before the peer has read the close code.
asio::awaitable<void> close_then_drop(std::shared_ptr<WebSocket> ws, std::uint16_t code, std::string reason) {
  auto& socket = beast::get_lowest_layer(*ws);
  const std::string frame = close_frame(code, reason);
  boost::system::error_code ec;
  std::tie(ec, std::ignore) = co_await asio::async_write(socket, asio::buffer(frame), tuple_awaitable);
  if (!ec) {
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    asio::steady_timer linger(socket.get_executor(), kCloseLinger);
    linger.async_wait([ws](boost::system::error_code waited) {
      if (!waited) beast::get_lowest_layer(*ws).cancel();
    });
    std::array<char, 512> sink;
    for (;;) {
      auto [read_ec, n] = co_await socket.async_read_some(asio::buffer(sink), tuple_awaitable);
      (void)n;
      if (read_ec) break;
    }
    linger.cancel();
  }
  socket.close(ec);
}

Continuation close_with(std::uint16_t code, std::string reason) {
  return [code, reason](std::shared_ptr<WebSocket> ws) {
    auto ex = ws->get_executor();
    asio::co_spawn(ex, close_then_drop(std::move(ws), code, reason), asio::detached);
  };
}

}  // namespace

Handler sync_upgrade_handler(const ServerState& state, SessionSettings settings) {
  return [state, settings](RouteInputs& in) -> asio::awaitable<Response> {
    const Request& request = in.request;
    if (auto refused = refuse_non_upgrade(request)) co_return std::move(*refused);
    const bool offered = list_holds(request.headers, "sec-websocket-protocol", kSubprotocol, false);
    const std::string& workspace_id = in.params[0];
    const std::string& node_id = in.params[1];
    if (node_id.empty() || node_id.size() > kNodeIdLimit) co_return Response::empty(400);

    auto opened = co_await server_open_workspace(state, workspace_id);
    if (!opened) {
      server_log(LogStream::Err, {"connexion refusée : ", outside(opened.error())});
      co_return Response::empty(404);
    }
    SharedConnection db = std::move(*opened);
    const Endpoint& client = request.peer;
    auto checked = co_await check_bearer_token(state.admission(), db, request.headers, in.query, client);
    if (auto* refusal = std::get_if<RefusalKind>(&checked)) {
      if (refusal->kind == RefusalKind::Kind::Unauthorized)
        server_log(LogStream::Err, {"accès refusé sur ", outside(workspace_id), " (", endpoint_text(client), ") : ",
                                    refusal->reason});
      else if (refusal->kind == RefusalKind::Kind::Revoked && !refusal->over_the_limit)
        server_log(LogStream::Err, {"accès refusé sur ", outside(workspace_id), " (", endpoint_text(client),
                                    ") : accès révoqué"});
      const bool revoked = refusal->kind == RefusalKind::Kind::Revoked;
      co_return taking_over(offered, revoked ? close_with(4003, "access revoked") : close_with(4001, "unauthorized"));
    }
    ResolvedAccess access = std::get<ResolvedAccess>(std::move(checked));

    std::optional<std::string_view> pv;
    if (auto it = in.query.find("pv"); it != in.query.end()) pv = it->second;
    const std::uint32_t level = parse_protocol_header(pv, 1);
    const auto readable = co_await required_protocol_of(db);
    if (!readable) {
      log_unreadable_level(workspace_id, client, readable.error());
      co_return Response::empty(503);
    }
    const std::uint32_t required = *readable;
    if (level < required) {
      log_outdated_client(*state.outdated_clients, workspace_id, client, pv ? std::optional(level) : std::nullopt,
                          required);
      co_return taking_over(offered, close_with(4002, "client trop ancien : mettre à jour Ombrel"));
    }

    server_log(LogStream::Out, {"WS ouvert : ", outside(workspace_id), "/", outside(node_id), " ← ",
                                endpoint_text(client), " (rôle : ", role_log_name(access.role), ")"});
    SessionInputs inputs{state, workspace_id, node_id, std::move(access), std::move(db)};
    co_return taking_over(offered, [inputs = std::move(inputs), settings](std::shared_ptr<WebSocket> ws) mutable {
      start_sync_session(std::move(ws), std::move(inputs), settings);
    });
  };
}

}  // namespace ombrel::server::sync
