/*
 * Checks the address and id rules on tables of examples, then plays one scripted reply for each
 * case through the creation and join requests. Replies made with from_server stand for the
 * workspace server itself, and those made with `of` for something in front of it or an older host,
 * so one status can have two meanings. After each loop the recorded requests and the connection
 * count show that no case sent more than one request. The French texts are compared whole, so a
 * change of wording must be made here too.
 */
#include "app/remote/remote_workspaces.hpp"

#include <gtest/gtest.h>

#include "app/remote/requests.hpp"
#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

TEST(RemoteWorkspaceAddress, TheStoredFormIsAWebsocketOne) {
  // Covers both HTTP schemes, both websocket forms that must stay unchanged, and a bare host with
  // its port.
  const std::pair<std::string_view, std::string> cases[] = {
      {"http://serveur.exemple:3001", "ws://serveur.exemple:3001"},
      {"https://serveur.exemple", "wss://serveur.exemple"},
      {"ws://10.0.0.2:3001", "ws://10.0.0.2:3001"},
      {"wss://serveur.exemple", "wss://serveur.exemple"},
      {"serveur.exemple:3001", "ws://serveur.exemple:3001"},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(websocket_form_of_address(typed), stored) << typed;
}

TEST(RemoteWorkspaceAddress, AJoinableIdHasTheFormOfAUuid) {
  // Most refused rows keep the length at 36 and break a single rule, so a failure points to the
  // check that changed. The characters beside the ranges catch a bound that is off by one: "@" is
  // 0x40 and "A" is 0x41.
  const std::pair<std::string_view, bool> cases[] = {
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a6b", true},
      // Every end of each range of characters, and "_".
      {"09azAZ_0-0000-0000-0000-000000000000", true},
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a6", false},    // 35 characters
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a6bc", false},  // 37
      {"0b8e5f3a01c2d-4e5f-9a0b-1c2d3e4f5a6b", false},   // three "-"
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d-e4f5a6b", false},   // five
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a/b", false},
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a.b", false},
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a@b", false},   // just before "A"
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a[b", false},   // just after "Z"
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a`b", false},   // just before "a"
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a{b", false},   // just after "z"
      {"0b8e5f3a-1c2d-4e5f-9a0b-1c2d3e4f5a:b", false},   // just after "9"
  };
  for (const auto& [id, joinable] : cases) EXPECT_EQ(is_joinable_workspace_id(id), joinable) << id;
}

// Reduces a result to its error text, or to nothing on success. CreationAnswer has no equality
// operator, so the results cannot be compared directly.
std::optional<std::string> remote_workspaces_error_of(const auto& outcome) {
  return outcome ? std::optional<std::string>() : std::optional<std::string>(outcome.error());
}

// The creation's status said in French; the secret travels in its header,
// and each creation goes on a connection of its own.
TEST(RemoteWorkspaceCreation, EachStatusIsTold) {
  // 299 and 300 mark the end of the success range. Status 300 appears twice: from the server it is
  // a refused creation, from a router it is an unreachable server.
  const struct {
    ScriptedReply reply;
    std::optional<std::string> error;
  } cases[] = {
      {ScriptedReply::from_server(200), std::nullopt},
      {ScriptedReply::from_server(201), std::nullopt},
      {ScriptedReply::from_server(299), std::nullopt},
      {ScriptedReply::from_server(300), "Création refusée par le serveur : HTTP 300, redirection non suivie"},
      {ScriptedReply::from_server(403),
       "Création refusée : secret du serveur invalide, ou création désactivée sur ce serveur."},
      {ScriptedReply::from_server(409), "Un workspace avec cet identifiant existe déjà sur le serveur."},
      {ScriptedReply::of(502), "Serveur injoignable : HTTP 502, passerelle en erreur"},
      // A portal's page with a status the client names no reason for: said in French.
      {ScriptedReply::of(300), "Serveur injoignable : HTTP 300, redirection non suivie"},
  };
  FakeWorkspaceServer server;
  // Queued in the order of the table; a case that sent two requests would take the next case's
  // reply and shift the rest.
  for (const auto& c : cases) server.script(c.reply);
  auto client = build_http_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.status);
    // `sent_before` keeps its default of false, which is why the 409 row expects an error.
    auto made = send_create_request(*client, server.base_url(), "w", "le-secret", CreateWorkspaceRequest{});
    EXPECT_EQ(remote_workspaces_error_of(made), c.error);
    if (made) {
      // A plain success must not carry the "perhaps made" text.
      EXPECT_EQ(made->unknown_outcome, std::nullopt);
    }
  }
  const auto seen = server.requests();
  // Stops the test on a wrong count, before the first element is read below.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/workspace/w/create");
  EXPECT_EQ(seen[0].header("x-ombrel-create-secret"), "le-secret");
  // Eight cases must open eight connections; a reused one would lower the count.
  EXPECT_EQ(server.connections(), std::size(cases));
}

TEST(RemoteWorkspaceJoin, EachStatusIsTold) {
  // Ending of the 504 text, which warns that the request may have been carried out.
  const std::string maybe = " : la demande lui est peut-être parvenue, et a peut-être été faite.";
  // The expected side is either the token or the exact error. 201 fails here although creation
  // accepts it, and 428 and 430 show that the text about too many attempts belongs to 429 alone.
  const struct {
    ScriptedReply reply;
    std::expected<std::string, std::string> token;
  } cases[] = {
      {ScriptedReply::from_server(200, R"({"token":"jeton-1","role":"editor"})"), "jeton-1"},
      {ScriptedReply::from_server(200, "pas du json"), std::unexpected(std::string(kUndecodableBody))},
      {ScriptedReply::from_server(201, R"({"token":"jeton-1","role":"editor"})"),
       std::unexpected(std::string("Le serveur a refusé l'invitation : HTTP 201, réponse inattendue"))},
      {ScriptedReply::from_server(403),
       std::unexpected(std::string("Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien."))},
      {ScriptedReply::from_server(429),
       std::unexpected(std::string("Trop de tentatives refusées. Réessaie dans une minute."))},
      {ScriptedReply::from_server(428), std::unexpected(std::string("Le serveur a refusé l'invitation : HTTP 428, demande refusée"))},
      {ScriptedReply::from_server(430), std::unexpected(std::string("Le serveur a refusé l'invitation : HTTP 430, demande refusée"))},
      // A host from before the route: its router's 405, without the header.
      {ScriptedReply::of(405),
       std::unexpected(std::string("L'hôte utilise une version plus ancienne de Ombrel : il doit la mettre à jour."))},
      // A router that gave up waiting: the invitation may be spent.
      {ScriptedReply::of(504),
       std::unexpected("Pas de réponse du serveur à temps (le routeur a répondu HTTP 504, passerelle sans réponse à temps)" + maybe)},
      {ScriptedReply::of(502), std::unexpected(std::string("Serveur injoignable : HTTP 502, passerelle en erreur"))},
  };
  FakeWorkspaceServer server;
  for (const auto& c : cases) server.script(c.reply);
  auto client = build_http_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.status);
    // Comparing whole results checks both the kind and the content: a token in place of an error
    // fails, and so does a different text.
    EXPECT_EQ(send_join_request(*client, server.base_url(), "w", JoinRequest{"s", "p-1", "Ana"}), c.token);
  }
  const auto seen = server.requests();
  // One request for each case, the 504 and 502 rows included, shows that a join is not sent again
  // after a gateway failure.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].method, "POST");
  // The protocol level is taken from the constant, so raising it does not break this check.
  EXPECT_EQ(seen[0].target, "/workspace/w/join?pv=" + std::to_string(kClientProtocolLevel));
  EXPECT_EQ(server.connections(), std::size(cases));
}

}  // namespace
}  // namespace ombrel::app::remote
