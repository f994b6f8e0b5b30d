#include "app/remote/version_resend.hpp"

#include <malloc.h>

#include <atomic>
#include <gtest/gtest.h>

#include "app/testing/fake_workspace_server.hpp"
#include "core/db/rows.hpp"
#include "core/sync/body_limits.hpp"
#include "core/sync/kept_versions.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

class VersionResend : public testing::MigratedWorkspace {
 protected:
  Version version(const std::string& id, const std::string& target) {
    return Version{id, target, "milestone", "Relu", "Notes", {"p-1"}, 42, "p-1", {1, 2}, "{}"};
  }
  // Runs the step against `server`, its log lines in `logged`;
  // `before_step` is told the number of each database step before it runs.
  void resend(const FakeWorkspaceServer& server) {
    logged.clear();
    int steps = 0;
    run_here([&](const Resume& resume, std::function<void()> finished) {
      start_version_resend(VersionResendInput{server.base_url(), "ws-1", "tok", "p-1"},
                           [this, &steps](const DbStep& step) {
                             if (before_step) before_step(steps);
                             ++steps;
                             return step(conn());
                           },
                           [this](LogStream, const std::string& line) { logged += line; },
                           HttpClient::build({}).value(), resume, std::move(finished));
    });
  }
  std::string logged;
  std::function<void(int)> before_step;
  std::string state() {
    return rows("SELECT id || ' ' || owed FROM kept_versions UNION ALL "
                "SELECT version_id || ' ' || owed FROM deleted_versions UNION ALL "
                "SELECT version_id || ' to read back' FROM unread_versions ORDER BY 1");
  }
  std::string rows(const std::string& sql) {
    auto lines = db::read_all_rows(conn(), sql, {}, db::column_text);
    EXPECT_TRUE(lines) << lines.error().display();
    std::string out;
    for (const auto& line : lines.value_or(std::vector<std::string>{})) out += line + "\n";
    return out;
  }
};

// The server's answer to a version sent again: held or made under its id,
// it stays kept and is no longer owed; refused for good (deleted, target
// gone, too large) or made under another id by a server that ignores the
// key, it is forgotten, the log telling why; anything else, the path's
// answer included, leaves it owed for the next round.
TEST_F(VersionResend, EachAnswerToAVersionSentAgainSettlesForgetsOrLeavesItOwed) {
  const struct {
    const char* name;
    ScriptedReply answer;
    std::string state;  // of the version sent, "v2"
    std::string why;    // logged, when it is forgotten
  } cases[] = {
      {"made under its id", ScriptedReply::from_server(200, R"({"id":"v2","target_id":"o","kind":"milestone",)"
                                                              R"("label":"Relu","title":"Notes","contributors":[],)"
                                                              R"("created_at":42,"created_by":"p-1"})"),
       "v2 0\n", ""},
      {"made under another id", ScriptedReply::from_server(200, R"({"id":"new","target_id":"o","kind":"milestone",)"
                                                                  R"("label":"Relu","title":"Notes","contributors":[],)"
                                                                  R"("created_at":42,"created_by":"p-1"})"),
       "", "le serveur en a fait une autre, elle n'est plus gardée"},
      {"an unreadable success", ScriptedReply::from_server(200, "{}"), "v2 1\n", ""},
      {"deleted there", ScriptedReply::from_server(410), "", "supprimée sur le serveur"},
      {"its target gone", ScriptedReply::from_server(422), "", "422 Unprocessable Entity"},
      {"too large", ScriptedReply::from_server(413), "", "413 Payload Too Large"},
      {"the server failing", ScriptedReply::from_server(500), "v2 1\n", ""},
      {"a reader's refusal", ScriptedReply::from_server(403), "v2 1\n", ""},
      {"a gateway's 410", ScriptedReply::of(410), "v2 1\n", ""},
      {"no answer", ScriptedReply::in_mode(ScriptedReply::Mode::Hangup), "v2 1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM kept_versions"));
    ASSERT_TRUE(keep_version(conn(), version("v1", "o")));
    ASSERT_TRUE(keep_version(conn(), version("v2", "o")));
    ASSERT_TRUE(owe_kept_versions(conn()));
    FakeWorkspaceServer server;
    server.set_handler([&](const RecordedRequest& request) {
      if (request.method == "GET")
        return ScriptedReply::from_server(200, R"([{"id":"v1","target_id":"o","kind":"milestone","label":"Relu",)"
                                               R"("title":"Notes","contributors":[],"created_at":42,"created_by":"p-1"}])");
      return c.answer;
    });
    resend(server);
    EXPECT_EQ(state(), "v1 0\n" + c.state);
    if (c.why.empty())
      EXPECT_EQ(logged, "");
    else
      EXPECT_NE(logged.find("version renvoyée v2 (ws-1) : " + c.why), std::string::npos) << logged;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET /workspace/ws-1/versions/o");
    EXPECT_EQ(seen[1].method + " " + seen[1].target, "POST /workspace/ws-1/versions/o?uid=p-1");
    EXPECT_EQ(seen[1].body, version_again_body(version("v2", "o")));
    EXPECT_EQ(seen[1].header("authorization"), "Bearer tok");
  }
}

