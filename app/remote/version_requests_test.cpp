/*
 * Drives the waiting request forms against a scripted local server, then compares the decoded
 * record or the exact French error text, and the method, target, headers and body the server
 * recorded. Replies are handed out in the order they were scripted, so the calls of a test must
 * follow the order of its script() lines. The `x-ombrel-protocol` header on a reply marks it as
 * the server's own; leaving it out plays a router or portal on the way. Most tests build a new
 * server for each case, so that the recorded requests belong to that case alone.
 */
#include "app/remote/version_requests.hpp"

#include <gtest/gtest.h>

#include "app/testing/fake_workspace_server.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

// Holds an unknown nested key and lacks `created_by`, with `label` placed last. Decoding it and
// writing it again therefore shows three things at once: the extra key dropped, the absent one
// given as null, and the record's own key order.
constexpr std::string_view kMeta =
    R"({"id":"v1","target_id":"t1","kind":"milestone","title":"Titre","contributors":["p-1"],)"
    R"("created_at":5,"extra":{"deep":[1,2]},"label":"Avant"})";

// With nullopt the bearer is "local-secret"; a present token, even an empty one, takes its place.
// The limits keep their default.
VersionCaller version_caller_of(const FakeWorkspaceServer& server, std::optional<std::string> token) {
  return VersionCaller{WorkspaceServer{server.base_url(), std::move(token)}, "local-secret"};
}

// The label argument is empty here while the reply says "Avant": the record returned is what the
// server answered, not an echo of what was sent.
TEST(VersionRequests, CreationSendsKindLabelAndAuthorAndDropsUnknownKeys) {
  for (std::string kind : {"milestone", "restore"}) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(201, std::string(kMeta)));
    auto made = send_create_version(version_caller_of(server, std::nullopt), "w", "t1", "", kind, "p-1");
    ASSERT_TRUE(made) << made.error();
    // Comparing the whole text rather than single fields also catches a key too many.
    EXPECT_EQ(json::to_text(*made),
              R"({"id":"v1","target_id":"t1","kind":"milestone","label":"Avant","title":"Titre",)"
              R"("contributors":["p-1"],"created_at":5,"created_by":null})");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // The same profile id appears twice in the request, here as `uid` and in the body as
    // `created_by`.
    EXPECT_EQ(seen[0].target, "/workspace/w/versions/t1?uid=p-1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer local-secret");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    // An empty label goes as "" and not as null. `again` is null for an ordinary creation; it is
    // filled when a kept version is made again under its id.
    EXPECT_EQ(seen[0].body, R"({"kind":")" + kind + R"(","label":"","created_by":"p-1","again":null})");
  }
}

