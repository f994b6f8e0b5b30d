#include "server/revocations.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/access/auth.hpp"
#include "core/db/rows.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::server {
namespace {

class KeptRoles : public ombrel::testing::MigratedWorkspace {
 protected:
  std::string make_access(MemberRole role) {
    const std::string profile = "profil-" + std::to_string(++made_);
    EXPECT_TRUE(insert_access_token(conn(), profile, "Membre", role, std::nullopt, std::nullopt, 1));
    auto id = db::read_one_row(conn(), "SELECT id FROM access_tokens WHERE profile_id = ?1", {profile},
                               db::column_text);
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or("");
  }
  std::string role_of(const std::string& id) {
    auto role = access_token_role(conn(), id);
    EXPECT_TRUE(role && *role);
    return std::string(member_role_name(role->value_or(MemberRole::Viewer)));
  }
  int made_ = 0;
};

// Each access's last recorded role lowers one that holds more rights; a
// raise, the owner, a cut-short line and an unknown role change nothing.
TEST_F(KeptRoles, ThePutBackLowersToTheLastRoleOnlyWhereItGivesFewerRights) {
  struct Case {
    MemberRole held;
    std::vector<std::string> recorded;
    std::string after;
  };
  const std::vector<Case> cases{
      {MemberRole::Editor, {"viewer"}, "viewer"},
      {MemberRole::Admin, {"viewer", "editor"}, "editor"},
      {MemberRole::Editor, {"viewer", "admin"}, "editor"},  // raised since: the backup's role holds
      {MemberRole::Viewer, {"editor"}, "viewer"},
      {MemberRole::Owner, {"viewer"}, "owner"},
      {MemberRole::Editor, {"owner"}, "editor"},
      {MemberRole::Editor, {"lecteur"}, "editor"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    ids.push_back(make_access(c.held));
    for (const auto& role : c.recorded) ASSERT_TRUE(record_role_change(dir_.path(), "ws", ids.back(), role));
  }
  {
    std::ofstream cut(dir_ / "ws.revocations", std::ios::app);
    cut << "role " << ids[0];  // cut short by a crash: no role
  }
  auto restored = revoke_again_what_was_revoked(conn(), dir_.path(), "ws", 10);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(restored->roles, 2);
  EXPECT_EQ(restored->revoked, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(role_of(ids[i]), cases[i].after) << i;
  // One more lowering, written after the line cut short (not swallowed by
  // it), moves the revision alone, so that the member's next pull is not
  // answered "unchanged"; nothing to lower leaves it.
  ASSERT_TRUE(record_role_change(dir_.path(), "ws", ids[1], "viewer"));
  const auto before = read_metadata_revision(conn());
  auto one = revoke_again_what_was_revoked(conn(), dir_.path(), "ws", 11);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->roles, 1);
  EXPECT_EQ(read_metadata_revision(conn()).value(), before.value() + 1);
  auto again = revoke_again_what_was_revoked(conn(), dir_.path(), "ws", 12);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->roles, 0);
  EXPECT_EQ(read_metadata_revision(conn()).value(), before.value() + 1);
}

// Each listed access or invitation alive in the database is revoked again
// at the opening; the owner's access, one revoked already, an unknown id and
// a line cut short by a crash are left as they are.
TEST_F(KeptRoles, ThePutBackRevokesAgainWhatTheFileLists) {
  const std::string editor = make_access(MemberRole::Editor);
  const std::string owner = make_access(MemberRole::Owner);
  const std::string gone = make_access(MemberRole::Viewer);
  const std::string untouched = make_access(MemberRole::Editor);
  ASSERT_TRUE(revoke_access_token(conn(), gone, 5));
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at) "
                      "VALUES ('inv', 'h', 'Invitation', 'editor', 'proprio', 1)"));
  for (const auto& id : {editor, owner, gone}) ASSERT_TRUE(record_revocation(dir_.path(), "ws", Revoked::Access, id));
  ASSERT_TRUE(record_revocation(dir_.path(), "ws", Revoked::Invitation, "inv"));
  ASSERT_TRUE(record_revocation(dir_.path(), "ws", Revoked::Access, "inconnu"));
  {
    std::ofstream cut(dir_ / "ws.revocations", std::ios::app);
    cut << "access " << untouched.substr(0, 4);  // cut short by a crash
  }
  auto restored = revoke_again_what_was_revoked(conn(), dir_.path(), "ws", 10);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(restored->revoked, 2);
  EXPECT_EQ(restored->roles, 0);
  const auto revoked_at = [&](std::string_view table, const std::string& id) {
    auto at = db::read_one_row(conn(), "SELECT revoked_at FROM " + std::string(table) + " WHERE id = ?1", {id},
                               db::column_optional_integer);
    EXPECT_TRUE(at) << id;
    return at.value_or(std::nullopt);
  };
  EXPECT_EQ(revoked_at("access_tokens", editor), 10);
  EXPECT_EQ(revoked_at("access_tokens", owner), std::nullopt);
  EXPECT_EQ(revoked_at("access_tokens", gone), 5);
  EXPECT_EQ(revoked_at("access_tokens", untouched), std::nullopt);
  EXPECT_EQ(revoked_at("invitations", "inv"), 10);
}

}  // namespace
}  // namespace ombrel::server
