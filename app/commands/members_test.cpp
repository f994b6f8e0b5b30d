// Member commands through the dispatcher, on a local and on a remote
// workspace, with the local profile read from a real app.db.
#include "app/commands/members.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"
#include "core/appdb/app_db.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// One row of the table: the two texts given to the derivation and the username they must produce.
struct DeriveCase {
  std::string preferred;
  std::string fallback;
  std::string expected;
};

TEST(DeriveMemberUsername, Table) {
  // The 40-letter row keeps the alphabet plus "abcdef", 26 + 6 = 32. "ΣΑΣ" lower-cases to three
  // Greek letters, maps to "___" and ends as "user". The emoji literal is split in two because a
  // 'b' right after \x80 would be read as another hex digit of the escape.
  const std::vector<DeriveCase> cases = {
      {"Jean Dupont", "", "jean_dupont"},
      {"JEAN DUPONT", "x", "jean_dupont"},
      {"Élodie", "", "lodie"},
      {"  \u00a0Élodie\u2003", "", "lodie"},
      {"日本語", "", "user"},
      {"", "", "user"},
      {" \t ", " ", "user"},
      {"___", "", "user"},
      {"", "Marie-Anne", "marie-anne"},
      {"   ", "Marie-Anne", "marie-anne"},
      {"-a-", "", "-a-"},
      {"__a b__", "", "a_b"},
      {"a  b", "", "a__b"},  // runs are not merged
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmn", "", "abcdefghijklmnopqrstuvwxyzabcdef"},
      {"abcdefghijklmnopqrstuvwxyzabcde fgh", "", "abcdefghijklmnopqrstuvwxyzabcde_"},
      {"İx", "", "i_x"},  // full mapping: i and a combining dot
      {"ΣΑΣ", "", "user"},
      {"Zoë2", "", "zo_2"},
      {"a\xF0\x9F\x98\x80"
       "b",
       "", "a_b"},  // one character, one '_'
  };
  for (const auto& c : cases) {
    // Adds both inputs to a failure message, since the expectation line is the same for each row.
    SCOPED_TRACE(c.preferred + " | " + c.fallback);
    EXPECT_EQ(derive_member_username(c.preferred, c.fallback), c.expected);
  }
}

// Holds one session and the local profile's id. `s` is null until a test calls `open`, so that
// call has to come before the helpers.
class MemberCommands : public ::testing::Test {
 protected:
  std::unique_ptr<ModelSession> s;
  std::string profile_id;

  // Builds a fresh session on each call, so a test can call it in a loop and start from new
  // databases. A failed ASSERT leaves this function but does not stop the calling test by itself.
  void open(bool remote) {
    s = std::make_unique<ModelSession>(remote);
    auto conn = open_app_db(s->fx.dir.path() / "appdata");
    ASSERT_TRUE(conn) << conn.error().display();
    // Creates the profile ahead of the commands, which then find the same one, so its id can be
    // used in expected answers. It has to run before the connection is moved into the `AppDb`.
    auto profile = get_or_create_user_profile(*conn);
    ASSERT_TRUE(profile);
    profile_id = profile->id;
    s->fx.app.states.manage(std::make_shared<AppDb>(std::move(*conn)));
    // Emptied last, so the queue assertions see just what the commands under test add.
    s->clear_queue();
  }
  // The arguments are pasted into the JSON without escaping, so they must not contain quotes or
  // backslashes.
  std::string get_members(std::string_view username = "Jean Dupont", std::string_view name = "Jean Dupont") {
    return s->ok("get_members", R"({"workspaceId":"w-1","username":")" + std::string(username) +
                                    R"(","displayName":")" + std::string(name) + R"(","email":"j@x.fr"})");
  }
  // Serializes a real `Member`, so the expectations check the values and the list around them
  // rather than the key names of a member.
  std::string member_json(std::string_view username, std::string_view name, std::string_view email,
                          std::string_view role, std::optional<std::string> profile) {
    return json::to_text(Member{std::string(username), std::string(name), std::string(email),
                                std::string(role), std::move(profile)});
  }
};

TEST_F(MemberCommands, GetMembersMakesTheLocalUserOwnerOfALocalWorkspace) {
  open(false);
  const std::string expected = R"({"owner":"jean_dupont","members":[)" +
                               member_json("jean_dupont", "Jean Dupont", "j@x.fr", "owner", profile_id) +
                               "]}";
  // The same answer is expected twice: the second call finds the owner row and adds no other,
  // which the row count of 1 confirms.
  EXPECT_EQ(get_members(), expected);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM members WHERE color = '#4a90d9'"), 1);
  EXPECT_EQ(get_members(), expected);
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM members"), 1);
  EXPECT_TRUE(s->queued().empty());
}

