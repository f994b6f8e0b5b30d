/*
 * Checks the presence heartbeat from the request on the wire to the view it returns, using a
 * scripted server. Each result has two layers: the outer expected must hold a value in these
 * tests, while the inner optional is empty when the server gave nothing usable. The cases cover a
 * good reply, bad statuses and bodies, silence, and a server that has gone.
 */
#include "app/remote/presence.hpp"

#include <gtest/gtest.h>

#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

// The accent, the space and the "#" each need escaping in a query; a bare "#" would begin a
// fragment and cut off the colour.
const PresenceIdentity kMe{"p-me", "Zoé Dupont", "#00ff00"};

TEST(Presence, TheSelfEntryShowsTheLocalNameAndColour) {
  FakeWorkspaceServer server;
  // The server's name and colour for p-me differ from the local ones, so the result shows which
  // side won.
  server.script(ScriptedReply::of(
      200, R"({"online":2,"profiles":[{"profile_id":"p-ann","name":"Ann","color":"#111"},)"
           R"({"profile_id":"p-me","name":"ancien nom","color":"#999"}]})"));
  auto view = send_presence_heartbeat(WorkspaceServer{server.base_url(), std::nullopt}, "local", "w", kMe);
  ASSERT_TRUE(view) << view.error();
  ASSERT_TRUE(*view);
  EXPECT_EQ(json::to_text(**view),
            R"({"online":2,"members":[{"profile_id":"p-ann","name":"Ann","color":"#111","is_self":false},)"
            R"({"profile_id":"p-me","name":"Zoé Dupont","color":"#00ff00","is_self":true}]})");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // "é" is two UTF-8 bytes, hence %C3%A9, the space becomes "+", and "#" becomes %23.
  EXPECT_EQ(seen[0].target, "/workspace/w/presence?profile=p-me&name=Zo%C3%A9+Dupont&color=%2300ff00");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer local");
  EXPECT_TRUE(seen[0].body.empty());
}

// 299 and 300 stand on either side of the success limit. A missing profiles list reads as empty,
// but a missing or negative online count, or one incomplete entry, discards the whole reply.
TEST(Presence, EveryFailureAnswersNothing) {
  const struct {
    unsigned status;
    std::string body;
    std::optional<std::string> view;
  } cases[] = {
      {200, R"({"online":3})", R"({"online":3,"members":[]})"},
      {299, R"({"online":3})", R"({"online":3,"members":[]})"},
      {300, R"({"online":3})", std::nullopt},
      {200, R"({"profiles":[]})", std::nullopt},
      {200, R"({"online":-1})", std::nullopt},
      {200, R"({"online":1,"profiles":[{"name":"x"}]})", std::nullopt},
      {200, "pas du json", std::nullopt},
      {401, R"({"online":1})", std::nullopt},
      {403, "", std::nullopt},
      {426, "", std::nullopt},
      {500, "", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(c.status, c.body));
    auto view = send_presence_heartbeat(WorkspaceServer{server.base_url(), "tok"}, "local", "w", kMe);
    // Holds for the failing rows too: a refusal is an empty optional inside a successful result.
    ASSERT_TRUE(view) << view.error();
    if (c.view) {
      ASSERT_TRUE(*view) << c.body;
      EXPECT_EQ(json::to_text(**view), *c.view);
    } else {
      EXPECT_FALSE(*view) << c.status << " " << c.body;
    }
    // The server's own token is sent, not the "local" secret, whatever the status answered.
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer tok");
  }
}

TEST(Presence, ASilentOrAbsentServerAnswersNothing) {
  FakeWorkspaceServer server;
  // The server never replies, so the 200 ms limit passed below ends the wait in place of the
  // default five seconds.
  server.script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  auto silent = send_presence_heartbeat(WorkspaceServer{server.base_url(), "t"}, "s", "w", kMe,
                                        HttpLimits::total_only(std::chrono::milliseconds(200)));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(*silent);
  unsigned short port = 0;
  {
    // Destroyed at the end of this block, leaving only its port number to send to.
    FakeWorkspaceServer gone;
    port = gone.port();
  }
  auto down = send_presence_heartbeat(WorkspaceServer{"http://127.0.0.1:" + std::to_string(port), "t"}, "s", "w", kMe);
  ASSERT_TRUE(down);
  EXPECT_FALSE(*down);
}

}  // namespace
}  // namespace ombrel::app::remote
