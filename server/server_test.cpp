/*
 * Runs the workspace server against real files and real sockets. The fixture gives a test a
 * temporary folder holding a migrated workspace w1, and its configuration points the server there.
 * Some cases spawn server_open_workspace directly on a local io_context; most start a
 * RunningServer, with small route handlers passed in through ServerHooks, and send it HTTP over
 * loopback. Results are judged by status, body and the French log lines, so a CaughtLog is
 * declared ahead of the server to catch its startup lines too. Timing cases use promises, watches
 * and polling to fix the order of events between the client, server and helper threads.
 */
#include "server/server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <functional>
#include <mutex>

#include "core/db/write_ahead_log.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/gate.hpp"
#include "server/test_client.hpp"
#include "server/workspaces.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;
using http::verb;

// A fatal assertion in a helper returns from the helper alone, so a failure here is recorded but
// the calling test goes on. The connection is local and goes away on return, leaving a migrated
// file for the server to open itself.
void make_workspace(const std::filesystem::path& dir, const std::string& id) {
  auto conn = open_workspace_db(dir / (id + ".db"));
  ASSERT_TRUE(conn);
  ASSERT_TRUE(migrate_workspace_db(*conn));
}

// The test routes: presence admits and answers 204, snapshot passes the
// protocol gate, push and asset uploads echo their body's size.
RouteHandlers test_handlers() {
  RouteHandlers h;
  h["serve_presence"] = [](const ServerState& state) -> Handler {
    // The handler outlives this factory call, so it captures the state by value; a captured
    // reference parameter could dangle by the time a request comes.
    return [state](RouteInputs& in) -> asio::awaitable<Response> {
      auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
      // The result holds either an admission or a ready refusal. The refusal is moved out and sent
      // as it is, which is how the 401 and 404 of the presence cases come about.
      if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
      co_return Response::empty(204);
    };
  };
  h["serve_snapshot"] = [](const ServerState& state) -> Handler {
    return [state](RouteInputs& in) -> asio::awaitable<Response> {
      // Opening comes first because the protocol check needs the opened workspace: an unknown
      // workspace therefore answers 404 whatever level the client announced.
      auto opened = co_await server_open_workspace(state, in.params[0]);
      if (!opened) {
        server_log(LogStream::Err, {"snapshot refusé : ", outside(opened.error())});
        co_return Response::empty(404);
      }
      // A value here is a refusal (the 426 of the outdated client case); no value means the client
      // is recent enough and the handler goes on to answer ok.
      if (auto refused = co_await check_client_protocol(state, *opened, in.query, in.params[0], in.request.peer))
        co_return std::move(*refused);
      co_return Response::text(200, "ok");
    };
  };
  // The body is already in memory when this handler runs, so the router's limit on buffered bodies
  // has been applied before it: a 3 MiB push is refused without reaching it, while 2 MiB gets
  // through and is echoed as 2097152.
  auto size_echo = [](const ServerState&) -> Handler {
    return [](RouteInputs& in) -> asio::awaitable<Response> {
      co_return Response::text(200, std::to_string(in.request.body.size()));
    };
  };
  h["serve_push"] = size_echo;
  h["serve_upload_asset"] = [](const ServerState&) -> Handler {
    return [](RouteInputs& in) -> asio::awaitable<Response> {
      // Unlike the push route, the handler itself asks for the body, under its own limit. A failed
      // read is still sent with status 200 but with the error as text, so it is the comparison of
      // the body that catches it.
      auto body = co_await in.read_body(kAssetBodyLimit);
      co_return Response::text(200, body ? std::to_string(body->size()) : body.error());
    };
  };
  h["serve_join"] = size_echo;
  return h;
}

// One raw request on its own connection; the reply, or -1 when none came
// within `seconds` (a hang guard: a refusal that waits for bytes never sent).
Reply raw_request(std::uint16_t port, const std::string& bytes, int seconds = 10) {
  Client c(port);
  // Set before writing, so that the read below is already bounded when it starts.
  set_receive_deadline(c.socket(), seconds);
  asio::write(c.socket(), asio::buffer(bytes));
  return c.read();
}

// GoogleTest builds a new fixture object for every test, so the folder and its w1 are not shared
// between cases. Servers are locals of the test body and are destroyed before the fixture, hence
// before dir_ goes.
class Served : public ::testing::Test {
 protected:
  void SetUp() override { make_workspace(dir_.path(), "w1"); }
  // Returns a new configuration on every call, so a test can alter its copy (origins, folder,
  // certificate) without touching what a later call gives.
  ServerConfig config() {
    ServerConfig c;
    c.data_dir = dir_.path();
    c.host_token = "host-token";
    return c;
  }
  ombrel::testing::TempDir dir_;
};