TEST_F(MemberCommands, GetMembersOnARemoteWorkspaceAnnouncesTheUserOnce) {
  open(true);
  // The owner is an empty string because no row has the role owner; joining a remote workspace
  // creates a plain member.
  const std::string expected =
      R"({"owner":"","members":[)" + member_json("marie", "marie", "j@x.fr", "member", profile_id) + "]}";
  // A blank display name stores the derived username as the name.
  EXPECT_EQ(get_members("Marie", "  "), expected);
  EXPECT_EQ(s->queued_kinds(), std::vector<std::string>{"upsert_member"});
  // The row exists and its profile link is unchanged, so the queue still holds the single op of
  // the first call.
  EXPECT_EQ(get_members("Marie", "  "), expected);
  EXPECT_EQ(s->queued_kinds(), std::vector<std::string>{"upsert_member"});
  // Another profile id on this machine: written and announced again.
  ASSERT_TRUE(db::run(s->conn(), "UPDATE members SET profile_id = 'older'"));
  get_members("Marie", "  ");
  EXPECT_EQ(s->queued_kinds(), (std::vector<std::string>{"upsert_member", "upsert_member"}));
}

TEST_F(MemberCommands, AddRemoveAndReRole) {
  open(true);
  auto added = s->ok("add_member",
                     R"({"workspaceId":"w-1","username":"Jean Dupont","displayName":"Jean","email":""})");
  EXPECT_EQ(added, R"({"owner":"","members":[)" +
                       member_json("jean_dupont", "Jean", "", "member", std::nullopt) + "]}");
  // Typed differently from the first call but derived to the same jean_dupont, so it is refused
  // and queues nothing.
  auto again =
      s->call("add_member", R"({"workspaceId":"w-1","username":"JEAN DUPONT","displayName":"J","email":""})");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, json::to_text(std::string("Le membre « jean_dupont » existe déjà.")));
  // Username and display name are both blank, so the derivation falls back to "user", and the row
  // gets the default colour.
  s->ok("add_member", R"({"workspaceId":"w-1","username":"  ","displayName":"","email":"u@x"})");
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM members WHERE username = 'user' AND color = '#8a8a8a'"), 1);

  // The row keeps "member" although "admin" was asked for; the queued payload is where "admin"
  // shows.
  s->ok("update_member_role", R"({"workspaceId":"w-1","username":"jean_dupont","role":"admin"})");
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM members WHERE username = 'jean_dupont' AND role = 'member'"), 1);
  // The highest id is the newest op, here the role change just made.
  auto op = db::read_one_row(s->conn(), "SELECT payload FROM sync_queue ORDER BY id DESC LIMIT 1", {},
                             db::column_text);
  ASSERT_TRUE(op);
  EXPECT_EQ(*op, R"({"kind":"set_member_role","username":"jean_dupont","role":"admin"})");

  // Unlike "admin", "owner" is stored in the row, so the answer now names this user as the owner.
  auto owner = s->ok("update_member_role", R"({"workspaceId":"w-1","username":"user","role":"owner"})");
  EXPECT_TRUE(owner.starts_with(R"({"owner":"user",)")) << owner;
  auto refused = s->call("remove_member", R"({"workspaceId":"w-1","username":"user"})");
  EXPECT_EQ(refused.body, json::to_text(std::string("Impossible de retirer l'owner du workspace.")));
  // Taken after the refused removal, so the one extra op below comes from removing an unknown
  // username.
  const auto before = s->queued().size();
  auto unknown = s->ok("remove_member", R"({"workspaceId":"w-1","username":"personne"})");
  EXPECT_EQ(s->queued().size(), before + 1);
  EXPECT_EQ(s->queued_kinds().back(), "remove_member");
  s->ok("remove_member", R"({"workspaceId":"w-1","username":"jean_dupont"})");
  // The row left is "user", the owner that could not be removed.
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM members"), 1);
  // Two additions, two role changes and two removals make six ops; the two refused calls left
  // none.
  EXPECT_EQ(s->queued_kinds(),
            (std::vector<std::string>{"upsert_member", "upsert_member", "set_member_role", "set_member_role",
                                      "remove_member", "remove_member"}));
}