// Four replies for the four calls below, in order: a list of one, an empty list, a whole version,
// a deletion.
TEST(VersionRequests, ReadsListsAndDeletes) {
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, "[" + std::string(kMeta) + "]"));
  server.script(ScriptedReply::of(200, "[]"));
  server.script(ScriptedReply::of(
      200, R"({"id":"v1","target_id":"t1","kind":"auto","label":null,"title":"T","contributors":[],)"
           R"("created_at":1,"created_by":"p","data":[0,255],"properties_snapshot":null,"more":1})"));
  // The header matters: a bare 204 would be checked by a further GET, which would make five
  // requests instead of the four expected.
  server.script(ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}}));
  const auto caller = version_caller_of(server, "");
  auto listed = send_list_versions(caller, "w", "t1");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  auto empty = send_list_versions(caller, "w", "t2");
  ASSERT_TRUE(empty) << empty.error();
  // An empty array is a successful listing with no versions, not an error.
  EXPECT_TRUE(empty->empty());
  auto read = send_get_version(caller, "w", "v1");
  ASSERT_TRUE(read) << read.error();
  // The content travels as an array of numbers; 0 and 255 are the two ends of a byte's range.
  EXPECT_EQ(read->data, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(json::to_text(*read),
            R"({"id":"v1","target_id":"t1","kind":"auto","label":null,"title":"T","contributors":[],)"
            R"("created_at":1,"created_by":"p","data":[0,255],"properties_snapshot":null})");
  EXPECT_TRUE(send_delete_version(caller, "w", "v1"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/workspace/w/versions/t1");
  // Reading and deleting one version go through `version/<id>`, while listing and creating go
  // through `versions/<target>`.
  EXPECT_EQ(seen[2].target, "/workspace/w/version/v1");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_EQ(seen[3].target, "/workspace/w/version/v1");
  // A token, even empty, is sent instead of the local secret (the server's
  // parser drops the value's trailing blank).
  for (const auto& request : seen) EXPECT_EQ(request.header("authorization"), "Bearer");
}

TEST(VersionRequests, StatusTextsCarryTheActionLabel) {
  // One row a status, checked against all four actions. When `labelled` is set the action's label
  // follows in brackets: a 404 on a listing reads "404 : introuvable (liste des versions)".
  const struct {
    unsigned status;
    std::string suffix;  // after the status, before the label
    bool labelled;
    std::optional<std::string> deleting = std::nullopt;  // the deletion's own text, when it differs
  } statuses[] = {
      {401, "401 : token invalide ou révoqué", false},
      // The server lets owners and admins alone delete one.
      {403, "403 : rôle lecteur — action réservée aux éditeurs", false, "Réservé aux administrateurs du workspace."},
      {404, "404 : introuvable", true},
      {422, "422 : contenu non versionnable", true},
      {429, "HTTP 429, trop de demandes", true},
      {500, "HTTP 500, erreur interne du serveur", true},
  };
  for (const auto& s : statuses) {
    FakeWorkspaceServer server;
    // One reply for each of the four actions, with the header, as without it most of these
    // statuses would read as a server out of reach.
    for (int i = 0; i < 4; ++i) server.script(ScriptedReply::of(s.status, "{}", {{"x-ombrel-protocol", "12"}}));
    const auto caller = version_caller_of(server, "t");
    // error() is read with no check first, which holds because each scripted status is a refusal.
    const std::pair<std::string_view, std::string> outcomes[] = {
        {kVersionCreateLabel, send_create_version(caller, "w", "t", "l", "milestone", "p").error()},
        {kVersionListLabel, send_list_versions(caller, "w", "t").error()},
        {kVersionReadLabel, send_get_version(caller, "w", "v").error()},
        {kVersionDeleteLabel, send_delete_version(caller, "w", "v").error()},
    };
    for (const auto& [label, text] : outcomes) {
      // The deletion's own text wins over the labelled form, and is set for the 403 alone: there
      // the deletion expects "Réservé aux administrateurs du workspace." and the other three the
      // reader's text.
      const std::string expected = label == kVersionDeleteLabel && s.deleting ? *s.deleting
                                   : s.labelled ? s.suffix + " (" + std::string(label) + ")"
                                                : s.suffix;
      EXPECT_EQ(text, expected) << label;
    }
  }
}

// Behind a router: the server's own refusals (its header) keep their texts;
// the router's (none) read as every other command reads them, a server out
// of reach; a 401 is a bad token whoever says it.
TEST(VersionRequests, TheServersRefusalsAndTheRoutersAreToldApart) {
  const std::string list = " (" + std::string(kVersionListLabel) + ")";
  // Each status is played twice, with the header and without, and the listing stands for the other
  // actions.
  const struct {
    unsigned status;
    std::string with_header;
    std::string without;
  } cases[] = {
      {401, "401 : token invalide ou révoqué", "401 : token invalide ou révoqué"},
      {403, "403 : rôle lecteur — action réservée aux éditeurs", "Serveur injoignable : HTTP 403, accès interdit"},
      {404, "404 : introuvable" + list, "Serveur injoignable : HTTP 404, introuvable"},
      {502, "HTTP 502, passerelle en erreur" + list, "Serveur injoignable : HTTP 502, passerelle en erreur"},
      {503, "HTTP 503, service indisponible" + list, "Serveur injoignable : HTTP 503, service indisponible"},
  };
  for (const auto& c : cases) {
    for (const bool header : {true, false}) {
      SCOPED_TRACE(std::to_string(c.status) + (header ? " du serveur" : " du routeur"));
      FakeWorkspaceServer server;
      // The router's reply differs in its body too, an HTML page, as a proxy would send.
      server.script(ScriptedReply::of(c.status, header ? "" : "<h1>nginx</h1>",
                                      header ? Headers{{"x-ombrel-protocol", "12"}} : Headers{}));
      EXPECT_EQ(send_list_versions(version_caller_of(server, "t"), "w", "t").error(), header ? c.with_header : c.without);
    }
  }
}

// A deletion is done only on the server's word: a success without its
// header is a box on the way (a captive portal's page), and a bare 204,
// which a server from before the header also answers, is checked by asking
// for the version again.
TEST(VersionRequests, ADeletionIsTakenOnlyFromTheServer) {
  const Headers server{{"x-ombrel-protocol", "12"}};
  // When the version is still there, the error quotes the deletion's 204 and not the 200 of the
  // check that followed.
  const std::string still_there = "Serveur injoignable : " + shown_status(204);
  // `requests` tells whether the check was made: 1 when the first reply settled the matter, 2 when
  // a GET followed the DELETE.
  const struct {
    const char* what;
    std::vector<ScriptedReply> replies;
    std::string error;  // empty: deleted
    std::size_t requests;
  } cases[] = {
      {"204 du serveur", {ScriptedReply::of(204, "", server)}, "", 1},
      {"200 du serveur", {ScriptedReply::of(200, "", server)}, "", 1},
      {"page d'un portail en 200", {ScriptedReply::of(200, "<html>Connexion</html>")},
       "Serveur injoignable : " + shown_status(200), 1},
      // Only a bare 204 is asked again: an empty 200 is no deletion's answer.
      {"200 vide sans en-tête", {ScriptedReply::of(200, "")}, "Serveur injoignable : " + shown_status(200), 1},
      {"204 nu, la version toujours là", {ScriptedReply::of(204), ScriptedReply::of(200, std::string(kMeta), server)},
       still_there, 2},
      {"204 nu, la version partie", {ScriptedReply::of(204), ScriptedReply::of(404, "", server)}, "", 2},
      {"204 nu d'un serveur d'avant l'en-tête", {ScriptedReply::of(204), ScriptedReply::of(404)}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorkspaceServer fake;
    for (const auto& reply : c.replies) fake.script(reply);
    auto done = send_delete_version(version_caller_of(fake, "t"), "w", "v1");
    // Success is turned into an empty text so that both outcomes compare with the one `error`
    // field.
    EXPECT_EQ(done ? std::string() : done.error(), c.error);
    const auto seen = fake.requests();
    ASSERT_EQ(seen.size(), c.requests);
    EXPECT_EQ(seen[0].method, "DELETE");
    if (c.requests == 2) {
      EXPECT_EQ(seen[1].method, "GET");
      // The check asks for the very version deleted, on the path the DELETE used.
      EXPECT_EQ(seen[1].target, "/workspace/w/version/v1");
    }
  }

  // The version asked again gets no answer, tried again either: the
  // deletion is not taken.
  FakeWorkspaceServer fake;
  fake.script(ScriptedReply::of(204));
  auto hangup = ScriptedReply::of(200);
  hangup.mode = ScriptedReply::Mode::Hangup;
  // The GET may be tried more than once, so several hang-ups are scripted; how many are used is
  // not checked.
  for (int i = 0; i < 4; ++i) fake.script(hangup);
  auto unanswered = send_delete_version(version_caller_of(fake, "t"), "w", "v1");
  ASSERT_FALSE(unanswered);
  // Only the start is compared, since the client's own words follow it.
  EXPECT_TRUE(unanswered.error().starts_with("serveur de versions injoignable : ")) << unanswered.error();
}

// An address that cannot be made (an id no route takes) fails the call
// with the reason and sends nothing.
TEST(VersionRequests, AnIdNoRouteTakesSendsNothing) {
  FakeWorkspaceServer server;
  const auto caller = version_caller_of(server, "t");
  const auto error_of = [](const auto& outcome) -> std::string { return outcome ? "" : outcome.error(); };
  // The bad id stands once in each place of the path: ".." as the workspace, then an empty target
  // or version id.
  const std::pair<std::string_view, std::string_view> ids[] = {{"..", "t"}, {"w", ""}};
  for (const auto& [workspace, id] : ids) {
    // The reason quotes the id at fault, so the first pair expects « .. » although its other id is
    // good.
    const std::string reason = "identifiant invalide pour une adresse du serveur : « " +
                               std::string(workspace == ".." ? workspace : id) + " »";
    for (const std::string& text :
         {error_of(send_create_version(caller, workspace, id, "l", "milestone", "p")),
          error_of(send_list_versions(caller, workspace, id)), error_of(send_get_version(caller, workspace, id)),
          error_of(send_delete_version(caller, workspace, id))}) {
      // Only the ending is compared, as the text may open with the words for an unreachable
      // server.
      EXPECT_TRUE(text.ends_with(reason)) << text;
    }
  }
  // Checked once after all eight calls, two pairs by four actions.
  EXPECT_TRUE(server.requests().empty());
}

// Bodies that arrive but are not the record, then a server that is not there: the two families of
// texts must not mix.
TEST(VersionRequests, UnreadableAndUnreachable) {
  FakeWorkspaceServer server;
  // The replies match the calls below in order: an empty body for the creation, a record of the
  // wrong shape for the reading, a list whose element is no record, then a list cut before its
  // end.
  server.script(ScriptedReply::of(201, ""));
  server.script(ScriptedReply::of(200, "{\"id\":1}"));
  server.script(ScriptedReply::of(200, "[1]"));
  auto cut = ScriptedReply::of(200, R"([{"id":"v")");
  cut.mode = ScriptedReply::Mode::CutShort;
  server.script(cut);
  const auto caller = version_caller_of(server, "t");
  // In French, as the sentence it ends.
  const std::string unreadable = "réponse illisible : contenu de la réponse inattendu";
  EXPECT_EQ(send_create_version(caller, "w", "t", "l", "restore", "p").error(), unreadable);
  EXPECT_EQ(send_get_version(caller, "w", "v").error(), unreadable);
  EXPECT_EQ(send_list_versions(caller, "w", "t").error(), unreadable);
  // A body cut on the way has its own wording, apart from one that arrived whole but does not
  // decode.
  EXPECT_EQ(send_list_versions(caller, "w", "t").error(), "réponse illisible : réponse interrompue avant la fin");

  // The port is borrowed from a server destroyed at the end of the block, so that nothing should
  // be listening there when the deletion is sent.
  unsigned short port = 0;
  {
    FakeWorkspaceServer gone;
    port = gone.port();
  }
  VersionCaller down{WorkspaceServer{"http://127.0.0.1:" + std::to_string(port), "t"}, "s"};
  auto failed = send_delete_version(down, "w", "v");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("serveur de versions injoignable : ")) << failed.error();
}

}  // namespace
}  // namespace ombrel::app::remote
