/*
 * Checks small helpers on the record types: role names in both directions, the pick of values by
 * definition id, and the copy of a task into its facet. Each test builds its own records and
 * compares whole values with `==` where it can, so the tests share no state and run in any order.
 */
#include "core/records/access.hpp"
#include "core/records/content.hpp"
#include "core/records/object_model.hpp"

#include <gtest/gtest.h>

#include "core/records/pm.hpp"

namespace ombrel {
namespace {

TEST(Types, MemberRoleNames) {
  const std::pair<MemberRole, std::string_view> roles[] = {
      {MemberRole::Owner, "owner"}, {MemberRole::Admin, "admin"},
      {MemberRole::Editor, "editor"}, {MemberRole::Viewer, "viewer"}};
  // Both directions run from one table, so a name that is written but not read back fails here.
  for (auto [role, name] : roles) {
    EXPECT_EQ(member_role_name(role), name);
    EXPECT_EQ(member_role_from_name(name), role);
  }
  // Lookup is exact: a capital letter or an empty name gives an empty result, not a default role.
  EXPECT_FALSE(member_role_from_name("Owner"));
  EXPECT_FALSE(member_role_from_name(""));
  EXPECT_LT(MemberRole::Owner, MemberRole::Viewer);  // most rights first
}

TEST(Types, ContentTargetKindIsObject) { EXPECT_EQ(content_target_kind_name(ContentTargetKind::Object), "object"); }

TEST(Types, ValuesOfChosenDefinitions) {
  // Two values share definition "a" with "b" between them, so the checks below show that repeats
  // are kept and input order holds: {"a"} picks "1" then "3".
  const std::vector<PropertyValue> values = {
      {.object_id = "o", .property_definition_id = "a", .value = "1"},
      {.object_id = "o", .property_definition_id = "b", .value = "2"},
      {.object_id = "o", .property_definition_id = "a", .value = "3"},
  };
  // An empty choice selects nothing; it does not mean "no filter".
  EXPECT_TRUE(values_of_definitions(values, {}).empty());
  EXPECT_TRUE(values_of_definitions(values, {"z"}).empty());
  EXPECT_EQ(values_of_definitions(values, {"a", "b"}), values);
  EXPECT_EQ(values_of_definitions(values, {"a"}), (std::vector<PropertyValue>{values[0], values[2]}));

  const std::vector<RelationValue> relations = {
      {.object_id = "o", .property_definition_id = "r", .target_object_id = "t1", .position = 0},
      {.object_id = "o", .property_definition_id = "s", .target_object_id = "t2", .position = 1},
  };
  // The same call works on relations. The outer parentheses keep the macro from splitting its
  // argument at commas inside braces.
  EXPECT_EQ(values_of_definitions(relations, {"s"}), (std::vector<RelationValue>{relations[1]}));
}

TEST(Types, TaskDetailsFromTask) {
  // The numbers all differ (3, 10, 11, 7), so a value copied from the wrong field would show.
  PmTask bare{.id = "t", .title = "Titre", .status = "todo", .disciplines = "[]", .checklist = "[]",
              .position = 3, .created_at = 10, .status_changed_at = 11, .number = 7};
  TaskDetails details = TaskDetails::from_task(bare);
  // Comparing the whole record also proves that the optionals left unset in the task stay empty in
  // the facet.
  EXPECT_EQ(details, (TaskDetails{.object_id = "t", .status_id = "todo", .disciplines = "[]", .checklist = "[]",
                                  .position = 3, .status_changed_at = 11, .number = 7}));

  PmTask full = bare;
  full.type_id = "bug";
  full.workstream_id = "w";
  full.milestone_id = "m";
  full.deadline = "2026-01-31";
  full.assignee = "ana";
  full.author = "bob";
  full.validated_by = "cid";
  full.archived_at = 99;
  details = TaskDetails::from_task(full);
  EXPECT_EQ(details.type_id, "bug");
  EXPECT_EQ(details.workstream_id, "w");
  EXPECT_EQ(details.milestone_id, "m");
  EXPECT_EQ(details.deadline, "2026-01-31");
  EXPECT_EQ(details.assignee, "ana");
  EXPECT_EQ(details.author, "bob");
  EXPECT_EQ(details.validated_by, "cid");
  EXPECT_EQ(details.archived_at, 99);
}

}  // namespace
}  // namespace ombrel
