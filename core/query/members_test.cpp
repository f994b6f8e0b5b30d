// The reads of members.
#include "core/query/members.hpp"

#include <gtest/gtest.h>

#include "core/query/auth.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using MembersReads = testing::MigratedWorkspace;

TEST_F(MembersReads, MembersAreListedWithNormalizedRolesAndEmail) {
  // Anne and Zoé share joined_at 5 while Bea has 1, so Bea must come first and the name decides
  // between the other two. The insertion order differs from the expected order.
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO members (id, name, email, color, role, joined_at, username, profile_id) VALUES "
      "('2', 'Zoé', NULL, '#000', 'admin', 5, 'zoe', NULL), ('1', 'Anne', 'a@x', '#000', 'owner', 5, 'anne', "
      "'p1'),"
      "('3', 'Bea', NULL, '#000', 'member', 1, 'bea', NULL);"));
  auto list = list_members(conn());
  ASSERT_TRUE(list) << list.error().display();
  // Zoé is stored as 'admin' but listed as "member", while get_member_role below still returns the
  // stored text.
  EXPECT_EQ(*list, (std::vector<Member>{{"bea", "Bea", "", "member", std::nullopt},
                                        {"anne", "Anne", "a@x", "owner", "p1"},
                                        {"zoe", "Zoé", "", "member", std::nullopt}}));
  EXPECT_TRUE(*member_exists(conn(), "zoe"));
  EXPECT_FALSE(*member_exists(conn(), "nobody"));
  EXPECT_EQ(*get_member_role(conn(), "zoe"), "admin");
  // The star unwraps the Result, so the check is that the optional inside is empty.
  EXPECT_FALSE(*get_member_role(conn(), "nobody"));
  EXPECT_EQ(*count_members(conn()), 3);
  EXPECT_EQ(*read_owner_name_of_profile(conn(), "p1"), "Anne");
  EXPECT_FALSE(*read_owner_name_of_profile(conn(), "p2"));
}

}  // namespace
}  // namespace ombrel
