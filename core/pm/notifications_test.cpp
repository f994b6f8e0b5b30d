/*
 * Exercises notifications against a workspace database: the refusals of creation, the order and
 * extent of a take, and the two outcomes of a received row. Rows are inserted by SQL where the
 * test needs fixed creation times, and what remains is checked through list_pm_notifications.
 */
#include "core/pm/notifications.hpp"

#include <gtest/gtest.h>

#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Notifications = testing::PmWorkspace;

TEST_F(Notifications, CreationChecksKindTargetAndActor) {
  struct Case {
    std::string kind;
    std::string target;
    std::string actor;
    // Holds the exact sentence expected, or nothing when creation must succeed.
    std::optional<std::string> refusal;
  };
  // The refused cases cover a wrong capital, an empty kind, a target made of a space and a
  // no-break space, and a target equal to the actor. "ann " passes because the comparison with the
  // actor is exact.
  const Case cases[] = {
      {"Assignment", "bob", "ann", "type de notification inconnu : Assignment"},
      {"", "bob", "ann", "type de notification inconnu : "},
      {"mention", " \u00a0", "ann", "le destinataire de la notification est requis"},
      {"mention", "ann", "ann", "pas d'auto-notification"},
      {"mention", "ann ", "ann", std::nullopt},
      {"assignment", "bob", "ann", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + "/" + c.target);
    auto made = create_pm_notification(conn(), c.kind, c.target, c.actor, std::string("t"), std::nullopt, "Titre");
    if (c.refusal) {
      ASSERT_FALSE(made);
      ASSERT_TRUE(made.error().get<CoreError::Rule>());
      EXPECT_EQ(made.error().get<CoreError::Rule>()->sentence, *c.refusal);
      continue;
    }
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(made->target, c.target);
    EXPECT_EQ(made->kind, c.kind);
    EXPECT_EQ(made->task_id, "t");
    EXPECT_EQ(made->context, "Titre");
  }
  // The two accepted cases left a row; the four refusals wrote nothing.
  EXPECT_EQ(list_pm_notifications(conn())->size(), 2u);
}

TEST_F(Notifications, TakingReturnsExactlyTheRowsItDeletesOldestFirst) {
  // "a" and "b" share time 5 to force the tie on id. "bob " with a trailing space and "cid" are
  // there to survive a take for "bob".
  exec(R"sql(
    INSERT INTO pm_notifications (id, kind, target, actor, context, created_at) VALUES
      ('b', 'mention', 'bob', 'ann', '', 5), ('a', 'mention', 'bob', 'ann', '', 5),
      ('c', 'assignment', 'bob', 'ann', '', 1), ('x', 'mention', 'bob ', 'ann', '', 1),
      ('y', 'mention', 'cid', 'ann', '', 1);
  )sql");
  auto taken = take_pm_notifications(conn(), "bob");
  ASSERT_TRUE(taken) << taken.error().display();
  std::vector<std::string> ids;
  for (const auto& n : *taken) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ((*taken)[0].kind, "assignment");
  // A second take finds nothing, which shows that the first one deleted its rows; an unknown
  // member gives an empty list and no error.
  EXPECT_TRUE(take_pm_notifications(conn(), "bob")->empty());
  EXPECT_TRUE(take_pm_notifications(conn(), "nobody")->empty());
  auto left = list_pm_notifications(conn());
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 2u);
  EXPECT_EQ((*left)[0].id, "x");
}

TEST_F(Notifications, AReceivedRowKeepsItsCreationTimeAndOneOfAnUnknownKindIsDropped) {
  PmNotification n{"n", "mention", "bob", "ann", std::nullopt, std::string("page"), "Doc", 7};
  ASSERT_TRUE(upsert_pm_notification_row(conn(), n));
  PmNotification changed = n;
  changed.context = "Doc renommé";
  // The new time must be ignored while the new context is stored. Putting 7 back before the
  // comparison makes the expected row differ from the first one by its context alone.
  changed.created_at = 99;
  ASSERT_TRUE(upsert_pm_notification_row(conn(), changed));
  changed.created_at = 7;
  EXPECT_EQ(list_pm_notifications(conn())->at(0), changed);
  changed.id = "other";
  changed.kind = "reminder";
  ::testing::internal::CaptureStderr();
  // The drop counts as success, so the test relies on the captured line and on the unchanged row
  // count.
  ASSERT_TRUE(upsert_pm_notification_row(conn(), changed));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ombrel] notification other écartée : type inconnu (reminder)\n");
  EXPECT_EQ(list_pm_notifications(conn())->size(), 1u);
}

}  // namespace
}  // namespace ombrel
