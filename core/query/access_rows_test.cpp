// The reads of members, invitations and access tokens.
#include <gtest/gtest.h>

#include "core/query/auth_rows.hpp"
#include "core/query/members_rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using AccessRows = testing::MigratedWorkspace;

// The rows go in as zoe, anne, bea, so the expected order can't come from insertion: bea joined at
// 1, and anne precedes zoe on their tie at 5.
TEST_F(AccessRows, MembersAreListedWithNormalizedRolesAndEmail) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO members (id, name, email, color, role, joined_at, username, profile_id) VALUES "
      "('2', 'Zoé', NULL, '#000', 'admin', 5, 'zoe', NULL), ('1', 'Anne', 'a@x', '#000', 'owner', 5, 'anne', "
      "'p1'),"
      "('3', 'Bea', NULL, '#000', 'member', 1, 'bea', NULL);"));
  auto list = members::list_members(conn());
  ASSERT_TRUE(list) << list.error().display();
  // Each expected Member opens with the username, not the row id. A NULL email reads as an empty
  // string while a NULL profile stays absent, and the stored role 'admin' of zoe is listed as
  // member.
  EXPECT_EQ(*list, (std::vector<Member>{{"bea", "Bea", "", "member", std::nullopt},
                                        {"anne", "Anne", "a@x", "owner", "p1"},
                                        {"zoe", "Zoé", "", "member", std::nullopt}}));
  EXPECT_TRUE(*members::member_exists(conn(), "zoe"));
  EXPECT_FALSE(*members::member_exists(conn(), "nobody"));
  // The single lookup returns the stored role text, so it answers 'admin' where the list gives
  // member.
  EXPECT_EQ(*members::get_member_role(conn(), "zoe"), "admin");
  // The star opens the Result and the assertion tests the optional inside: an unknown username is
  // a successful read with no value.
  EXPECT_FALSE(*members::get_member_role(conn(), "nobody"));
  EXPECT_EQ(*members::count_members(conn()), 3);
  EXPECT_EQ(*auth::read_owner_name_of_profile(conn(), "p1"), "Anne");
  EXPECT_FALSE(*auth::read_owner_name_of_profile(conn(), "p2"));
}

// Each row but 'live' breaks one condition of redemption, so a failing assertion points at that
// condition.
TEST_F(AccessRows, InvitationsRedeemOnlyWhileUsable) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at, expires_at, max_uses, "
      "use_count, revoked_at) VALUES "
      "('live', 'h1', 'L', 'editor', 'p', 10, NULL, NULL, 0, NULL),"
      "('expired', 'h2', 'E', 'viewer', 'p', 20, 100, NULL, 0, NULL),"
      "('used', 'h3', 'U', 'admin', 'p', 20, NULL, 2, 2, NULL),"
      "('revoked', 'h4', 'R', 'viewer', 'p', 30, NULL, NULL, 0, 50);"));
  EXPECT_EQ(*auth::read_usable_invitation(conn(), "h1", 100),
            (auth::UsableInvitation{"live", MemberRole::Editor}));
  EXPECT_FALSE(
      *auth::read_usable_invitation(conn(), "h2", 100));  // at expires_at itself it no longer redeems
  EXPECT_TRUE(*auth::read_usable_invitation(conn(), "h2", 99));
  // A clock of 0 rules out expiry as the reason: 'used' is refused because its use_count of 2 has
  // reached max_uses 2.
  EXPECT_FALSE(*auth::read_usable_invitation(conn(), "h3", 0));
  // revoked_at is tested only for NULL, so a revocation stamped 50 already refuses at time 0.
  EXPECT_FALSE(*auth::read_usable_invitation(conn(), "h4", 0));
  auto listed = auth::list_invitations(conn());
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const auto& i : *listed) ids.push_back(i.id);
  // 'revoked' would lead with created_at 30 but is filtered out; 'expired' and 'used' tie at 20
  // and fall back to id; 'live' at 10 comes last.
  EXPECT_EQ(ids, (std::vector<std::string>{"expired", "used", "live"}));
  // No token is inserted in this test, so 'live' alone keeps access open at 100, and revoking it
  // turns the answer to false.
  EXPECT_TRUE(*auth::workspace_has_open_access(conn(), 100));
  ASSERT_TRUE(db::execute(conn(), "UPDATE invitations SET revoked_at = 1 WHERE id = 'live'"));
  EXPECT_FALSE(*auth::workspace_has_open_access(conn(), 100));
}

TEST_F(AccessRows, TokensListOwnerFirstAndUnknownRolesAreRefusedByLookups) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO access_tokens (id, token_hash, profile_id, display_name, role, invitation_id, created_at, "
      "last_used_at, revoked_at) VALUES "
      "('owner', 'ho', 'p0', 'Propriétaire', 'owner', NULL, 1, NULL, NULL),"
      "('b', 'hb', 'p2', 'B', 'viewer', 'inv', 5, 9, NULL),"
      "('a', 'ha', 'p1', 'A', 'editor', 'inv', 5, NULL, NULL),"
      "('gone', 'hg', 'p3', 'G', 'editor', 'inv', 7, NULL, 8);"
      // A row written outside the system, past the CHECK constraint.
      "PRAGMA ignore_check_constraints = ON;"
      "INSERT INTO access_tokens (id, token_hash, profile_id, display_name, role, created_at) VALUES "
      "('odd', 'hx', 'p4', 'X', 'superuser', 3);"
      "PRAGMA ignore_check_constraints = OFF;"));
  auto grants = auth::list_access_tokens(conn());
  ASSERT_TRUE(grants) << grants.error().display();
  std::vector<std::string> ids;
  for (const auto& g : *grants) ids.push_back(g.id);
  // The owner leads despite the oldest created_at of 1, and 'odd' at 3 ends the list, which the
  // back() check below relies on.
  EXPECT_EQ(ids, (std::vector<std::string>{"owner", "a", "b", "odd"}));
  EXPECT_EQ(grants->back().role, MemberRole::Viewer);

  // The last_used_at left out of the expected token is empty, which matches the NULL stored for
  // 'a'.
  EXPECT_EQ(*auth::read_live_token_by_hash(conn(), "ha"), (auth::LiveToken{"a", MemberRole::Editor, "p1"}));
  EXPECT_FALSE(*auth::read_live_token_by_hash(conn(), "hx"));
  EXPECT_FALSE(*auth::read_live_token_by_hash(conn(), "hg"));
  EXPECT_FALSE(*auth::read_live_token_role(conn(), "odd"));
  EXPECT_EQ(*auth::read_live_token_role(conn(), "owner"), MemberRole::Owner);
  EXPECT_TRUE(*auth::read_token_revoked(conn(), "hg"));
  EXPECT_FALSE(*auth::read_token_revoked(conn(), "ha"));
  // False covers both a live token and an unknown one, so this read alone can't tell them apart.
  EXPECT_FALSE(*auth::read_token_revoked(conn(), "unknown"));
  EXPECT_FALSE(*auth::read_pending_owner_claim(conn(), "hz"));
}

}  // namespace
}  // namespace ombrel
