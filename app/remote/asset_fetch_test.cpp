#include "app/remote/asset_fetch.hpp"

#include <gtest/gtest.h>

#include "app/remote/requests.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "core/sync/body_limits.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

std::string ws_url(const FakeWorkspaceServer& server) { return "ws://127.0.0.1:" + std::to_string(server.port()) + "/"; }

TEST(AssetFetch, TheTypeComesFromTheReplyAsAWhole) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string type;
  } cases[] = {
      {{{"Content-Type", "image/png"}}, "image/png"},
      {{{"Content-Type", "text/plain; charset=utf-8"}}, "text/plain; charset=utf-8"},
      {{}, "application/octet-stream"},
      {{{"Content-Type", ""}}, "application/octet-stream"},
      // The last visible character is kept, the control after it is not.
      {{{"Content-Type", "application/x~y"}}, "application/x~y"},
      {{{"Content-Type", "image/png\x7f"}}, "application/octet-stream"},
      {{{"Content-Type", "image/p\xc3\xa9ng"}}, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(200, "octets", c.headers));
    auto fetched = fetch_asset_bytes(ws_url(server), "tok", "w", "a/1");
    ASSERT_TRUE(fetched) << fetched.error();
    ASSERT_TRUE(*fetched);
    EXPECT_EQ((*fetched)->type, c.type);
    EXPECT_EQ((*fetched)->bytes, "octets");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/workspace/w/asset/a%2F1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  }
}

TEST(AssetFetch, WithoutATokenNoAuthorizationIsSent) {
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, "x"));
  ASSERT_TRUE(fetch_asset_bytes(ws_url(server), std::nullopt, "w", "a").value());
  EXPECT_FALSE(server.requests().at(0).has_header("authorization"));
}

TEST(AssetFetch, RefusalsAndAbsenceAnswerNothing) {
  for (unsigned status : {299u, 300u, 401u, 403u, 404u, 426u, 500u}) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(status, "x"));
    auto fetched = fetch_asset_bytes(ws_url(server), "t", "w", "a");
    ASSERT_TRUE(fetched);
    // Any success gives the bytes, the last one of the class too.
    EXPECT_EQ(*fetched ? std::optional<std::string>((*fetched)->bytes) : std::nullopt,
              status == 299u ? std::optional<std::string>("x") : std::nullopt)
        << status;
  }
  unsigned short port = 0;
  {
    FakeWorkspaceServer gone;
    port = gone.port();
  }
  auto down = fetch_asset_bytes("ws://127.0.0.1:" + std::to_string(port), "t", "w", "a");
  ASSERT_TRUE(down);
  EXPECT_FALSE(*down);
  // An id no address can carry asks nothing.
  for (const char* id : {"", ".", ".."}) {
    FakeWorkspaceServer server;
    auto refused = fetch_asset_bytes(ws_url(server), "t", "w", id);
    ASSERT_TRUE(refused) << id;
    EXPECT_FALSE(*refused) << id;
    EXPECT_TRUE(server.requests().empty()) << id;
  }
}

