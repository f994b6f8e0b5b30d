/*
 * Drives the version routes over HTTP against a running server on a temporary workspace, checking
 * statuses, JSON bodies and log lines. The fixture fills the workspace's database first, then
 * starts the server on the same directory, so requests find two pages and three member tokens in
 * place. The tests follow a version from its making to its deletion, send one again under a fixed
 * id, and take the versions table away. Steps within a test build on one another, so their order
 * matters.
 */
#include "server/routes/versions.hpp"

#include <gtest/gtest.h>

#include "core/access/auth.hpp"
#include "core/content/content_store.hpp"
#include "core/model/objects.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/test_client.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;
using http::verb;

// A first text item "abc" of client 5 in the root text "t".
const std::string kState = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);

class VersionRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_workspace_db(dir_.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    auto object = insert_object_row(*conn, "o1", NewObject{"page", "Titre", std::nullopt, std::nullopt});
    ASSERT_TRUE(object);
    // o2 gets a row but no content, which is what makes its version impossible later on.
    ASSERT_TRUE(insert_object_row(*conn, "o2", NewObject{"page", "Vide", std::nullopt, std::nullopt}));
    const auto* p = reinterpret_cast<const std::uint8_t*>(kState.data());
    ASSERT_TRUE(server_append_content_update(*conn, "o1", ContentUpdate(p, kState.size()), std::nullopt));
    // The profile is the token with p- before it: editor-t belongs to p-editor-t, the name looked
    // for in contributors and created_by.
    for (auto [role, token] : {std::pair{MemberRole::Viewer, "viewer-t"}, {MemberRole::Editor, "editor-t"},
                               std::pair{MemberRole::Admin, "admin-t"}})
      ASSERT_TRUE(insert_access_token(*conn, std::string("p-") + token, "X", role, std::nullopt, std::string(token), 1));
    ServerConfig c;
    c.data_dir = dir_.path();
    c.host_token = "host-token";
    ServerHooks hooks;
    hooks.handlers["serve_list_versions"] = serve_list_versions;
    hooks.handlers["serve_create_version"] = serve_create_version;
    hooks.handlers["serve_read_version"] = serve_read_version;
    hooks.handlers["serve_delete_version"] = serve_delete_version;
    // Port 0 lets the system pick a free one; call() asks the server which it got.
    server_ = std::make_unique<RunningServer>(c, FixedAddress{"127.0.0.1:0"}, std::move(hooks));
  }
  Reply call(verb method, const std::string& path, const std::string& token, std::string body = {}) {
    std::vector<std::pair<std::string, std::string>> fields = {{"authorization", "Bearer " + token}};
    if (!body.empty()) fields.emplace_back("content-type", "application/json");
    return request(server_->port(), method, "/workspace/w1/" + path, fields, std::move(body));
  }
  // Skips the 6 characters of the key and its opening quote, then takes 36, the length of a UUID
  // in text. The quote before id keeps target_id from matching. The reply must hold an id, so
  // check for status 200 first.
  std::string created_id(const Reply& r) {
    const auto at = r.body.find("\"id\":\"") + 6;
    return r.body.substr(at, 36);
  }
  // Declared before the server, so destroyed after it: the directory outlives the server that uses
  // it.
  ombrel::testing::TempDir dir_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(VersionRoutes, CreateListReadDeleteWithTheirRoles) {
  CaughtLog log;
  EXPECT_EQ(call(verb::get, "versions/o1", "viewer-t").body, "[]");
  // An unknown target lists as empty, not as 404.
  EXPECT_EQ(call(verb::get, "versions/nothing", "host-token").body, "[]");

  struct Refused {
    std::string token, body;
    int status;
  };
  // The statuses show the order of the checks: a viewer gets 403 whatever the kind, while an
  // editor reaches the check of the kind and gets 400. The match is exact, so Milestone with a
  // capital fails.
  const Refused refused[] = {
      {"viewer-t", R"({"kind":"milestone"})", 403},
      {"viewer-t", R"({"kind":"auto"})", 403},
      {"editor-t", R"({"kind":"auto"})", 400},
      {"editor-t", R"({"kind":"Milestone"})", 400},
      {"editor-t", R"({"kind":""})", 400},
      {"nobody", R"({"label":"x"})", 422},  // the body before admission
  };
  for (const auto& r : refused) {
    auto reply = call(verb::post, "versions/o1", r.token, r.body);
    EXPECT_EQ(reply.status, r.status) << r.token << r.body;
  }
  // An unknown token would have been logged as a refused access: the zero confirms that the row
  // without a kind stopped before admission, and that a role's 403 writes no such line.
  EXPECT_EQ(log.count_containing("accès refusé"), 0u);

  // The body's created_by is ignored in favour of the token's profile, and an empty label stays an
  // empty string, not null.
  auto made = call(verb::post, "versions/o1", "editor-t", R"({"kind":"milestone","label":"","created_by":"someone"})");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_NE(made.body.find(R"("kind":"milestone","label":"","title":"Titre","contributors":["p-editor-t"])"),
            std::string::npos)
      << made.body;
  EXPECT_NE(made.body.find(R"("created_by":"p-editor-t"})"), std::string::npos);
  const auto id = created_id(made);
  EXPECT_TRUE(log.wait_for("version " + id + " créée : w1/o1 (milestone)"));

  // The host token carries no profile by itself, so contributors is empty and created_by null.
  auto host_made = call(verb::post, "versions/o1", "host-token", R"({"kind":"restore","label":null})");
  EXPECT_NE(host_made.body.find(R"("label":null,"title":"Titre","contributors":[])"), std::string::npos);
  EXPECT_NE(host_made.body.find(R"("created_by":null})"), std::string::npos);

  auto list = call(verb::get, "versions/o1", "viewer-t");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.headers["content-type"], "application/json");
  EXPECT_NE(list.body.find(id), std::string::npos);

  auto read = call(verb::get, "version/" + id, "viewer-t");
  EXPECT_EQ(read.status, 200);
  // The reply gives the content as decimal byte values, 'a' as 97. A comma follows each value, and
  // the last comma then becomes the closing bracket. unsigned char keeps bytes from 128 up from
  // printing as negative numbers.
  std::string data = "[";
  for (unsigned char c : kState) data += std::to_string(c) + ",";
  data.back() = ']';
  EXPECT_NE(read.body.find("\"data\":" + data), std::string::npos) << read.body;

  EXPECT_EQ(call(verb::get, "version/none", "viewer-t").status, 404);
  // Deleting takes an admin, though an editor could make the version. Both refusals are met while
  // the version still exists.
  EXPECT_EQ(call(verb::delete_, "version/" + id, "editor-t").status, 403);
  EXPECT_EQ(call(verb::delete_, "version/" + id, "viewer-t").status, 403);
  EXPECT_EQ(call(verb::delete_, "version/" + id, "admin-t").status, 204);
  EXPECT_TRUE(log.wait_for("version " + id + " supprimée (w1)"));
  EXPECT_EQ(call(verb::delete_, "version/" + id, "admin-t").status, 404);

  auto ghost = call(verb::post, "versions/ghost", "editor-t", R"({"kind":"milestone"})");
  EXPECT_EQ(ghost.status, 422);
  EXPECT_EQ(ghost.body, "");
  EXPECT_TRUE(log.wait_for("création de version sur ghost échouée : "));
  EXPECT_TRUE(log.wait_for("cible non versionnable ou inconnue : ghost"));
  EXPECT_EQ(call(verb::post, "versions/o2", "editor-t", R"({"kind":"milestone"})").status, 422);
  EXPECT_TRUE(log.wait_for("aucun contenu à versionner pour o2"));
  // The host names its profile through uid.
  auto named = request(server_->port(), verb::post, "/workspace/w1/versions/o1?uid=p-host",
                       {{"authorization", "Bearer host-token"}, {"content-type", "application/json"}},
                       R"(["milestone",null,null])");
  // The body here was an array, its kind first: it is read by position, as the object form is by
  // name.
  EXPECT_NE(named.body.find(R"("contributors":["p-host"])"), std::string::npos) << named.body;
}

