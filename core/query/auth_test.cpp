// The reads of invitations and access tokens.
#include "core/query/auth.hpp"

#include <gtest/gtest.h>

#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using AuthReads = testing::MigratedWorkspace;

// Expiry is probed with a chosen `now`, so the outcome doesn't depend on the real clock.
TEST_F(AuthReads, InvitationsRedeemOnlyWhileUsable) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at, expires_at, max_uses, "
      "use_count, revoked_at) VALUES "
      "('live', 'h1', 'L', 'editor', 'p', 10, NULL, NULL, 0, NULL),"
      "('expired', 'h2', 'E', 'viewer', 'p', 20, 100, NULL, 0, NULL),"
      "('used', 'h3', 'U', 'admin', 'p', 20, NULL, 2, 2, NULL),"
      "('revoked', 'h4', 'R', 'viewer', 'p', 30, NULL, NULL, 0, 50);"));
  EXPECT_EQ(*read_usable_invitation(conn(), "h1", 100), (UsableInvitation{"live", MemberRole::Editor}));
  EXPECT_FALSE(*read_usable_invitation(conn(), "h2", 100));  // at expires_at itself it no longer redeems
  // The same row redeems at 99, which shows that expiry alone refused it at 100.
  EXPECT_TRUE(*read_usable_invitation(conn(), "h2", 99));
  // use_count must be below max_uses, and 2 is not below 2.
  EXPECT_FALSE(*read_usable_invitation(conn(), "h3", 0));
  EXPECT_FALSE(*read_usable_invitation(conn(), "h4", 0));
  auto listed = list_invitations(conn());
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const auto& i : *listed) ids.push_back(i.id);
  // Expired and used-up rows stay listed because only revocation removes them; the ids settle the
  // tie at created_at 20.
  EXPECT_EQ(ids, (std::vector<std::string>{"expired", "used", "live"}));
  EXPECT_TRUE(*workspace_has_open_access(conn(), 100));
  // The stamp 1 works like any other, since only NULL counts as not revoked.
  ASSERT_TRUE(db::execute(conn(), "UPDATE invitations SET revoked_at = 1 WHERE id = 'live'"));
  EXPECT_FALSE(*workspace_has_open_access(conn(), 100));
}

TEST_F(AuthReads, TokensListOwnerFirstAndUnknownRolesAreRefusedByLookups) {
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
  auto grants = list_access_tokens(conn());
  ASSERT_TRUE(grants) << grants.error().display();
  std::vector<std::string> ids;
  for (const auto& g : *grants) ids.push_back(g.id);
  // After the owner created_at decides: 5 for 'a' and 'b', then 3 for 'odd'. 'gone' at 7 would
  // stand second but is revoked.
  EXPECT_EQ(ids, (std::vector<std::string>{"owner", "a", "b", "odd"}));
  EXPECT_EQ(grants->back().role, MemberRole::Viewer);

  // last_used_at takes part in the comparison, so the NULL stored for 'a' must come back as
  // nullopt.
  EXPECT_EQ(*read_live_token_by_hash(conn(), "ha"), (LiveToken{"a", MemberRole::Editor, "p1", std::nullopt}));
  EXPECT_FALSE(*read_live_token_by_hash(conn(), "hx"));
  // The row exists, but its revoked_at of 8 hides it here; read_token_revoked below reports it.
  EXPECT_FALSE(*read_live_token_by_hash(conn(), "hg"));
  // The lookup by id is as strict about the role as the one by digest.
  EXPECT_FALSE(*read_live_token_role(conn(), "odd"));
  EXPECT_EQ(*read_live_token_role(conn(), "owner"), MemberRole::Owner);
  EXPECT_TRUE(*read_token_revoked(conn(), "hg"));
  EXPECT_FALSE(*read_token_revoked(conn(), "ha"));
  EXPECT_FALSE(*read_token_revoked(conn(), "unknown"));
  EXPECT_FALSE(*read_pending_owner_claim(conn(), "hz"));
}

}  // namespace
}  // namespace ombrel
