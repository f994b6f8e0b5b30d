// Creation, the access-management gate, invitations, joining and the
// access grants, over HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/testing/temp_dir.hpp"
// after temp_dir.hpp
#include "server/routes/access_gate.hpp"
#include "server/routes/routes_test_support.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;

// The rows run in order against one server, and several carry two faults at once: the reply shows
// which check came first. "a.b" with a bad token is answered 400 for its id, not 403, so the id is
// checked before the gate.
TEST_F(ServedRoutes, CreationChecksTheIdThenTheGateThenTheFile) {
  CaughtLog log;
  struct Case {
    std::string id;
    Fields fields;
    std::string body;
    int status;
    std::string reply;
  };
  // The first and last rows frame the id's length: 65 characters are refused, 64 are accepted.
  // Rows with an empty reply have only their status checked.
  const Case cases[] = {
      {std::string(65, 'a'), json_bearer(kHostToken), owner_body(), 400, "workspace_id invalide"},
      {"a.b", json_bearer("nobody"), owner_body(), 400, "workspace_id invalide"},
      {"w2", json_bearer("nobody"), owner_body(), 403,
       "création de workspace désactivée (serveur lancé sans --create-secret-file)"},
      {"w2",
       {{"content-type", "application/json"}, {"x-ombrel-create-secret", "s"}},
       owner_body(),
       403,
       "création de workspace désactivée (serveur lancé sans --create-secret-file)"},
      {"w1", json_bearer(kHostToken), owner_body(), 409, "workspace déjà existant : w1"},
      {"w2", json_bearer(kHostToken), R"({"owner":{"id":"p"},"token":"x"})", 422, ""},
      {"w2", json_bearer(kHostToken), owner_body("short"), 400,
       "Le jeton du propriétaire doit compter au moins 32 caractères ASCII visibles."},
      {std::string(64, 'b'), json_bearer(kHostToken), owner_body(), 201, ""},
  };
  for (const auto& c : cases) {
    auto r = call(verb::post, "/workspace/" + c.id + "/create", c.fields, c.body);
    EXPECT_EQ(r.status, c.status) << c.id << " " << r.body;
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply) << c.id;
    }
  }
  // Four w2 rows are refused but only three lines of this form are expected, so not every refusal
  // is logged this way. The w1 conflict has a line of its own, counted next.
  EXPECT_EQ(log.count_containing("création refusée sur w2 (127.0.0.1:"), 3u);
  EXPECT_EQ(log.count_containing("err [ombrel-server] création refusée : w1 existe déjà"), 1u);
  EXPECT_EQ(log.count_containing("out [ombrel-server] workspace créé : " + std::string(64, 'b')), 1u);
  // The over-long id must not reach the log: an id that fails its check is answered without being
  // written out.
  EXPECT_EQ(log.count_containing("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), 0u);
  // The refused creations left no file: a retry is not refused as existing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "w2.db"));
  EXPECT_EQ(call(verb::post, "/workspace/w2/create", json_bearer(kHostToken), owner_body()).status, 201);
  // A created workspace is served at once, to its owner.
  EXPECT_EQ(call(verb::get, "/workspace/w2/accesses", bearer(kOwnerToken)).status, 200);
}

// An owner token the provisioning would refuse is answered 400 with its
// text before anything is made: no file, no open workspace, and the same
// id is then created with a sound token.
TEST_F(ServedRoutes, AnUnfitOwnerTokenIsRefusedBeforeAnythingIsMade) {
  const std::string refusal = "Le jeton du propriétaire doit compter au moins 32 caractères ASCII visibles.";
  // The accepted token has to stay last, since it creates w2 and any row after it would meet an
  // existing workspace. The lengths sit on the limit of 32: 31 letters are one short, and 31
  // letters with a space reach 32 bytes but the space is not a visible character.
  const std::pair<std::string, int> tokens[] = {
      {"", 400},
      {std::string(31, 'a'), 400},
      {std::string(31, 'a') + " ", 400},
      {std::string(30, 'a') + "é", 400},  // 32 bytes, 31 characters, not ASCII
      {std::string(32, 'a'), 201},
  };
  for (const auto& [token, status] : tokens) {
    auto r = call(verb::post, "/workspace/w2/create", json_bearer(kHostToken), owner_body(token));
    EXPECT_EQ(r.status, status) << token.size();
    if (status != 400) continue;
    EXPECT_EQ(r.body, refusal);
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "w2.db")) << token.size();
    // Neither the disk nor the table of open workspaces may keep a trace of a refused creation; an
    // entry left in either could stand in the way of the retry that ends this list.
    EXPECT_FALSE((*state().open_workspaces->try_lock())->contains("w2")) << token.size();
  }
  EXPECT_EQ(call(verb::get, "/workspace/w2/accesses", bearer(std::string(32, 'a'))).status, 200);
}