// A version its maker's copy sends again is made under its id as sent,
// its author the sender; sent once more it is answered, not made twice;
// once deleted, or sent by a reader, or for an unknown target, it is not
// made: each with its status.
TEST_F(VersionRoutes, AVersionSentAgainIsMadeOnceUnderItsId) {
  CaughtLog log;
  const std::string again =
      R"({"kind":"milestone","label":"Relu","created_by":null,"again":{"id":"v-1","title":"Avant","contributors":)"
      R"(["p-x"],"created_at":1234,"data":[1,2,3],"properties_snapshot":"{}"}})";
  // The values sent win over the target's own: title Avant, not the page's Titre, and created_at
  // 1234. The null created_by becomes the sender's profile. The data and the properties snapshot
  // are left out of this reply.
  const std::string meta = R"({"id":"v-1","target_id":"o1","kind":"milestone","label":"Relu","title":"Avant",)"
                           R"("contributors":["p-x"],"created_at":1234,"created_by":"p-editor-t"})";
  EXPECT_EQ(call(verb::post, "versions/o1", "viewer-t", again).status, 403);
  for (int sent = 0; sent < 2; ++sent) {
    auto made = call(verb::post, "versions/o1", "editor-t", again);
    EXPECT_EQ(made.status, 200) << sent;
    EXPECT_EQ(made.body, meta) << sent;
  }
  auto read = call(verb::get, "version/v-1", "viewer-t");
  EXPECT_NE(read.body.find(R"("data":[1,2,3],"properties_snapshot":"{}")"), std::string::npos) << read.body;
  EXPECT_NE(call(verb::get, "versions/o1", "viewer-t").body.find("v-1"), std::string::npos);

  auto ghost = call(verb::post, "versions/ghost", "editor-t", again);
  EXPECT_EQ(ghost.status, 200);  // its id is held: the version held is the answer
  std::string other = again;
  other.replace(other.find("v-1"), 3, "v-2");
  // v-2 is not held, so here the target is checked, and refused.
  EXPECT_EQ(call(verb::post, "versions/ghost", "editor-t", other).status, 422);
  EXPECT_TRUE(log.wait_for("version renvoyée sur ghost refusée : cible non versionnable ou inconnue : ghost"));

  EXPECT_EQ(call(verb::delete_, "version/v-1", "admin-t").status, 204);
  EXPECT_EQ(call(verb::post, "versions/o1", "editor-t", again).status, 410);
  // A deletion of a version the server lacks is kept all the same.
  EXPECT_EQ(call(verb::delete_, "version/v-2", "admin-t").status, 404);
  // v-2 was never made, yet its deletion was recorded, so sending it to the valid target o1 gives
  // 410 rather than 200.
  EXPECT_EQ(call(verb::post, "versions/o1", "editor-t", other).status, 410);
  EXPECT_EQ(call(verb::get, "versions/o1", "viewer-t").body, "[]");
}

