/*
 * Runs the invitation check and the waiting forms of the requests against a scripted local HTTP
 * server. A test queues its replies, makes its calls, then reads back the requests the server saw,
 * so both sides are checked: what was sent, and the record or French text handed back. Replies are
 * used up in the order they were queued, so the queue and the calls must stay in step.
 */
#include "app/remote/access_requests.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

// The two raw strings join into one JSON object. Its `max_uses` of 3 tells a decoded reply from a
// request that sent null, and its `digest` must not make the decoding fail.
constexpr std::string_view kInvitation =
    R"({"id":"i1","label":"Équipe","role":"editor","created_by":"p-1","created_at":10,"expires_at":null,)"
    R"("max_uses":3,"use_count":0,"digest":"ignored"})";

// With a token the bearer expected is `tok`; given nullopt, the requests carry `local-secret`
// instead. `p-1` is what shows up as `uid=p-1` in the targets.
AccessCaller caller_of(const FakeWorkspaceServer& server, std::optional<std::string> token = "tok") {
  return AccessCaller{WorkspaceServer{server.base_url(), std::move(token)}, "p-1", "local-secret"};
}

// Roles match byte for byte, so a capital or an outer space is refused, and the text quotes the
// role untrimmed. The row with `owner` and 0 breaks both rules and expects the role's text, which
// fixes the order of the two checks.
TEST(InvitationCheck, RoleFirstThenUses) {
  const struct {
    std::string role;
    std::optional<std::int64_t> max_uses;
    std::optional<std::string> error;
  } cases[] = {
      {"admin", std::nullopt, std::nullopt},
      {"editor", 1, std::nullopt},
      {"viewer", std::nullopt, std::nullopt},
      {"owner", std::nullopt, "rôle invalide : owner"},
      {"Editor", std::nullopt, "rôle invalide : Editor"},
      {" viewer", std::nullopt, "rôle invalide :  viewer"},
      {"viewer ", std::nullopt, "rôle invalide : viewer "},
      {"editor", 0, std::string(kMaxUsesTooLow)},
      {"editor", -4, std::string(kMaxUsesTooLow)},
      {"owner", 0, "rôle invalide : owner"},
  };
  for (const auto& c : cases) {
    auto checked = check_invitation_request(InvitationCreateRequest{"l", c.role, std::nullopt, c.max_uses});
    if (c.error) {
      ASSERT_FALSE(checked) << c.role;
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << c.role;
    }
  }
}

TEST(AccessRequests, CreatingSendsTheBodyWithNullsAndDecodesTheSecret) {
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(201, "{\"invitation\":" + std::string(kInvitation) + ",\"secret\":\"s3cr\"}"));
  auto made = send_create_invitation(caller_of(server), "w 1",
                                     InvitationCreateRequest{" Équipe ", "editor", std::nullopt, std::nullopt});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->secret, "s3cr");
  EXPECT_EQ(made->invitation.role, MemberRole::Editor);
  EXPECT_EQ(made->invitation.max_uses, 3);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/workspace/w%201/invitations?uid=p-1");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // Compared as whole text, this fixes the order of the members, the nulls written for absent
  // options rather than members left out, and the label sent with its outer spaces.
  EXPECT_EQ(seen[0].body, R"({"label":" Équipe ","role":"editor","lifetime_seconds":null,"max_uses":null})");
}

TEST(AccessRequests, EachCallUsesItsRouteAndMethod) {
  FakeWorkspaceServer server;
  // One reply per call below, in call order; the 204 ones go to the calls that decode no record.
  server.script(ScriptedReply::of(200, std::string("[").append(kInvitation).append("]")));
  server.script(ScriptedReply::from_server(204));
  server.script(ScriptedReply::of(200, R"([{"id":"a1","profile_id":"p","display_name":"Bo","role":"owner",)"
                                       R"("invitation_id":null,"created_at":1,"last_used_at":null}])"));
  server.script(ScriptedReply::from_server(204));
  server.script(ScriptedReply::from_server(204));
  const auto caller = caller_of(server, std::nullopt);
  auto listed = send_list_invitations(caller, "w");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].label, "Équipe");
  EXPECT_TRUE(send_revoke_invitation(caller, "w", "i1"));
  auto accesses = send_list_accesses(caller, "w");
  ASSERT_TRUE(accesses) << accesses.error();
  ASSERT_EQ(accesses->size(), 1u);
  EXPECT_EQ((*accesses)[0].role, MemberRole::Owner);
  EXPECT_TRUE(send_revoke_access(caller, "w", "a1"));
  // `check_invitation_request` would refuse this capital A; here the role must reach the body
  // unchanged.
  EXPECT_TRUE(send_set_access_role(caller, "w", "a1", "Admin"));
  const auto seen = server.requests();
  // Stops here on another count, since the loop below indexes the five expected pairs by the
  // number of requests seen.
  ASSERT_EQ(seen.size(), 5u);
  const std::pair<std::string, std::string> expected[] = {
      {"GET", "/workspace/w/invitations?uid=p-1"},   {"DELETE", "/workspace/w/invitations/i1?uid=p-1"},
      {"GET", "/workspace/w/accesses?uid=p-1"},      {"DELETE", "/workspace/w/accesses/a1?uid=p-1"},
      {"PATCH", "/workspace/w/accesses/a1?uid=p-1"},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, expected[i].first);
    EXPECT_EQ(seen[i].target, expected[i].second);
    EXPECT_EQ(seen[i].header("authorization"), "Bearer local-secret");
  }
  EXPECT_EQ(seen[4].body, R"({"role":"Admin"})");
  EXPECT_TRUE(seen[1].body.empty());
}