// Deletions go first, each settled once the server took it or lacked the
// version; one target is listed once for its versions; a listing that
// fails sends none of its versions; nothing owed sends nothing.
TEST_F(VersionResend, DeletionsGoFirstAndEachTargetIsListedOnce) {
  ASSERT_TRUE(note_version_deleted(conn(), "d1"));
  ASSERT_TRUE(note_version_deleted(conn(), "d2"));
  ASSERT_TRUE(note_version_deleted(conn(), "d3"));
  ASSERT_TRUE(keep_version(conn(), version("a1", "a")));
  ASSERT_TRUE(keep_version(conn(), version("a2", "a")));
  ASSERT_TRUE(keep_version(conn(), version("b1", "b")));
  {
    FakeWorkspaceServer server;
    resend(server);
    EXPECT_TRUE(server.requests().empty());
  }
  ASSERT_TRUE(owe_kept_versions(conn()));
  FakeWorkspaceServer server;
  server.set_handler([](const RecordedRequest& request) {
    if (request.target == "/workspace/ws-1/version/d1") return ScriptedReply::from_server(204);
    if (request.target == "/workspace/ws-1/version/d2") return ScriptedReply::from_server(404);
    if (request.target == "/workspace/ws-1/version/d3") return ScriptedReply::from_server(500);
    if (request.target == "/workspace/ws-1/versions/a") return ScriptedReply::from_server(200, "[]");
    if (request.target == "/workspace/ws-1/versions/b") return ScriptedReply::from_server(503);
    const std::string id = request.body.find(R"("id":"a1")") != std::string::npos ? "a1" : "a2";
    return ScriptedReply::from_server(200, R"({"id":")" + id + R"(","target_id":"a","kind":"milestone",)"
                                               R"("label":"Relu","title":"Notes","contributors":[],)"
                                               R"("created_at":42,"created_by":"p-1"})");
  });
  resend(server);
  EXPECT_EQ(state(), "a1 0\na2 0\nb1 1\nd1 0\nd2 0\nd3 1\n");
  std::vector<std::string> seen;
  for (const auto& request : server.requests()) seen.push_back(request.method + " " + request.target);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "DELETE /workspace/ws-1/version/d1", "DELETE /workspace/ws-1/version/d2",
                      "DELETE /workspace/ws-1/version/d3", "GET /workspace/ws-1/versions/a",
                      "POST /workspace/ws-1/versions/a?uid=p-1", "POST /workspace/ws-1/versions/a?uid=p-1",
                      "GET /workspace/ws-1/versions/b"}));
}

// A version made whose reading back failed is read back first: whole, it
// is kept as the server answered it; gone from the server (deleted since,
// or lost to a put-back) or too large to be sent again, it is forgotten;
// anything else, a gateway's 404 included, leaves it to read back.
TEST_F(VersionResend, AVersionToReadBackIsKeptForgottenOrLeftToReadBack) {
  Version large = version("u1", "o");
  large.data.assign(kRequestBodyLimit / 2, 255);
  const struct {
    const char* name;
    ScriptedReply answer;
    std::string state;
    std::string why;  // logged, when it is forgotten
  } cases[] = {
      {"read whole", ScriptedReply::from_server(200, json::to_text(version("u1", "o"))), "u1 0\n", ""},
      {"gone from the server", ScriptedReply::from_server(404), "", "le serveur ne l'a plus, elle n'est pas gardée"},
      {"too large", ScriptedReply::from_server(200, json::to_text(large)), "", "contenu trop grand pour être renvoyé"},
      {"an unreadable reply", ScriptedReply::from_server(200, "{}"), "u1 to read back\n", ""},
      {"the server failing", ScriptedReply::from_server(500), "u1 to read back\n", ""},
      {"a gateway's 404", ScriptedReply::of(404), "u1 to read back\n", ""},
      {"no answer", ScriptedReply::in_mode(ScriptedReply::Mode::Hangup), "u1 to read back\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM kept_versions"));
    ASSERT_TRUE(note_unread_version(conn(), "u1"));
    FakeWorkspaceServer server;
    server.set_handler([&](const RecordedRequest&) { return c.answer; });
    resend(server);
    EXPECT_EQ(state(), c.state);
    if (c.why.empty())
      EXPECT_EQ(logged, "");
    else
      EXPECT_NE(logged.find("version à relire u1 (ws-1) : " + c.why), std::string::npos) << logged;
    if (c.state == "u1 0\n") {
      EXPECT_EQ(kept_version(conn(), "u1").value(), version("u1", "o"));
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET /workspace/ws-1/version/u1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  }
  // An id no path can carry is never read.
  ASSERT_TRUE(db::run(conn(), "DELETE FROM unread_versions"));
  ASSERT_TRUE(note_unread_version(conn(), ".."));
  FakeWorkspaceServer server;
  resend(server);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(state(), "");
}