TEST(WorkspaceId, OneRuleForAppAndServer) {
  // The bounds are 1 to 64 characters: 64 letters pass, 65 and the empty string fail. Letters,
  // digits, hyphen and underscore pass, while a dot, slash, space, newline or accented letter
  // fails, which also keeps an id from naming another folder once it is turned into a file name.
  const std::pair<std::string, bool> cases[] = {
      {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"", false},         {"a.b", false},
      {"a b", false},               {"A-z_09", true},              {"é", false},        {"a/b", false},
      {"..", false},                {"a\nb", false},                {"w1", true},         {"-_", true},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(is_valid_workspace_id(id), valid) << id;
}

TEST_F(Served, TenConcurrentFirstOpeningsMakeOneConnectionAndMigrateOnce) {
  auto state = ServerState::from_config(config());
  // Atomic because the migrator may run on whichever of the four threads resumes an opening.
  std::atomic<int> migrations{0};
  WorkspaceMigrator migrate = [&](db::Connection& conn) {
    ++migrations;
    return migrate_workspace_db(conn);
  };
  asio::io_context io;
  std::vector<std::future<std::expected<SharedConnection, std::string>>> opened;
  // Spawning only queues the coroutines, since no thread runs the io_context yet. All ten openings
  // are thus pending when the threads start and compete for the same entry.
  for (int i = 0; i < 10; ++i) opened.push_back(asio::co_spawn(io, server_open_workspace(state, "w1", migrate), asio::use_future));
  std::vector<std::thread> threads;
  // run() returns once the io_context is out of work, so joining these threads also means that the
  // ten openings have finished.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  SharedConnection first;
  for (auto& f : opened) {
    auto c = f.get();
    ASSERT_TRUE(c) << c.error();
    if (!first) first = *c;
    // Compares the addresses of the underlying connections: ten equal results could still be ten
    // connections to the same file.
    EXPECT_EQ(c->get(), first.get());
  }
  EXPECT_EQ(migrations.load(), 1);
}

TEST_F(Served, AFailedOpeningLeavesNoEntryAndTheNextRequestTriesAgain) {
  auto state = ServerState::from_config(config());
  // A directory with the name of a workspace file: the path exists, yet opening "dir" must report
  // an unknown workspace, as for a missing file.
  std::filesystem::create_directory(dir_.path() / "dir.db");
  bool broken = true;
  // Captures broken by reference, so clearing the flag later turns the same migrator from failing
  // to working.
  WorkspaceMigrator migrate = [&](db::Connection& conn) -> Status {
    if (broken) return std::unexpected(CoreError::migration(54, "panne"));
    return migrate_workspace_db(conn);
  };
  // Every opening gets its own io_context and run() drains it, so the future is ready when get()
  // is called and no opening is in progress between two calls.
  auto open = [&](const std::string& id) {
    asio::io_context io;
    auto f = asio::co_spawn(io, server_open_workspace(state, id, migrate), asio::use_future);
    io.run();
    return f.get();
  };
  EXPECT_EQ(open("w1").error(), "migrations de w1.db échouées : migration 54 échouée : panne");
  // try_lock suffices because no opening is running any more. An empty map shows that the failure
  // took its entry away; an entry left behind would stand in the way of the retry below.
  EXPECT_TRUE((*state.open_workspaces->try_lock())->empty());
  broken = false;
  EXPECT_TRUE(open("w1"));
  // The successful retry leaves exactly one entry, the one for w1.
  EXPECT_EQ((*state.open_workspaces->try_lock())->size(), 1u);
  EXPECT_EQ(open("nope").error(), "workspace inconnu : nope");
  EXPECT_EQ(open("dir").error(), "workspace inconnu : dir");
  EXPECT_EQ(open("a.b").error(), "workspace_id invalide");
  EXPECT_EQ(open(std::string(65, 'a')).error(), "workspace_id invalide");
}

// The desktop program's server marks the file it opens as open, in the file
// itself, as the program's own opening does; a server on its own does not.
TEST_F(Served, TheDesktopsServerMarksTheFileItOpensInTheFileItself) {
  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop);
    // Each pass uses its own file, so the mark left by the first pass cannot be mistaken for one
    // made in the second.
    const std::string id = desktop ? "du-poste" : "seul";
    make_workspace(dir_.path(), id);
    auto c = config();
    c.mark_opened_files = desktop;
    auto state = ServerState::from_config(c);
    asio::io_context io;
    auto f = asio::co_spawn(io, server_open_workspace(state, id), asio::use_future);
    io.run();
    ASSERT_TRUE(f.get());
    // Reads the raw bytes of the .db file alone, so a mark that had only reached a separate log
    // beside it would not count. The state is still in scope at this point.
    std::ifstream in(dir_.path() / (id + ".db"), std::ios::binary);
    EXPECT_EQ(db::bytes_marked_open(std::string(std::istreambuf_iterator<char>(in), {})), desktop);
  }
}