TEST(AccessRequests, RefusalsAndUnreadableReplies) {
  // A 400 passes the server's own text on, but a body of blanks counts as no text and gets the
  // general refusal. The last two rows are successes by status: one is not JSON, the other is JSON
  // whose invitation lacks members, and both end as the same undecodable body.
  const struct {
    unsigned status;
    std::string body;
    std::string error;
  } cases[] = {
      {400, "Donne un nom à cette invitation.", "Donne un nom à cette invitation."},
      {400, "  \n", "Demande refusée par le serveur."},
      {400, "", "Demande refusée par le serveur."},
      {401, "", "401 : accès invalide ou révoqué"},
      {403, "", "Réservé aux administrateurs du workspace."},
      {404, "", "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. Réessaie plus tard, ou demande à son hôte."},
      {429, "", "Trop de tentatives refusées. Réessaie dans une minute."},
      {500, "", "Erreur du serveur : HTTP 500, erreur interne du serveur"},
      {302, "", "Erreur du serveur : HTTP 302, redirection non suivie"},
      {201, "pas du json", std::string(kUndecodableBody)},
      {201, R"({"invitation":{"id":"i"},"secret":"s"})", std::string(kUndecodableBody)},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    auto reply = ScriptedReply::of(c.status, c.body);
    reply.headers.emplace_back(kProtocolHeader, "12");
    server.script(std::move(reply));
    auto made = send_create_invitation(caller_of(server), "w",
                                       InvitationCreateRequest{"l", "viewer", 60, 2});
    ASSERT_FALSE(made) << c.status;
    EXPECT_EQ(made.error(), c.error) << c.status;
    // One request even after a 429 or a 500: a refusal is not retried.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, R"({"label":"l","role":"viewer","lifetime_seconds":60,"max_uses":2})");
  }
}

// Each call tells its failure as such: a refusal is never taken for a
// success or read as a reply, and an address that cannot be made sends
// nothing.
TEST(AccessRequests, EveryCallTellsItsFailure) {
  using Call = std::function<std::optional<std::string>(const AccessCaller&, std::string_view ws, std::string_view id)>;
  // Generic because the outcomes hold different values, or none for the void ones. Success becomes
  // nullopt, which equals no expected text, so a call that wrongly succeeds fails the comparison.
  const auto error_of = [](const auto& outcome) -> std::optional<std::string> {
    if (outcome) return std::nullopt;
    return outcome.error();
  };
  const std::pair<const char*, Call> calls[] = {
      {"create_invitation",
       [&](const AccessCaller& c, std::string_view ws, std::string_view) {
         return error_of(send_create_invitation(c, ws, InvitationCreateRequest{"l", "viewer", std::nullopt, std::nullopt}));
       }},
      {"list_invitations", [&](const AccessCaller& c, std::string_view ws, std::string_view) { return error_of(send_list_invitations(c, ws)); }},
      {"revoke_invitation", [&](const AccessCaller& c, std::string_view ws, std::string_view id) { return error_of(send_revoke_invitation(c, ws, id)); }},
      {"list_accesses", [&](const AccessCaller& c, std::string_view ws, std::string_view) { return error_of(send_list_accesses(c, ws)); }},
      {"revoke_access", [&](const AccessCaller& c, std::string_view ws, std::string_view id) { return error_of(send_revoke_access(c, ws, id)); }},
      {"set_access_role", [&](const AccessCaller& c, std::string_view ws, std::string_view id) { return error_of(send_set_access_role(c, ws, id, "viewer")); }},
  };
  const std::string bad_workspace = "identifiant invalide pour une adresse du serveur : « .. »";
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    FakeWorkspaceServer server;
    // A single reply is enough: the second call, with `..` as workspace, must fail before anything
    // is sent, which the unchanged count of 1 shows.
    server.script(ScriptedReply::from_server(403));
    EXPECT_EQ(call(caller_of(server), "w", "a1"), "Réservé aux administrateurs du workspace.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(call(caller_of(server), "..", "a1"), bad_workspace);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(AccessRequests, AnUnreachableServerIsNamed) {
  unsigned short port = 0;
  {
    // Takes a port and gives it up at the end of the block, so that nothing should be listening
    // there when the call is made; the number outlives the server object.
    FakeWorkspaceServer gone;
    port = gone.port();
  }
  AccessCaller caller{WorkspaceServer{"http://127.0.0.1:" + std::to_string(port), "t"}, "p", "s"};
  auto listed = send_list_accesses(caller, "w");
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("Serveur injoignable : ")) << listed.error();
}

}  // namespace
}  // namespace ombrel::app::remote