// Kept rows that cannot be read end the step at once, logged: nothing is
// sent, whichever of the reads fails.
TEST_F(VersionResend, UnreadableKeptRowsSendNothing) {
  ASSERT_TRUE(note_unread_version(conn(), "u1"));
  ASSERT_TRUE(note_version_deleted(conn(), "d1"));
  ASSERT_TRUE(keep_version(conn(), version("v1", "o")));
  ASSERT_TRUE(owe_kept_versions(conn()));
  for (const std::string table : {"unread_versions", "deleted_versions", "kept_versions"}) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(db::run(conn(), "ALTER TABLE " + table + " RENAME TO away"));
    FakeWorkspaceServer server;
    resend(server);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_NE(logged.find("versions gardées de ws-1 (ws-1) : "), std::string::npos) << logged;
    ASSERT_TRUE(db::run(conn(), "ALTER TABLE away RENAME TO " + table));
  }
}

// A kept version whose row cannot be read as it is sent is skipped and
// logged, and stays owed for the next round.
TEST_F(VersionResend, AKeptVersionUnreadableAsItIsSentStaysOwed) {
  ASSERT_TRUE(keep_version(conn(), version("v1", "o")));
  ASSERT_TRUE(owe_kept_versions(conn()));
  FakeWorkspaceServer server;
  server.set_handler([](const RecordedRequest&) { return ScriptedReply::from_server(200, "[]"); });
  // The first step reads what is owed; the second, the version's row.
  before_step = [this](int step) {
    if (step == 1) {
      ASSERT_TRUE(db::run(conn(), "ALTER TABLE kept_versions RENAME TO away"));
    }
  };
  resend(server);
  ASSERT_TRUE(db::run(conn(), "ALTER TABLE away RENAME TO kept_versions"));
  EXPECT_EQ(state(), "v1 1\n");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_NE(logged.find("version gardée v1 (ws-1) : "), std::string::npos) << logged;
}

// The heap the process holds, in every arena and in mapped blocks.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A copy that named many versions reads each content as it sends it: the
// first sending finds far less than all of them in memory.
TEST_F(VersionResend, OwedVersionsAreReadOneAtATime) {
  constexpr std::size_t kVersions = 64;
  constexpr std::size_t kContent = 256 * 1024;
  for (std::size_t i = 0; i < kVersions; ++i) {
    Version v = version("v" + std::to_string(i), "o");
    v.data.assign(kContent, 0);
    ASSERT_TRUE(keep_version(conn(), v));
  }
  ASSERT_TRUE(owe_kept_versions(conn()));
  const std::size_t before = heap_in_use();
  std::atomic<std::size_t> at_first_sending{0};
  FakeWorkspaceServer server;
  server.set_handler([&](const RecordedRequest& request) {
    if (request.method == "GET") return ScriptedReply::from_server(200, "[]");
    std::size_t unset = 0;
    at_first_sending.compare_exchange_strong(unset, heap_in_use());
    return ScriptedReply::from_server(500);
  });
  resend(server);
  EXPECT_EQ(server.requests().size(), kVersions + 1);
  const std::size_t grown = at_first_sending.load() > before ? at_first_sending.load() - before : 0;
  EXPECT_LT(grown, kVersions * kContent / 2);
}

}  // namespace
}  // namespace ombrel::app::remote
