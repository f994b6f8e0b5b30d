/*
 * Covers the identity rule of links, the flag and the dropping of unknown kinds. Links are built
 * on plain ids such as "w" and "page" with no matching workstream or object, which works because
 * the writes never look those up. The same unknown kind is tried through both entry points, since
 * one refuses it and the other accepts the call without storing anything.
 */
#include "core/pm/links.hpp"

#include <gtest/gtest.h>

#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Links = testing::PmWorkspace;

// The second call finds the first link's id by its triple and only turns the flag from true to
// false, leaving one row.
TEST_F(Links, LinkingTwiceKeepsTheIdAndTakesTheNewFlag) {
  auto first = create_workstream_link(conn(), "w", "object", "page", true);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->is_spec);
  auto second = create_workstream_link(conn(), "w", "object", "page", false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_FALSE(second->is_spec);
  auto links = list_workstream_links(conn());
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 1u);
  // The returned link must equal the stored row in full, id included, not just carry the right
  // flag.
  EXPECT_EQ((*links)[0], *second);
  auto refused = create_workstream_link(conn(), "w", "document", "page", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<CoreError::Rule>()->sentence, "type de cible de lien inconnu");
}

TEST_F(Links, TheFlagChangesOnAStoredLinkOnly) {
  auto link = create_workstream_link(conn(), "w", "object", "page", false);
  ASSERT_TRUE(link);
  auto flagged = set_workstream_link_spec(conn(), link->id, true);
  ASSERT_TRUE(flagged);
  EXPECT_TRUE(flagged->is_spec);
  EXPECT_EQ(find_workstream_link(conn(), link->id)->value(), *flagged);
  ASSERT_TRUE(delete_workstream_link(conn(), link->id));
  // Deleting the same id again matches no row and still succeeds, so deletion can be repeated.
  ASSERT_TRUE(delete_workstream_link(conn(), link->id));
  // Changing the flag, unlike deleting, needs a stored row: the link is read first and its absence
  // is refused.
  auto gone = set_workstream_link_spec(conn(), link->id, true);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().get<CoreError::Rule>()->sentence, "lien introuvable");
}

// The incoming row has another id, "peer-id", for a triple already stored. The stored id wins and
// "peer-id" is lost, so later calls must use the local id.
TEST_F(Links, APulledRowForAStoredTripleChangesOnlyTheFlag) {
  auto link = create_workstream_link(conn(), "w", "object", "page", false);
  ASSERT_TRUE(link);
  ASSERT_TRUE(upsert_workstream_link_row(conn(), PmWorkstreamLink{"peer-id", "w", "object", "page", true}));
  auto links = list_workstream_links(conn());
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].id, link->id);
  EXPECT_TRUE((*links)[0].is_spec);
  // A kind the schema refuses is dropped.
  ::testing::internal::CaptureStderr();
  // The call succeeds although nothing is stored; the captured line on standard error is the only
  // trace, and the count stays at 1.
  ASSERT_TRUE(upsert_workstream_link_row(conn(), PmWorkstreamLink{"odd", "w", "document", "page", false}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ombrel] lien odd écarté : type de cible inconnu (document)\n");
  EXPECT_EQ(list_workstream_links(conn())->size(), 1u);
}

}  // namespace
}  // namespace ombrel