// The requests race for one id, and the outcome must not depend on which comes first: one is
// answered 201, the 31 others 409, and no request ends in a server failure.
TEST_F(ServedRoutes, ThirtyTwoConcurrentCreationsOfOneIdMakeOneWorkspace) {
  std::vector<int> statuses(32);
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed, and the results are read after the joins. The tokens differ even where the letter
      // repeats: threads 0 and 26 both use 'a', but end in "0" and "26".
      statuses[i] = call(verb::post, "/workspace/race/create", json_bearer(kHostToken),
                         owner_body(std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i)))
                        .status;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 31);
  // A single owner row shows that the losing requests wrote nothing into the winner's database,
  // which the statuses alone would not tell.
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM access_tokens WHERE role = 'owner'", "race"), "1");
}

// A broken rule is the caller's, told with its sentence; any other failure
// is the server's own: logged, and answered 500 with nothing in the body.
TEST(AccessGate, ARuleIsTheCallersAndAnyOtherFailureTheServers) {
  CaughtLog log;
  const struct {
    CoreError error;
    int status;
    std::string body;
  } cases[] = {
      {CoreError::rule("le nom est vide"), 400, "le nom est vide"},
      {CoreError::io(IoError{5, "disque"}), 500, ""},
  };
  for (const auto& c : cases) {
    const auto r = core_error_response("création de l'invitation", "w1", c.error);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.body);
  }
  // One line for two errors: the broken rule is told to the caller and not logged, the disk
  // failure is logged and not told.
  EXPECT_EQ(log.count_containing("création de l'invitation sur w1 échouée : "), 1u);
}

TEST_F(ServedRoutes, TheGateAdmitsOwnerAdminAndHostOnly) {
  CaughtLog log;
  const auto admin = token_of_role("admin", "p-admin");
  const auto editor = token_of_role("editor", "p-editor");
  const auto viewer = token_of_role("viewer", "p-viewer");
  // "wrong" has to stay a single row: each of the two paths then makes one refused attempt, and
  // the count at the end of the test starts from those two.
  const std::pair<std::string, int> callers[] = {
      {kOwnerToken, 200}, {admin, 200}, {kHostToken, 200}, {editor, 403}, {viewer, 403}, {"wrong", 401},
  };
  for (const auto& path : {"/workspace/w1/accesses", "/workspace/w1/invitations"})
    for (const auto& [token, status] : callers) {
      auto r = call(verb::get, path, bearer(token));
      EXPECT_EQ(r.status, status) << path << " " << token;
      if (status == 403) {
        EXPECT_EQ(r.body, "");
      }
      // The server's own replies carry its header: the client tells them from a proxy's.
      EXPECT_EQ(r.headers.count("x-ombrel-protocol"), 1u);
    }
  // Two refused roles on two paths make four lines; the editor alone accounts for two of them.
  EXPECT_EQ(log.count_containing("gestion des accès refusée sur w1 (127.0.0.1:"), 4u);
  EXPECT_EQ(log.count_containing(") : rôle editor"), 2u);
  // Sent without a token, an unknown workspace is still answered 404 and not 401.
  EXPECT_EQ(call(verb::get, "/workspace/nope/accesses").status, 404);
  // The editor's 403s were not counted: 30 refused attempts still pass as 401.
  for (int i = 0; i < 28; ++i)
    EXPECT_EQ(call(verb::get, "/workspace/w1/accesses", bearer("wrong")).status, 401);
  // The loop over the callers made 2 refused attempts and the loop above 28, which is the 30
  // allowed; this is the 31st. Had the 403s or the 404 been counted, the 429 would have come
  // earlier and failed the loop above.
  EXPECT_EQ(call(verb::get, "/workspace/w1/accesses", bearer("wrong")).status, 429);
}

