// A served workspace for the route tests: the server with every built route
// on 127.0.0.1, one workspace created through the creation route, and
// tokens of each role obtained through invitations. The tests that include
// it include core/testing/temp_dir.hpp first (only tests may see it).
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/db/rows.hpp"
#include "core/workspace_db.hpp"
#include "server/routes/routes.hpp"
#include "server/test_client.hpp"

namespace ombrel::server::testing {

using http::verb;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline const std::string kHostToken = "host-token-for-the-route-tests";
inline const std::string kOwnerToken(64, 'a');

inline std::string owner_body(const std::string& token = kOwnerToken) {
  return R"({"owner":{"id":"p-owner","username":"anne","display_name":"Anne","email":"a@x","color":"#111"},"token":")" +
         token + R"("})";
}

inline Fields bearer(const std::string& token, Fields more = {}) {
  more.emplace_back("authorization", "Bearer " + token);
  return more;
}
inline Fields json_bearer(const std::string& token) {
  return bearer(token, {{"content-type", "application/json"}});
}

// The text of a JSON string member, found by a plain search.
inline std::string json_text(const std::string& body, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(body, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return {};
  return m[1];
}

class ServedRoutes : public ::testing::Test {
 protected:
  virtual void configure(ServerConfig&) {}

  void SetUp() override {
    ServerConfig c;
    c.data_dir = dir_.path();
    c.host_token = kHostToken;
    configure(c);
    server_.emplace(c, FixedAddress{"127.0.0.1:0"}, ServerHooks{route_handlers(), {}, {}, {}, {}, {}});
    ASSERT_EQ(call(verb::post, "/workspace/w1/create", json_bearer(kHostToken), owner_body()).status, 201);
  }

  std::uint16_t port() const { return server_->port(); }
  const ServerState& state() const { return server_->state(); }

  Reply call(verb method, const std::string& target, Fields fields = {}, std::string body = {}) {
    return request(port(), method, target, std::move(fields), std::move(body));
  }

  // A personal token of `role` from a fresh invitation.
  std::string token_of_role(const std::string& role, const std::string& profile) {
    auto made = call(verb::post, "/workspace/w1/invitations", json_bearer(kOwnerToken),
                     R"({"label":"l","role":")" + role + R"("})");
    EXPECT_EQ(made.status, 201) << made.body;
    auto joined = call(verb::post, "/workspace/w1/join?pv=12", {{"content-type", "application/json"}},
                       R"({"secret":")" + json_text(made.body, "secret") + R"(","profile_id":")" + profile +
                           R"(","display_name":"G"})");
    EXPECT_EQ(joined.status, 200) << joined.body;
    return json_text(joined.body, "token");
  }

  // The workspace database refuses any tag named "boom", so that a batch
  // holding one fails part way through.
  void refuse_tags_named_boom() {
    auto conn = open_db();
    ASSERT_TRUE(db::run(conn,
                        "CREATE TRIGGER refuse_boom BEFORE INSERT ON tags WHEN NEW.name = 'boom' "
                        "BEGIN SELECT RAISE(ABORT, 'panne provoquée'); END",
                        {}));
  }
  // Personal editor tokens of profiles p-0 … p-(count - 1).
  std::vector<std::string> editor_tokens(int count) {
    std::vector<std::string> tokens;
    for (int g = 0; g < count; ++g) tokens.push_back(token_of_role("editor", "p-" + std::to_string(g)));
    return tokens;
  }

  // A second connection on the workspace file, for what the routes left.
  db::Connection open_db(const std::string& id = "w1") {
    auto conn = db::Connection::open(dir_.path() / (id + ".db"));
    EXPECT_TRUE(conn);
    return std::move(*conn);
  }
  std::string text_of(const std::string& sql, const std::string& id = "w1") {
    auto conn = open_db(id);
    auto row = db::read_one_row(conn, "SELECT CAST((" + sql + ") AS TEXT)", {}, db::column_text);
    return row ? *row : "<none>";
  }

  ombrel::testing::TempDir dir_;
  std::optional<RunningServer> server_;
};

}  // namespace ombrel::server::testing
