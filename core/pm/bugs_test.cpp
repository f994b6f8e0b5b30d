/*
 * Checks on a test workspace that a pair keeps its first link, whether the second attempt comes
 * from a local call or a received row, and that links can be found and removed.
 */
#include "core/pm/bugs.hpp"

#include <gtest/gtest.h>

#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Bugs = testing::PmWorkspace;

TEST_F(Bugs, APairIsLinkedOnceWithItsFirstAuthor) {
  auto first = link_test_case_bug(conn(), "case", "task", std::string("ann"));
  ASSERT_TRUE(first) << first.error().display();
  // Plants a date that a new link would not get, so reading 3 back below shows that the second
  // call returned the stored row.
  exec("UPDATE pm_test_case_bugs SET created_at = 3;");
  auto second = link_test_case_bug(conn(), "case", "task", std::string("bob"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->created_by, "ann");
  EXPECT_EQ(second->created_at, 3);
  auto bugs = list_test_case_bugs(conn());
  ASSERT_TRUE(bugs);
  ASSERT_EQ(bugs->size(), 1u);  // neither side exists, the link is kept all the same
  EXPECT_EQ((*bugs)[0], *second);
}

TEST_F(Bugs, UnlinkingAndPulledRows) {
  auto link = link_test_case_bug(conn(), "case", "task", std::nullopt);
  ASSERT_TRUE(link);
  // Same pair under another id: the write succeeds, yet the list still starts with the first link.
  ASSERT_TRUE(upsert_test_case_bug_row(conn(), PmTestCaseBug{"peer", "case", "task", 1, std::string("x")}));
  EXPECT_EQ(list_test_case_bugs(conn())->at(0), *link);
  EXPECT_TRUE(test_case_bug_ids_by(conn(), BugLinkSide::TestCase, "other")->empty());
  EXPECT_EQ(*test_case_bug_ids_by(conn(), BugLinkSide::Task, "task"), std::vector<std::string>{link->id});
  // Unlinking an unknown id counts as success.
  ASSERT_TRUE(unlink_test_case_bug(conn(), "absent"));
  ASSERT_TRUE(unlink_test_case_bug(conn(), link->id));
  EXPECT_TRUE(list_test_case_bugs(conn())->empty());
}

}  // namespace
}  // namespace ombrel