TEST_F(Served, TheRouterAndItsLayersAnswerBeforeAnyHandler) {
  CaughtLog log;
  auto c = config();
  // The same origin twice on purpose: the list is expected to keep both, after the three built-in
  // ones and in the configured order.
  c.extra_origins = {"https://extra.example", "https://extra.example"};
  // Port 0 lets the system choose a free port; server.port() gives the one actually bound, and 0
  // from it means that no listener came up.
  RunningServer server(c, FixedAddress{"127.0.0.1:0"}, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(*server.state().allowed_origins,
            (std::vector<std::string>{"ombrel://localhost", "http://ombrel.localhost", "https://ombrel.localhost",
                                      "https://extra.example", "https://extra.example"}));
  const auto p = server.port();
  const std::string json = "application/json";
  struct Case {
    verb method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    int status;
    std::string reply;
  };
  // The rows also fix the order of the layers. A foreign Origin gets 403 even on an unknown path,
  // so the origin check precedes routing; a wrong method gets 405 and a wrong content type 415
  // before the handler. The trash route exists but test_handlers gives it no handler, hence 501.
  // The same 3 MiB body is refused on push and accepted as an asset, since the two routes have
  // different limits.
  const Case cases[] = {
      {verb::get, "/nothing", {}, "", 404, ""},
      {verb::get, "/nothing", {{"Origin", "https://evil.example"}}, "", 403, ""},
      {verb::get, "/workspace/w1/snapshot?pv=12", {{"Origin", "https://extra.example"}}, "", 200, "ok"},
      {verb::get, "/workspace/w1/snapshot/", {}, "", 404, ""},
      {verb::post, "/workspace/w1/snapshot", {}, "", 405, ""},
      {verb::post, "/workspace/w1/push", {}, std::string(3u << 20, 'x'), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {verb::post, "/workspace/w1/push", {}, std::string(2u << 20, 'x'), 200, std::to_string(2u << 20)},
      {verb::post, "/workspace/w1/asset/a1", {}, std::string(3u << 20, 'x'), 200, std::to_string(3u << 20)},
      {verb::post, "/workspace/w1/join", {}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {verb::post, "/workspace/w1/join", {{"Content-Type", json}}, "{}", 200, "2"},
      {verb::post, "/workspace/w1/presence", {}, "", 401, ""},
      {verb::post, "/workspace/w1/presence", {{"Authorization", "Bearer host-token"}}, "ignored", 204, ""},
      {verb::post, "/workspace/nope/presence", {{"Authorization", "Bearer host-token"}}, "", 404, ""},
      {verb::get, "/workspace/w1/trash/t1", {}, "", 501, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = request(p, c.method, c.target, c.fields, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    if (c.status == 405) {
      EXPECT_EQ(r.headers["allow"], "GET,HEAD");
    }
  }
  // A HEAD request goes through the GET route: the length announced is that of "ok", 2, but no
  // body follows.
  auto head = request(p, verb::head, "/workspace/w1/snapshot?pv=12");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "2");
  EXPECT_EQ(head.body, "");
  // Keep-alive: two requests on one connection.
  Client kept(p);
  EXPECT_EQ(kept.send(verb::get, "/workspace/w1/snapshot?pv=12").status, 200);
  EXPECT_EQ(kept.send(verb::post, "/workspace/w1/presence", {{"Authorization", "Bearer host-token"}}).status, 204);

  EXPECT_EQ(log.count_containing("err [ombrel-server] requête refusée : origine \"https://evil.example\" non autorisée (/nothing)\n"), 1u);
  // The peer's port differs from run to run, so the line is matched in two pieces around it. One
  // count each is expected because a single request in this test comes to w1 without a token.
  EXPECT_EQ(log.count_containing("err [ombrel-server] accès refusé sur w1 (127.0.0.1:"), 1u);
  EXPECT_EQ(log.count_containing(") : identifiant manquant\n"), 1u);
  EXPECT_EQ(log.count_containing("err [ombrel-server] accès refusé : workspace inconnu : nope\n"), 1u);
  EXPECT_EQ(log.count_containing("out [ombrel-server] en écoute sur 127.0.0.1:" + std::to_string(p) + "\n"), 1u);
}

// Bodies that stall before their request is admitted (no token, a
// workspace the server does not hold) hold nothing an upload needs: uploads
// of every size and framing are answered while they still stall.
TEST_F(Served, StalledBodiesOfUnadmittedRequestsHoldNoUpload) {
  RunningServer server(config(), FixedAddress{"127.0.0.1:0"}, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  const auto p = server.port();
  // Holding the clients keeps their connections open to the end of the test; closing one would end
  // its stall and void the case.
  std::vector<std::unique_ptr<Client>> stalled;
  const std::string stalls[] = {
      "POST /workspace/w1/push HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n",
      "POST /workspace/w1/join HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n",
      "POST /workspace/nope/push HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n",
  };
  for (const auto& head : stalls) {
    stalled.push_back(std::make_unique<Client>(p));
    // One byte of the hundred declared is sent, so the server still waits for 99 on each of these
    // connections.
    asio::write(stalled.back()->socket(), asio::buffer(head + "{"));
  }
  const std::string big(20u << 20, 'x');
  struct Case {
    std::string name;
    std::string request;
    std::string reply;
  };
  const std::string post =
      "POST /workspace/w1/asset/a1 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer host-token\r\n";
  // The two declared lengths and the chunked framing must give the same kind of answer, the number
  // of body bytes: 3 for abc, 20971520 for the large one and 5 for hello, whose chunk header and
  // closing zero chunk are not counted.
  const Case cases[] = {
      {"declared, small", post + "Content-Length: 3\r\n\r\nabc", "3"},
      {"declared, 20 MiB", post + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big,
       std::to_string(big.size())},
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "5"},
  };
  for (const auto& c : cases) {
    // An upload held up by the stalled bodies would run into the receive deadline of raw_request
    // and show as a status of -1 instead of hanging the test.
    auto r = raw_request(p, c.request);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.reply) << c.name;
  }
}

// The parser refuses a header value holding a control byte; the layers do
// not: such an Origin is refused by the origin check with its log line, and
// such a value in another header reaches the handler. A NUL still makes the
// head unreadable.
TEST_F(Served, ControlBytesInHeaderValuesReachTheLayers) {
  CaughtLog log;
  RunningServer server(config(), FixedAddress{"127.0.0.1:0"}, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  struct Case {
    std::string name;
    std::string field;
    int status;
    std::string logged;  // the origin as the refusal line shows it; empty: no line
  };
  // Log lines show a control byte as a hex escape without a leading zero, so byte 1 reads \x1. The
  // literal before "b" is split because b is a hex digit and would join the escape. The NUL row
  // passes its length, 11, since building from a plain C string would stop at the NUL after 9
  // characters. The trimmed row is accepted only if blanks around the Origin are dropped before it
  // is compared.
  const Case cases[] = {
      {"0x7f", "Origin: https://evil\x7f.example", 403, R"("https://evil\x7f.example")"},
      {"0x01", "Origin: \x01null", 403, R"("\x1null")"},
      {"0x1f", "Origin: ombrel://localhost\x1f", 403, R"("ombrel://localhost\x1f")"},
      {"0x80", "Origin: https://evil\x80.example", 403, R"("https://evil\x80.example")"},
      {"other header", "X-Note: a\x01\x7f" "b", 200, ""},
      {"trimmed as parsed", "X-Note: \x01\r\nOrigin: \t ombrel://localhost \t", 200, ""},
      {"nul", std::string("Origin: a\0b", 11), 400, ""},
  };
  for (const auto& c : cases) {
    // The log grows across the rows, so a row that expects no refusal compares with the count
    // taken just before its request.
    const auto before = log.count_containing("requête refusée");
    auto r = raw_request(server.port(),
                         "GET /workspace/w1/snapshot?pv=12 HTTP/1.1\r\nHost: x\r\n" + c.field + "\r\n\r\n");
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.logged.empty()) {
      EXPECT_EQ(log.count_containing("requête refusée"), before) << c.name;
    } else {
      EXPECT_EQ(log.count_containing("err [ombrel-server] requête refusée : origine " + c.logged +
                                     " non autorisée (/workspace/w1/snapshot)\n"),
                1u)
          << c.name;
    }
  }
}

// A reply is written at once as far as the socket takes it; one larger than
// the socket's buffers leaves a remainder that must still arrive whole and in
// order, with the connection still usable after it.
// Bodies of every size reach the handler whole, on one kept connection and
// pipelined: a body ends at its declared length and what follows it is the
// next request. One that pauses midway is waited for; one cut short is
// refused as unreadable.
TEST_F(Served, BodiesOfDeclaredLengthArriveWholeAndEndWhereTheyDeclare) {
  auto handlers = test_handlers();
  // Replaces the size echo with an echo of the body itself, since a right length would not reveal
  // bytes that are swapped or damaged.
  handlers["serve_push"] = [](const ServerState&) -> Handler {
    return
        [](RouteInputs& in) -> asio::awaitable<Response> { co_return Response::text(200, in.request.body); };
  };
  RunningServer server(config(), FixedAddress{"127.0.0.1:0"}, ServerHooks{handlers, {}, {}, {}, {}, {}});
  auto body_of = [](std::size_t size) {
    std::string body(size, '\0');
    // A repeatable pattern that steps 15 letters at a time, as 7919 leaves 15 when divided by 26:
    // a, p, e and so on. All 26 letters come before it repeats, so most shifts or lost pieces
    // break the comparison.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7919) % 26);
    return body;
  };
  auto post = [](const std::string& body) {
    return "POST /workspace/w1/push HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  Client kept(server.port());
  // 4095 and 4097 lie on either side of 4096, and the largest, 1048579 bytes, stays under the
  // limit for buffered bodies. One connection serves them all, so a byte left over from one body
  // would spoil the next request.
  for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, std::size_t{300'001},
                           std::size_t{(1u << 20) + 3}}) {
    SCOPED_TRACE(size);
    const auto body = body_of(size);
    auto r = kept.send(verb::post, "/workspace/w1/push", {}, body);
    EXPECT_EQ(r.status, 200);
    // Compared inside EXPECT_TRUE so that a failure does not print bodies of up to a megabyte.
    EXPECT_TRUE(r.body == body);
  }

  const auto first = body_of(70'000), second = body_of(5);
  // Both requests leave in one write, so the server may receive the start of the second along with
  // the end of the first. It must keep those bytes for the next request and answer in the order
  // sent.
  asio::write(kept.socket(), asio::buffer(post(first) + post(second)));
  EXPECT_TRUE(kept.read().body == first);
  EXPECT_TRUE(kept.read().body == second);

  const auto paused = body_of(200'000);
  const auto whole = post(paused);
  asio::write(kept.socket(), asio::buffer(whole.data(), whole.size() / 2));
  // Gives the server time to take in the first half and wait, so that the rest arrives as a
  // separate read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  asio::write(kept.socket(), asio::buffer(whole.data() + whole.size() / 2, whole.size() - whole.size() / 2));
  EXPECT_TRUE(kept.read().body == paused);

  Client cut(server.port());
  const std::string head = "POST /workspace/w1/push HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nshort";
  asio::write(cut.socket(), asio::buffer(head));
  // Closes the sending side only: the server sees the end of the stream after 5 of 1000 bytes,
  // while the client can still read the refusal.
  cut.socket().shutdown(tcp::socket::shutdown_send);
  auto refused = cut.read();
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Failed to buffer the request body: partial message");
}

TEST_F(Served, AReplyLargerThanTheSocketTakesAtOnceArrivesWhole) {
  // 16 MiB, meant to exceed what the socket buffers accept in one write, with the same letter
  // pattern as the bodies above so that a piece out of place shows.
  std::string big(16u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  auto handlers = test_handlers();
  handlers["serve_read_trash_entry"] = [big](const ServerState&) -> Handler {
    return [big](RouteInputs&) -> asio::awaitable<Response> { co_return Response::text(200, big); };
  };
  RunningServer server(config(), FixedAddress{"127.0.0.1:0"}, ServerHooks{handlers, {}, {}, {}, {}, {}});
  Client kept(server.port());
  // The second round on the same connection shows that nothing of the first reply is left over to
  // corrupt the next.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto r = kept.send(verb::get, "/workspace/w1/trash/t1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), big.size());
    EXPECT_TRUE(r.body == big);
  }
  // If the server sent the body after a HEAD, those bytes would be taken for the start of the next
  // reply, and the 204 expected below would fail.
  auto head = kept.send(verb::head, "/workspace/w1/trash/t1");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], std::to_string(big.size()));
  EXPECT_EQ(kept.send(verb::post, "/workspace/w1/presence", {{"Authorization", "Bearer host-token"}}).status, 204);
}

// On one serving thread, a peer whose requests are all there already is
// served a few at a time, so that the others on that thread still get their
// turn. The first of its requests holds the thread until the run and the other
// client's request are both in the socket buffers.
TEST_F(Served, APeerWithEverythingSentAtOnceLetsTheOthersOfItsThreadRun) {
  constexpr int kRun = 600;
  std::atomic<int> flood{0};
  // -1 means that the other client's handler has not run during the test; the checks at the end
  // need a value of at least 1.
  std::atomic<int> other_seen_at{-1};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  RouteHandlers h;
  h["serve_presence"] = [&](const ServerState&) -> Handler {
    return [&](RouteInputs&) -> asio::awaitable<Response> {
      // While holding is false the count is not touched, so the opening request is left out of it.
      // fetch_add returns the old value, so just the first request of the run waits, and it blocks
      // the thread itself rather than suspending the coroutine.
      if (holding.load() && flood.fetch_add(1) == 0) released.wait();
      co_return Response::empty(204);
    };
  };
  h["serve_read_trash_entry"] = [&](const ServerState&) -> Handler {
    return [&](RouteInputs&) -> asio::awaitable<Response> {
      other_seen_at = flood.load();
      co_return Response::empty(204);
    };
  };
  std::promise<std::uint16_t> bound;
  ServerHooks hooks{h, [&](const Endpoint& e) { bound.set_value(e.port()); }, {}, {}, {}, {}};
  // A single thread runs this io_context, so the two connections really compete for it;
  // RunningServer is bypassed to control that.
  asio::io_context io(1);
  asio::co_spawn(io, run_workspace_server(config(), FixedAddress{"127.0.0.1:0"}, hooks), asio::detached);
  std::thread serving([&] { io.run(); });
  const auto port = bound.get_future().get();
  Client flooder(port), other(port);
  ASSERT_EQ(flooder.send(verb::post, "/workspace/w1/presence").status, 204);  // both accepted
  ASSERT_EQ(other.send(verb::get, "/workspace/w1/trash/t1").status, 204);
  // Set after the two opening requests are answered; earlier, the first of them would have blocked
  // on a release that comes much later.
  holding = true;

  std::string run;
  for (int i = 0; i < kRun; ++i) run += "POST /workspace/w1/presence HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  std::promise<void> written;
  int answered = 0;
  // Writing and reading the 600 exchanges happens on its own thread, leaving the test thread free
  // to send the other request and release the server.
  std::thread reader([&] {
    asio::write(flooder.socket(), asio::buffer(run));
    written.set_value();
    for (; answered < kRun; ++answered)
      if (flooder.read().status != 204) break;
  });
  written.get_future().wait();
  while (flood.load() == 0) std::this_thread::yield();  // the first request holds the thread
  const std::string one = "GET /workspace/w1/trash/t1 HTTP/1.1\r\nHost: x\r\n\r\n";
  asio::write(other.socket(), asio::buffer(one));
  // By now the whole run has been written, the first request holds the thread and the other
  // request is written as well, so what follows depends on how the server shares its turns.
  release.set_value();
  EXPECT_EQ(other.read().status, 204);
  // Joined before answered is read, as that counter is a plain int written by the reader thread.
  reader.join();
  EXPECT_EQ(answered, kRun);
  EXPECT_GE(other_seen_at.load(), 1);
  // The count seen by the other request must be under 150 of 600; a server that drained the
  // flooding peer first would show 600. It is at least 1 because the holding request was counted
  // before it blocked.
  EXPECT_LT(other_seen_at.load(), kRun / 4);
  // The server coroutine would otherwise keep run() going and the join would not return.
  io.stop();
  serving.join();
}

TEST_F(Served, AnOutdatedClientGets426AndOneLineAMinute) {
  CaughtLog log;
  // A second workspace, because the limit of one line a minute is counted per workspace: w2 must
  // still log its own refusal after w1 has used up its line.
  make_workspace(dir_.path(), "w2");
  RunningServer server(config(), FixedAddress{"127.0.0.1:0"}, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  const auto p = server.port();
  // No level, a level too low and one that is not a number are refused alike. The last value
  // decodes to 12 with a space on each side and is accepted.
  for (const char* pv : {"", "?pv=11", "?pv=12a", "?pv=%2012%20"}) {
    SCOPED_TRACE(pv);
    auto r = request(p, verb::get, std::string("/workspace/w1/snapshot") + pv);
    if (std::string(pv) == "?pv=%2012%20") {
      EXPECT_EQ(r.status, 200);
      continue;
    }
    EXPECT_EQ(r.status, 426);
    EXPECT_EQ(r.body, "{\"required\":12,\"server\":12}");
    EXPECT_EQ(r.headers["content-type"], "application/json");
  }
  EXPECT_EQ(request(p, verb::get, "/workspace/w2/snapshot?pv=13").status, 200);
  EXPECT_EQ(request(p, verb::get, "/workspace/w2/snapshot").status, 426);
  // Three requests on w1 are refused but one line appears, that of the first, which announced no
  // level. With the refusal on w2 this makes the two "pv absent" lines counted below.
  EXPECT_EQ(log.count_containing("client trop ancien refusé sur w1 (127.0.0.1:"), 1u);
  // A client that announced no level is said to have announced none, not the level it is taken at.
  EXPECT_EQ(log.count_containing(") : pv absent, requis 12\n"), 2u);  // w1 once, w2 once
  EXPECT_EQ(log.count_containing("pv=4"), 0u);
}

TEST_F(Served, ACertificateIsAnsweredWithTheAlertThatTlsBelongsToTheProxy) {
  CaughtLog log;
  auto c = config();
  // Neither file is created: naming a certificate is enough to bring the alert, and the server
  // still starts and answers plain HTTP.
  c.tls_files = std::pair{dir_.path() / "cert.pem", dir_.path() / "key.pem"};
  RunningServer server(c, FixedAddress{"127.0.0.1:0"}, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  ASSERT_NE(server.port(), 0);
  ASSERT_TRUE(log.wait_for("ALERTE"));
  EXPECT_EQ(log.count_containing(std::string("err [ombrel-server] ") + kPlainHttpAlert + "\n"), 1u);
  // No build option is suggested: there is none.
  EXPECT_EQ(log.count_containing("compilé"), 0u);
  EXPECT_EQ(request(server.port(), verb::get, "/workspace/w1/snapshot?pv=12").status, 200);
}

TEST_F(Served, AFolderThatCannotBeMadeStartsNothing) {
  CaughtLog log;
  // A regular file where a parent folder is needed, so that creating "file/sub" must fail.
  std::ofstream(dir_.path() / "file") << "x";
  auto c = config();
  c.data_dir = dir_.path() / "file" / "sub";
  std::vector<std::string> stops;
  ServerHooks hooks;
  hooks.stopped = [&stops](const std::string& why) { stops.push_back(why); };
  RunningServer server(c, FixedAddress{"127.0.0.1:0"}, std::move(hooks));
  // No listener came up, yet the run has ended in order and the stopped hook has given its reason
  // exactly once.
  EXPECT_EQ(server.port(), 0);
  EXPECT_TRUE(server.ended());
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops[0].starts_with("création de ")) << stops[0];
  EXPECT_EQ(log.count_containing("err [ombrel-server] création de "), 1u);
  EXPECT_EQ(log.count_containing(" échouée : un élément du chemin n'est pas un dossier\n"), 1u);
  EXPECT_EQ(log.count_containing("en écoute"), 0u);
}

// Binds port 0 to have the system pick a number, then closes the acceptor on return so that the
// caller can bind that number itself.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

TEST_F(Served, APortHeldUnderTwoSecondsIsBoundOnALaterAttempt) {
  CaughtLog log;
  const auto port = free_port();
  asio::io_context io;
  auto held = std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Frees the port after 400 ms, while the server is already trying to bind it, so the first
  // attempt fails and a later one succeeds.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    held.reset();
  });
  RunningServer server(config(), port, false);
  release.join();
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(log.count_containing("out [ombrel-server] en écoute sur 127.0.0.1:" + std::to_string(port) +
                                 " (cette machine uniquement)\n"),
            1u);
  // Attempts that fail before one succeeds must leave no failure line.
  EXPECT_EQ(log.count_containing("impossible"), 0u);
}

TEST_F(Served, APortHeldLongerGivesUpOnceAndTheSwitchChangesNothing) {
  CaughtLog log;
  const auto port = free_port();
  asio::io_context io;
  tcp::acceptor held(io, tcp::endpoint(asio::ip::make_address("0.0.0.0"), port));
  std::vector<std::string> stops;
  ServerHooks hooks;
  hooks.stopped = [&stops](const std::string& why) { stops.push_back(why); };
  RunningServer server(config(), port, false, std::move(hooks));
  EXPECT_EQ(server.port(), 0);
  ASSERT_TRUE(server.ended());
  // The owner of the server hears why once, to tell its user.
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], "écoute sur 127.0.0.1:" + std::to_string(port) + " impossible : adresse déjà utilisée");
  EXPECT_EQ(log.count_containing("err [ombrel-server] écoute sur 127.0.0.1:" + std::to_string(port) +
                                 " impossible : adresse déjà utilisée\n"),
            1u);
  // The control outlives the run it steered: flipping the switch after the server gave up must not
  // start a listener.
  server.control().set_shared_on_network(true);
  EXPECT_EQ(log.count_containing("en écoute"), 0u);
}

// The loopback listener shares its port with the every-address one, but no
// other socket may share it: a second server, or any socket that would share
// the port, leaves this one without a server, as a plain holder does.
TEST_F(Served, APortAnotherSocketWouldShareIsStillTaken) {
  CaughtLog log;
  const auto port = free_port();
  RunningServer first(config(), port, false, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  ASSERT_EQ(first.port(), port);
  RunningServer second(config(), port, false, {});
  EXPECT_EQ(second.port(), 0);
  EXPECT_TRUE(second.ended());

  const auto other_port = free_port();
  asio::io_context io;
  // Opened without an endpoint, so it is not yet bound: the sharing option has to be set before
  // bind to have effect.
  tcp::acceptor sharing(io, tcp::v4());
  const int on = 1;
  ASSERT_EQ(::setsockopt(sharing.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
  sharing.bind(tcp::endpoint(asio::ip::make_address("0.0.0.0"), other_port));
  sharing.listen();
  RunningServer beside(config(), other_port, false, {});
  EXPECT_EQ(beside.port(), 0);
  EXPECT_TRUE(beside.ended());
  // One line from the second server and one from the server beside the sharing socket; the first
  // server logs none.
  EXPECT_EQ(log.count_containing("impossible : adresse déjà utilisée"), 2u);
}

// Polls every 5 ms up to 2000 times, about ten seconds, and returns as soon as the condition
// holds. The last call gives the condition one more chance after the final sleep.
bool eventually(const std::function<bool()>& holds) {
  for (int i = 0; i < 2000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return holds();
}

TEST_F(Served, ASwitchChangeRebindsWhileARequestInFlightCompletes) {
  CaughtLog log;
  const auto port = free_port();
  // 0 keeps the request waiting and 1 lets it finish. Shared ownership keeps the sender alive for
  // the handler as well as for the test.
  auto release = std::make_shared<runtime::WatchSender<int>>(0);
  auto arrived = std::make_shared<std::atomic<bool>>(false);
  auto handlers = test_handlers();
  handlers["serve_list_accesses"] = [release, arrived](const ServerState&) -> Handler {
    return [release, arrived](RouteInputs&) -> asio::awaitable<Response> {
      auto watch = release->subscribe();
      *arrived = true;
      // The current value is read before every wait, so a release sent before the handler gets
      // here is not missed.
      while (watch.borrow() == 0)
        if (!co_await watch.changed()) break;
      co_return Response::text(200, "fini");
    };
  };
  std::atomic<int> listeners{0};
  RunningServer server(config(), port, false, ServerHooks{handlers, [&](const Endpoint&) { ++listeners; }, {}, {}, {}, {}});
  ASSERT_EQ(server.port(), port);
  auto& control = server.control();
  EXPECT_FALSE(control.is_shared_on_network());

  // Runs on another thread because the request does not return until the handler is released.
  auto in_flight = std::async(std::launch::async, [&] { return request(port, verb::get, "/workspace/w1/accesses"); });
  for (int i = 0; i < 6000 && !*arrived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(*arrived);
  control.set_shared_on_network(false);  // the same value: nothing happens
  control.set_shared_on_network(true);
  // Waiting for the new listener's line before the release makes sure that the change of address
  // happens while the request is still open.
  ASSERT_TRUE(log.wait_for("en écoute sur 0.0.0.0:" + std::to_string(port) + " (partage réseau actif)"));
  release->send(1);
  auto r = in_flight.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "fini");
  EXPECT_EQ(request(port, verb::get, "/workspace/w1/snapshot?pv=12").status, 200);
  // The owner hears of the new listener just after its line: on its own thread, maybe after this one reads.
  EXPECT_TRUE(eventually([&] { return listeners.load() == 2; }));
  EXPECT_EQ(listeners.load(), 2);
  EXPECT_EQ(log.count_containing("impossible"), 0u);
}

// Whether something listens on 127.0.0.2: only the listener on every address.
bool answers_on_the_network(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  // Passing an error code turns a refused connection into a plain false instead of an exception.
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.2"), port), ec);
  return !ec;
}

TEST_F(Served, NoRequestOfThisMachineFailsWhileTheSwitchFlips) {
  CaughtLog log;
  const auto port = free_port();
  RunningServer server(config(), port, false, ServerHooks{test_handlers(), {}, {}, {}, {}, {}});
  ASSERT_EQ(server.port(), port);
  // A client of this machine asks again and again, each time on a new
  // connection, while the switch flips back and forth.
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  std::thread asking([&] {
    while (!done) {
      std::string failure;
      try {
        auto r = request(port, verb::get, "/workspace/w1/snapshot?pv=12");
        if (r.status == 200) ++answered;
        else failure = std::to_string(r.status) + " " + r.body;
      } catch (const std::exception& e) {
        // A refused or dropped connection counts as a failure; an exception leaving the thread
        // function would end the whole program.
        failure = e.what();
      }
      if (!failure.empty()) {
        std::lock_guard lock(failures_mutex);
        failures.push_back(failure);
      }
    }
  });
  constexpr std::size_t kFlips = 12;
  for (std::size_t i = 1; i <= kFlips; ++i) {
    server.control().set_shared_on_network(true);
    // Both kinds of line add up over the flips. The startup line is already a loopback one, so
    // flip i expects i network lines but i + 1 loopback lines: 1 and 2 after the first flip, 12
    // and 13 after the last.
    EXPECT_TRUE(eventually([&] { return log.count_containing("(partage réseau actif)") == i; }));
    // Waits for the listener itself and not just its line, so the next flip starts from a
    // completed one.
    EXPECT_TRUE(eventually([&] { return answers_on_the_network(port); })) << "flip " << i;
    server.control().set_shared_on_network(false);
    EXPECT_TRUE(eventually([&] { return log.count_containing("(cette machine uniquement)") == i + 1; }));
    EXPECT_TRUE(eventually([&] { return !answers_on_the_network(port); })) << "flip " << i;
  }
  done = true;
  // Joined first, so failures can be read below without taking the mutex.
  asking.join();
  // Without at least one answer, an empty list of failures would prove nothing.
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(failures.size(), 0u) << "of " << answered.load() + failures.size() << ", the first: "
                                 << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(log.count_containing("impossible"), 0u);
}

}  // namespace
}  // namespace ombrel::server