// A server that never ends its body stops being read at the most the
// server stores, and nothing is handed over.
TEST(AssetFetch, AnEndlessBodyStopsAtTheServersLimit) {
  EXPECT_EQ(asset_fetch_limits().body_limit, kAssetBodyLimit);
  EXPECT_FALSE(asset_fetch_limits().total);
  // A large file takes as long as it keeps coming; a server that stops
  // sending for 30 s, or takes 15 s to take the connection, is given up.
  EXPECT_EQ(asset_fetch_limits().inactivity, std::chrono::milliseconds(30'000));
  EXPECT_EQ(asset_fetch_limits().connect, std::chrono::milliseconds(15'000));
  FakeWorkspaceServer server;
  server.script(ScriptedReply::in_mode(ScriptedReply::Mode::Endless));
  auto fetched = fetch_asset_bytes(ws_url(server), "t", "w", "a");
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(*fetched);
}

TEST(TrashFetch, StatusesAndTheEntry) {
  const std::string entry = R"({"id":"t1","original_entry_id":"o","snapshot":"{}","deleted_at":3,"deleted_by":null})";
  const struct {
    unsigned status;
    std::string body;
    std::optional<std::string> error;
  } cases[] = {
      {200, entry, std::nullopt},
      {200, R"(["t1","o","{}",3,null])", std::nullopt},
      {404, "", std::string(kHostTrashMissing)},
      {403, "", "l'hôte a répondu HTTP 403, accès interdit"},
      {500, "", "l'hôte a répondu HTTP 500, erreur interne du serveur"},
      {299, entry, std::nullopt},  // the last success (the first status past it: below)
      {200, "{}", std::string(kHostTrashUnreadable)},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(c.status, c.body));
    auto fetched = fetch_host_trash_entry(ws_url(server), "tok", "w", "t1");
    if (c.error) {
      ASSERT_FALSE(fetched) << c.status;
      EXPECT_EQ(fetched.error(), *c.error);
    } else {
      ASSERT_TRUE(fetched) << fetched.error();
      EXPECT_EQ(fetched->id, "t1");
      EXPECT_EQ(fetched->deleted_at, 3);
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/workspace/w/trash/t1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  }
  // The first status past the successes is not read, entry or not.
  FakeWorkspaceServer past;
  past.script(ScriptedReply::of(300, entry));
  auto refused = fetch_host_trash_entry(ws_url(past), "tok", "w", "t1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "l'hôte a répondu HTTP 300, redirection non suivie");
  // No reply: the client's own text.
  unsigned short port = 0;
  {
    FakeWorkspaceServer gone;
    port = gone.port();
  }
  auto down = fetch_host_trash_entry("ws://127.0.0.1:" + std::to_string(port), "tok", "w", "t1");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "connexion refusée par le serveur");
  EXPECT_EQ(http_base_of_server_url("wss://hote.example/"), "https://hote.example");
}

// Many rows in one request: their ids in one encoded list, the reply a list
// of rows; the failures are told as for one row, and an id the list cannot
// carry is refused before any request.
TEST(TrashFetch, ManyRowsInOneRequest) {
  const std::string entry = R"({"id":"t1","original_entry_id":"o","snapshot":"{}","deleted_at":3,"deleted_by":null})";
  const struct {
    std::vector<std::string> ids;
    unsigned status;
    std::string body;
    std::optional<std::string> error;
    std::size_t rows = 0;
  } cases[] = {
      {{"t1", "t 2"}, 200, "[" + entry + "]", std::nullopt, 1},
      {{"t1"}, 200, "[]", std::nullopt, 0},
      {{"t1"}, 403, "", "l'hôte a répondu HTTP 403, accès interdit"},
      {{"t1"}, 200, entry, std::string(kHostTrashUnreadable)},
      {{"t1", "a,b"}, 200, "[]", std::string(kHostTrashMissing)},
      {{}, 200, "[]", std::string(kHostTrashMissing)},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(c.status, c.body));
    auto fetched = wait_here<std::vector<TrashEntry>>([&](const Resume& resume, Later<std::vector<TrashEntry>> done) {
      start_fetch_host_trash_entries(ws_url(server), "tok", "w", c.ids, resume, std::move(done));
    });
    const auto seen = server.requests();
    if (c.error) {
      ASSERT_FALSE(fetched) << c.body;
      EXPECT_EQ(fetched.error(), *c.error);
      EXPECT_EQ(seen.size(), c.ids.empty() || c.ids.back() == "a,b" ? 0u : 1u);
      continue;
    }
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->size(), c.rows);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, c.ids.size() == 2 ? "/workspace/w/trash?ids=t1%2Ct+2" : "/workspace/w/trash?ids=t1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  }
}

// A host older than the many-row route answers its path 404 (the route
// answers the rows it lacks left out): the rows come one a request through
// the one-entry route, where a row it lacks is a 404, and the first failure
// ends the fetch.
TEST(TrashFetch, AHostOlderThanTheManyRowRouteGivesThemOneARequest) {
  const auto entry = [](std::string_view id) {
    return R"({"id":")" + std::string(id) +
           R"(","original_entry_id":"o","snapshot":"{}","deleted_at":3,"deleted_by":null})";
  };
  const std::string many = "/workspace/w/trash?ids=t1%2Ct+2";
  const struct {
    std::vector<std::pair<unsigned, std::string>> replies;
    std::optional<std::string> error;
    std::vector<std::string> targets;
  } cases[] = {
      {{{404, ""}, {200, entry("t1")}, {200, entry("t 2")}},
       std::nullopt,
       {many, "/workspace/w/trash/t1", "/workspace/w/trash/t%202"}},
      {{{404, ""}, {200, entry("t1")}, {404, ""}},
       std::string(kHostTrashMissing),
       {many, "/workspace/w/trash/t1", "/workspace/w/trash/t%202"}},
      {{{404, ""}, {403, ""}}, "l'hôte a répondu HTTP 403, accès interdit", {many, "/workspace/w/trash/t1"}},
      {{{404, ""}, {200, "{}"}}, std::string(kHostTrashUnreadable), {many, "/workspace/w/trash/t1"}},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    for (const auto& [status, body] : c.replies) server.script(ScriptedReply::of(status, body));
    auto fetched = wait_here<std::vector<TrashEntry>>([&](const Resume& resume, Later<std::vector<TrashEntry>> done) {
      start_fetch_host_trash_entries(ws_url(server), "tok", "w", {"t1", "t 2"}, resume, std::move(done));
    });
    if (c.error) {
      ASSERT_FALSE(fetched) << c.targets.size();
      EXPECT_EQ(fetched.error(), *c.error);
    } else {
      ASSERT_TRUE(fetched) << fetched.error();
      ASSERT_EQ(fetched->size(), 2u);
      EXPECT_EQ((*fetched)[0].id, "t1");
      EXPECT_EQ((*fetched)[1].id, "t 2");
    }
    const auto seen = server.requests();
    std::vector<std::string> targets;
    for (const auto& r : seen) {
      targets.push_back(r.target);
      EXPECT_EQ(r.header("authorization"), "Bearer tok") << r.target;
    }
    EXPECT_EQ(targets, c.targets);
  }
}

// The restore parses the snapshot whole, so a body past the JSON cap is
// refused rather than held.
TEST(TrashFetch, ABodyPastTheCapIsRefused) {
  EXPECT_EQ(trash_fetch_limits().body_limit, kJsonReplyLimit);
  EXPECT_EQ(trash_fetch_limits().total, std::chrono::milliseconds(15000));
  FakeWorkspaceServer server;
  server.script(ScriptedReply::in_mode(ScriptedReply::Mode::Endless));
  HttpLimits limits = trash_fetch_limits();
  limits.body_limit = 1u << 20;
  auto fetched = fetch_host_trash_entry(ws_url(server), std::nullopt, "w", "t", limits);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), kHostTrashUnreadable);
}

}  // namespace
}  // namespace ombrel::app::remote