TEST_F(ServedRoutes, InvitationsTrimCutAndKeepTheirSecretOnlyInTheReply) {
  struct Case {
    std::string body;
    int status;
    std::string reply;
  };
  // The second row has both a blank label and an unknown role and is answered for the role, so the
  // role is read first. Role names are case-sensitive ("Admin" is refused). The \t stands in a raw
  // string, so it is the JSON escape that the server decodes to a tab and then trims. A role of
  // the wrong type is a matter for the body reader, hence 422.
  const Case cases[] = {
      {R"({"label":"x","role":"Admin"})", 400, "rôle invalide : Admin"},
      {R"({"label":"  ","role":"bad"})", 400, "rôle invalide : bad"},
      {R"({"label":" \t ","role":"viewer"})", 400, "Donne un nom à cette invitation."},
      {R"({"label":"x","role":"owner"})", 400, "Une invitation ne peut pas donner le rôle propriétaire."},
      {R"({"label":"x","role":"viewer","max_uses":0})", 400, "Une invitation sert au moins une fois."},
      {R"({"label":"x","role":"viewer","max_uses":-1})", 400, "Une invitation sert au moins une fois."},
      {R"({"label":"x","role":7})", 422, ""},
  };
  for (const auto& c : cases) {
    auto r = call(verb::post, "/workspace/w1/invitations", json_bearer(kOwnerToken), c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply) << c.body;
    }
  }
  // None of the refused invitations was stored, which also means that the list starts empty for
  // what follows.
  EXPECT_EQ(call(verb::get, "/workspace/w1/invitations", bearer(kOwnerToken)).body, "[]");

  std::string long_label;
  // The letter takes two bytes in UTF-8, so the label is 200 characters but 400 bytes long. A cut
  // made in bytes and one made in characters therefore give different results.
  for (int i = 0; i < 200; ++i) long_label += "é";
  struct Lifetime {
    std::string extra;
    std::optional<std::int64_t> added;  // to created_at; none: the text below
    std::string expires;
  };
  // Without a lifetime the invitation lasts 604800 seconds, that is 7 days. Zero or a negative
  // number means no expiry. The largest 64-bit value, added to created_at, would overflow; the
  // expiry expected is that same largest value, so the sum is capped and does not wrap round to a
  // past date.
  const Lifetime lifetimes[] = {
      {"", 604800, ""},
      {R"(,"lifetime_seconds":3600)", 3600, ""},
      {R"(,"lifetime_seconds":0)", std::nullopt, "\"expires_at\":null"},
      {R"(,"lifetime_seconds":-5)", std::nullopt, "\"expires_at\":null"},
      {R"(,"lifetime_seconds":9223372036854775807)", std::nullopt, "\"expires_at\":9223372036854775807"},
  };
  std::vector<std::string> secrets;
  for (const auto& l : lifetimes) {
    auto r = call(verb::post, "/workspace/w1/invitations", json_bearer(kOwnerToken),
                  R"({"label":"  )" + long_label + R"(  ","role":"editor")" + l.extra + "}");
    ASSERT_EQ(r.status, 201) << r.body;
    std::string expires = l.expires;
    if (l.added) {
      std::smatch created;
      ASSERT_TRUE(std::regex_search(r.body, created, std::regex(R"re("created_at":(\d+))re")));
      // The expected expiry is worked out from the created_at of the same reply and not from the
      // test's clock, so a second that passes between the two cannot fail the test.
      expires = "\"expires_at\":" + std::to_string(std::stoll(created[1]) + *l.added);
    }
    EXPECT_NE(r.body.find(expires), std::string::npos) << r.body;
    // 240 bytes are 120 of the two-byte letters: the label is cut to 120 characters. The blanks go
    // before the cut; cut first, the two leading blanks would have used up two places and left 118
    // letters.
    EXPECT_NE(r.body.find("\"label\":\"" + long_label.substr(0, 240) + "\""), std::string::npos);
    EXPECT_NE(r.body.find("\"max_uses\":null"), std::string::npos);
    const auto secret = json_text(r.body, "secret");
    EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{64}"))) << secret;
    secrets.push_back(secret);
  }
  // unique only drops equal neighbours, so the secrets are sorted first; an unchanged end means
  // that no two are alike.
  std::sort(secrets.begin(), secrets.end());
  EXPECT_EQ(std::unique(secrets.begin(), secrets.end()), secrets.end());
  const auto listed = call(verb::get, "/workspace/w1/invitations", bearer(kOwnerToken));
  auto conn = open_db();
  for (const auto& secret : secrets) {
    EXPECT_EQ(listed.body.find(secret), std::string::npos);
    // The one bound secret is compared with three columns, so it would be found in clear in any of
    // them. The count is cast to text because column_text reads the result, and the "?" makes a
    // failed query fail the check instead of passing for zero.
    auto found = db::read_one_row(
        conn,
        "SELECT CAST(COUNT(*) AS TEXT) FROM invitations WHERE secret_hash = ?1 OR label = ?1 OR id = ?1",
        {secret}, db::column_text);
    EXPECT_EQ(found.value_or("?"), "0");
  }
  // Created by the host's token with no profile: created_by is empty.
  auto by_host = call(verb::post, "/workspace/w1/invitations", json_bearer(kHostToken),
                      R"({"label":"h","role":"viewer"})");
  EXPECT_NE(by_host.body.find("\"created_by\":\"\""), std::string::npos) << by_host.body;
  const auto id = json_text(by_host.body, "id");
  EXPECT_EQ(call(verb::delete_, "/workspace/w1/invitations/" + id, bearer(kOwnerToken)).status, 204);
  // An invitation already revoked is answered like an id that never existed.
  EXPECT_EQ(call(verb::delete_, "/workspace/w1/invitations/" + id, bearer(kOwnerToken)).status, 404);
  EXPECT_EQ(call(verb::delete_, "/workspace/w1/invitations/none", bearer(kOwnerToken)).status, 404);
}