// A database that fails answers each route with the server's own failure,
// never with a refusal: a copy would forget for good a version sent again
// that was refused.
TEST_F(VersionRoutes, AFailingDatabaseIsTheServersFailure) {
  ASSERT_EQ(call(verb::post, "versions/o1", "editor-t", R"({"kind":"milestone"})").status, 200);
  {
    // A second connection to the server's database file renames the table under it; the block
    // closes it before the requests.
    auto conn = open_workspace_db(dir_.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::run(*conn, "ALTER TABLE versions RENAME TO versions_away"));
  }
  const std::string again = R"({"kind":"milestone","label":null,"created_by":null,"again":{"id":"v-1","title":"T",)"
                            R"("contributors":[],"created_at":1,"data":[1],"properties_snapshot":null}})";
  // v-1 was never made: with the table in place, its read and its deletion would give 404. The
  // admin token passes the role checks, so no 403 can hide the 500.
  const struct {
    verb method;
    const char* path;
    std::string body;
  } cases[] = {
      {verb::get, "versions/o1", ""},
      {verb::get, "version/v-1", ""},
      {verb::delete_, "version/v-1", ""},
      {verb::post, "versions/o1", again},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call(c.method, c.path, "admin-t", c.body).status, 500);
  }
}

}  // namespace
}  // namespace ombrel::server