// The server takes from an admin no role change that gives the role owner
// or changes an owner's: an admin's copy refuses those, nothing written or
// queued, and lets the others through; an owner's copy, a copy whose role
// is not known yet and a local workspace let them all through.
TEST_F(MemberCommands, AnAdminsCopyRefusesWhatNamesTheOwnersRole) {
  // `names_owner` marks the changes an admin's copy must refuse, either because they ask for owner
  // or because the member holds it now.
  struct Change {
    std::string username, role;
    bool names_owner;
  };
  // ana starts as owner and bob as member. Thus ana to admin is marked although the new role is
  // not owner, while bob to admin is not.
  const std::vector<Change> changes = {
      {"bob", "owner", true}, {"ana", "member", true}, {"ana", "admin", true}, {"bob", "admin", false},
      {"bob", "member", false}};
  struct Copy {
    bool remote;
    std::optional<std::string> role;
  };
  // Four copies times five changes give 20 runs, of which three are refused: the marked changes on
  // the remote admin copy. The local copy also stores "admin", which shows that the role alone
  // does not trigger the refusal.
  for (const Copy& copy : {Copy{true, "admin"}, Copy{true, "owner"}, Copy{true, std::nullopt}, Copy{false, "admin"}}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(copy.remote ? "remote " : "local ") + copy.role.value_or("no role") + ", " +
                   change.username + " → " + change.role);
      // Reopened for each pair, as an accepted change would otherwise alter the roles and the
      // queue the next one starts from.
      open(copy.remote);
      ASSERT_TRUE(upsert_member_row(s->conn(), "ana", "Ana", "", "owner", std::nullopt));
      ASSERT_TRUE(upsert_member_row(s->conn(), "bob", "Bob", "", "member", std::nullopt));
      ASSERT_TRUE(write_copy_role(s->conn(), copy.role));
      // Counts 2 while both members still hold their seeded roles, and less once either has
      // changed.
      const std::string roles = "SELECT COUNT(*) FROM members WHERE (username = 'ana' AND role = 'owner') OR "
                                "(username = 'bob' AND role = 'member')";
      const auto answer = s->call("update_member_role", R"({"workspaceId":"w-1","username":")" + change.username +
                                                            R"(","role":")" + change.role + R"("})");
      if (copy.remote && copy.role == std::optional<std::string>("admin") && change.names_owner) {
        EXPECT_EQ(answer.body, json::to_text(std::string(kMembersOwnerRoleNotForThisRole)));
        EXPECT_EQ(s->count(roles), 2);
        EXPECT_TRUE(s->queued().empty());
      } else {
        EXPECT_EQ(answer.status, 200) << answer.body;
        // On a local workspace the change is accepted but leaves the queue empty.
        EXPECT_EQ(s->queued_kinds(), copy.remote ? std::vector<std::string>{"set_member_role"}
                                                 : std::vector<std::string>{});
      }
    }
  }
}

TEST_F(MemberCommands, AnotherWorkspaceOrNoneIsRefusedBeforeAnyChange) {
  open(true);
  // "W-1" differs from the open "w-1" in case alone, so the last call shows that ids are compared
  // exactly.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"get_members", R"({"workspaceId":"w-2","username":"a","displayName":"a","email":""})"},
      {"add_member", R"({"workspaceId":"w-2","username":"a","displayName":"a","email":""})"},
      {"remove_member", R"({"workspaceId":"w-2","username":"a"})"},
      {"update_member_role", R"({"workspaceId":"W-1","username":"a","role":"owner"})"},
  };
  for (const auto& [command, args] : calls) {
    auto answer = s->call(command, args);
    EXPECT_EQ(answer.status, 400);
    const std::string id = command == "update_member_role" ? "W-1" : "w-2";
    EXPECT_EQ(answer.body, json::to_text("Le workspace " + id + " n'est pas le workspace ouvert"));
  }
  EXPECT_EQ(s->count("SELECT COUNT(*) FROM members"), 0);
  EXPECT_TRUE(s->queued().empty());
  // The same calls still name the wrong workspace, yet the answer changes, because the check for
  // an open workspace comes before the id comparison.
  s->session()->open.reset();
  for (const auto& [command, args] : calls) {
    auto answer = s->call(command, args);
    EXPECT_EQ(answer.body, json::to_text(std::string(kMembersNoWorkspaceOpen)));
  }
}

}  // namespace
}  // namespace ombrel::app