TEST_F(ServedRoutes, JoiningChecksTheProtocolThenTheFieldsThenTheSecret) {
  CaughtLog log;
  auto made = call(verb::post, "/workspace/w1/invitations", json_bearer(kOwnerToken),
                   R"({"label":"l","role":"editor"})");
  const auto secret = json_text(made.body, "secret");
  // The display name is sent with blanks around it so that the stored name can show the trimming
  // further down.
  auto join = [&](const std::string& target, const std::string& s, const std::string& profile) {
    return call(verb::post, target, {{"content-type", "application/json"}},
                R"({"secret":")" + s + R"(","profile_id":")" + profile + R"(","display_name":"  Guest  "})");
  };
  struct Case {
    std::string target;
    std::string secret;
    std::string profile;
    int status;
  };
  // Each row gets past the checks before the one it aims at. The unknown workspace comes before
  // the protocol, as its row has no pv either; pv=11 is refused although its secret is valid; a
  // missing field is told only once the protocol fits. The last row shows that the secret is
  // compared as sent: a leading blank makes it a wrong secret (403), not a malformed field (400).
  const Case cases[] = {
      {"/workspace/nope/join", "", "", 404},
      {"/workspace/w1/join", "", "", 426},
      {"/workspace/w1/join?pv=11", secret, "p", 426},
      {"/workspace/w1/join?pv=12", "", "p", 400},
      {"/workspace/w1/join?pv=12", std::string(129, 's'), "p", 400},
      {"/workspace/w1/join?pv=12", secret, "   ", 400},
      {"/workspace/w1/join?pv=12", secret, std::string(65, 'p'), 400},
      {"/workspace/w1/join?pv=12", " " + secret, "p", 403},
  };
  for (const auto& c : cases) {
    auto r = join(c.target, c.secret, c.profile);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.profile;
    EXPECT_EQ(r.headers["x-ombrel-protocol"], "12");
    if (c.status == 426) {
      EXPECT_EQ(r.body, R"({"required":12,"server":12})");
    }
  }
  // With its blanks the profile id is 66 characters long and still accepted, so it is trimmed
  // before its length is checked; 64 is the longest allowed, as the row with 65 shows.
  auto ok = join("/workspace/w1/join?pv=12", secret, " " + std::string(64, 'p') + " ");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(std::regex_match(json_text(ok.body, "token"), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(json_text(ok.body, "role"), "editor");
  EXPECT_EQ(text_of("SELECT display_name FROM access_tokens WHERE role = 'editor'"), "Guest");
  EXPECT_EQ(log.count_containing("out [ombrel-server] invitation utilisée : w1 ← 127.0.0.1:"), 1u);
  EXPECT_EQ(log.count_containing("(rôle editor)"), 1u);
  EXPECT_EQ(log.count_containing("err [ombrel-server] invitation refusée : workspace inconnu : nope"), 1u);
  // A body the reader refuses gets no protocol header.
  EXPECT_EQ(call(verb::post, "/workspace/w1/join", {{"content-type", "application/json"}}, "{")
                .headers.count("x-ombrel-protocol"),
            0u);
}

TEST_F(ServedRoutes, ThirtyRefusedJoinsThenTooManyButAValidSecretStillJoins) {
  auto made = call(verb::post, "/workspace/w1/invitations", json_bearer(kOwnerToken),
                   R"({"label":"l","role":"viewer"})");
  const auto secret = json_text(made.body, "secret");
  auto join = [&](const std::string& s) {
    return call(verb::post, "/workspace/w1/join?pv=12", {{"content-type", "application/json"}},
                R"({"secret":")" + s + R"(","profile_id":"p","display_name":""})");
  };
  // The assertion stops the test at the first wrong status, since the request after the loop means
  // something only if exactly 30 refusals came before it.
  for (int i = 0; i < 30; ++i) {
    auto r = join("wrong");
    ASSERT_EQ(r.status, 403) << i;
    EXPECT_EQ(r.body, "Invitation invalide, expirée ou déjà utilisée.");
    EXPECT_EQ(r.headers.count("x-ombrel-refusal"), 0u);
  }
  auto over = join("wrong");
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.body, "");
  EXPECT_EQ(over.headers["retry-after"], "60");
  EXPECT_EQ(over.headers["x-ombrel-protocol"], "12");
  // The valid secret comes from the same address that was just answered 429 and still gets in: the
  // limit holds back wrong guesses, not a guest with a good invitation.
  EXPECT_EQ(join(secret).status, 200);
}

TEST_F(ServedRoutes, AccessGrantsListChangeAndRevokeWithTheOwnerProtected) {
  CaughtLog log;
  const auto editor = token_of_role("editor", "p-editor");
  const auto admin = token_of_role("admin", "p-admin");
  auto list = call(verb::get, "/workspace/w1/accesses", bearer(kOwnerToken));
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body.rfind(R"([{"id":")", 0), 0u);
  EXPECT_NE(
      list.body.find(R"("profile_id":"p-owner","display_name":"Anne","role":"owner","invitation_id":null)"),
      std::string::npos)
      << list.body;
  EXPECT_LT(list.body.find("p-owner"), list.body.find("p-editor"));
  const auto owner_id = json_text(list.body, "id");
  std::smatch m;
  // The pattern relies on profile_id directly following id in each listed object; another field
  // between them would leave the editor's id unfound.
  ASSERT_TRUE(std::regex_search(list.body, m, std::regex(R"re("id":"([^"]+)","profile_id":"p-editor")re")));
  const std::string editor_id = m[1];

  struct Case {
    verb method;
    std::string access;
    std::string body;
    int status;
    std::string reply;
  };
  // The rows share one editor access and build on each other, so their order matters: lowered, set
  // to the same role again, revoked, then answered 404 for a second revocation and for a role
  // change. The "none" row asking for the owner role is answered 400 and not 404, so that rule is
  // checked before the access is looked up.
  const Case cases[] = {
      {verb::patch, editor_id, R"({"role":"Admin"})", 400, "rôle invalide : Admin"},
      {verb::patch, editor_id, R"({"role":""})", 400, "rôle invalide : "},
      {verb::patch, "none", R"({"role":"owner"})", 400, "Le rôle propriétaire ne se donne pas."},
      {verb::patch, owner_id, R"({"role":"viewer"})", 400, "Le rôle du propriétaire ne se change pas."},
      {verb::delete_, owner_id, "", 400, "L'accès du propriétaire ne se révoque pas."},
      {verb::patch, "none", R"({"role":"viewer"})", 404, ""},
      {verb::patch, editor_id, R"({"role":"viewer"})", 204, ""},
      {verb::patch, editor_id, R"({"role":"viewer"})", 204, ""},
      {verb::delete_, editor_id, "", 204, ""},
      {verb::delete_, editor_id, "", 404, ""},
      {verb::patch, editor_id, R"({"role":"admin"})", 404, ""},
  };
  const auto revision_before = text_of("SELECT revision FROM metadata_revision");
  const auto told_before = state().access_changes->load();
  for (const auto& c : cases) {
    auto r = call(c.method, "/workspace/w1/accesses/" + c.access,
                  c.body.empty() ? bearer(admin) : json_bearer(admin), c.body);
    EXPECT_EQ(r.status, c.status) << c.access << " " << c.body;
    EXPECT_EQ(r.body, c.reply) << c.access << " " << c.body;
  }
  // Three rows are answered 204: two role changes and a revocation. The revision moves by two
  // only, while access_changes moves by three, because the handlers call note_access_change after
  // each success, even when the role asked for was the one already held.
  EXPECT_EQ(std::stoll(text_of("SELECT revision FROM metadata_revision")), std::stoll(revision_before) + 2);
  // The open content connections are told of each change made, and of no refused one.
  EXPECT_EQ(state().access_changes->load(), told_before + 3);
  EXPECT_EQ(text_of("SELECT role FROM access_tokens WHERE id = '" + owner_id + "'"), "owner");
  EXPECT_EQ(log.count_containing("out [ombrel-server] rôle changé : w1 (→ viewer)"), 2u);
  EXPECT_EQ(log.count_containing("out [ombrel-server] accès révoqué : w1"), 1u);
  // What a backup put back must not undo is kept beside the database, and
  // only what was done: no refused or unknown change.
  std::ifstream kept(dir_ / "w1.revocations");
  // Stream buffer iterators keep blanks and line ends, so the comparison below covers the whole
  // file byte for byte. The parentheses around the first argument keep the line from being parsed
  // as a function declaration.
  const std::string lines((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, "role " + editor_id + " viewer\nrole " + editor_id + " viewer\naccess " + editor_id + "\n");
  // The revoked token is refused as such from the next request on.
  auto refused = call(verb::get, "/workspace/w1/trash/x", bearer(editor));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.headers["x-ombrel-refusal"], "access_revoked");
  // A revoked access leaves the list, although its row is still known well enough to name the
  // reason of the refusal above.
  EXPECT_EQ(call(verb::get, "/workspace/w1/accesses", bearer(kOwnerToken)).body.find("p-editor"),
            std::string::npos);
  // The body reader answers before the gate; the gate before the role name.
  EXPECT_EQ(
      call(verb::patch, "/workspace/w1/accesses/x", {{"content-type", "application/json"}}, "nope").status,
      400);
  EXPECT_EQ(
      call(verb::patch, "/workspace/w1/accesses/x", {{"content-type", "application/json"}}, R"({"role":"x"})")
          .status,
      401);
}

}  // namespace
}  // namespace ombrel::server
