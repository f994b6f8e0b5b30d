/*
 * Checks the guards against tables of inputs and expected sentences. The outcome helper reduces a
 * Status to text, so accepted and refused cases share one comparison. Guards that need stored
 * facts run against FakeModel, whose finders answer from its maps or all fail once broken is set.
 * Those finders keep a pointer to the model, so it must outlive the lookup taken from it.
 */
#include "core/records/builtin_types.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ombrel {
namespace {

namespace s = guard_sentence;

// "" means accepted; anything else is the expected Rule sentence.
std::string outcome(const Status& status) {
  if (status) return "";
  // EXPECT and not ASSERT, because ASSERT macros return without a value and this function returns
  // a string; a wrong kind still fails the test.
  EXPECT_EQ(status.error().kind(), CoreError::Kind::Rule);
  return status.error().display();
}

// Every guard that takes just a Type id fits one table through a plain function pointer. The
// "page" rows separate the two id sets: editing and adding properties refuse it, templates and
// creation accept it.
TEST(TypeGuards, TypeIdGuards) {
  using Guard = Status (*)(std::string_view);
  struct Case {
    Guard guard;
    std::string_view type_id;
    std::string_view refusal;
  };
  const Case cases[] = {
      {ensure_type_is_editable, "page", s::kBuiltInType},
      {ensure_type_is_editable, "whiteboard", s::kBuiltInType},
      {ensure_type_is_editable, "task", s::kBuiltInType},
      {ensure_type_is_editable, "Page", ""},  // case matters: a user Type
      {ensure_type_is_editable, "t-1", ""},
      {ensure_type_accepts_templates, "page", ""},
      {ensure_type_accepts_templates, "task", s::kNoTemplate},
      {ensure_type_accepts_templates, "whiteboard", s::kNoTemplate},
      {ensure_type_accepts_properties, "page", s::kBuiltInTypeProperty},
      {ensure_type_accepts_properties, "task", s::kBuiltInTypeProperty},
      {ensure_type_accepts_properties, "user", ""},
      {ensure_not_native_creation, "whiteboard", s::kNativeCreation},
      {ensure_not_native_creation, "task", s::kNativeCreation},
      {ensure_not_native_creation, "page", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.guard(c.type_id)), c.refusal) << c.type_id;
}

TEST(TypeGuards, Retype) {
  struct Case {
    std::string_view from, to, refusal;
  };
  const Case cases[] = {
      {"page", "user", ""},
      {"user", "page", ""},
      {"task", "page", s::kNoRetypeFrom},
      {"page", "whiteboard", s::kNoRetypeTo},
      {"whiteboard", "task", s::kNoRetypeFrom},  // current Type examined first
      {"user", "task", s::kNoRetypeTo},
  };
  // Both ids are printed on failure, run together: the whiteboard to task row shows as
  // "whiteboardtask".
  for (const auto& c : cases) EXPECT_EQ(outcome(ensure_retype_allowed(c.from, c.to)), c.refusal) << c.from << c.to;
}

// A stored object model held in maps.
struct FakeModel {
  // The transparent std::less<> lets the finders search with a string_view without building a
  // std::string first.
  std::map<std::string, std::string, std::less<>> object_types{};  // object id -> type id
  // Keyed by definition id, so each key must equal the id inside its value for the stored and
  // submitted definitions to be matched.
  std::map<std::string, PropertyDefinition, std::less<>> definitions{};
  // Tested before the maps are read, so a broken model fails even for ids it does not hold.
  bool broken = false;

  ObjectModelLookup lookup() const {
    // Captured by value in each finder, since this local is gone once lookup() returns.
    auto db_error = [] { return CoreError::sqlite(DbError{1, "no such table: objects"}); };
    // The finders are matched to the struct's members by position, so their order must follow the
    // declaration of ObjectModelLookup.
    return {
        [this, db_error](std::string_view id) -> Result<std::optional<std::string>> {
          if (broken) return fail(db_error());
          auto it = object_types.find(id);
          if (it == object_types.end()) return std::nullopt;
          return it->second;
        },
        [this, db_error](std::string_view id) -> Result<std::optional<Object>> {
          if (broken) return fail(db_error());
          auto it = object_types.find(id);
          if (it == object_types.end()) return std::nullopt;
          // The remaining fields keep their defaults, which is enough because the definition guard
          // reads only the owner's Type.
          return Object{.id = std::string(id), .object_type_id = it->second};
        },
        [this, db_error](std::string_view id) -> Result<std::optional<PropertyDefinition>> {
          if (broken) return fail(db_error());
          auto it = definitions.find(id);
          if (it == definitions.end()) return std::nullopt;
          return it->second;
        },
    };
  }
};

// Each guard is also run on the other native Type, which it must let through: history on a task,
// task removal on a whiteboard.
TEST(TypeGuards, ObjectGuards) {
  FakeModel model{.object_types = {{"w", "whiteboard"}, {"t", "task"}, {"p", "page"}}};
  auto lookup = model.lookup();
  EXPECT_EQ(outcome(ensure_history_consultable(lookup, "w")), s::kWhiteboardHistory);
  EXPECT_EQ(outcome(ensure_history_consultable(lookup, "t")), "");
  EXPECT_EQ(outcome(ensure_history_consultable(lookup, "missing")), "");
  EXPECT_EQ(outcome(ensure_object_not_task(lookup, "t")), s::kTaskRemoval);
  EXPECT_EQ(outcome(ensure_object_not_task(lookup, "w")), "");
  EXPECT_EQ(outcome(ensure_object_not_task(lookup, "missing")), "");
}

// Sets only the three fields the guard reads; the others stay at their defaults.
PropertyDefinition definition(std::string id, std::optional<std::string> type, std::optional<std::string> owner) {
  return {.id = std::move(id), .object_type_id = std::move(type), .owner_object_id = std::move(owner)};
}

// The stored definitions make the unchanged-target shortcut observable: "on-page" passes with its
// stored target although "page" takes no new property, while "on-user" is refused when moved to
// "page".
TEST(TypeGuards, DefinitionTarget) {
  FakeModel model{.object_types = {{"w", "whiteboard"}, {"t", "task"}, {"p", "page"}},
                  .definitions = {{"on-page", definition("on-page", "page", std::nullopt)},
                                  {"on-user", definition("on-user", "user", std::nullopt)},
                                  {"on-w", definition("on-w", std::nullopt, "w")}}};
  auto lookup = model.lookup();
  struct Case {
    PropertyDefinition def;
    std::string_view refusal;
  };
  const Case cases[] = {
      {definition("on-page", "page", std::nullopt), ""},  // unchanged target
      {definition("on-w", std::nullopt, "w"), ""},        // unchanged target
      {definition("on-user", "page", std::nullopt), s::kBuiltInTypeProperty},
      {definition("new", "task", std::nullopt), s::kBuiltInTypeProperty},
      {definition("new", "user", std::nullopt), ""},
      {definition("new", std::nullopt, "w"), s::kNativeObjectProperty},
      {definition("new", std::nullopt, "t"), s::kNativeObjectProperty},
      {definition("new", std::nullopt, "p"), ""},
      {definition("new", std::nullopt, "gone"), ""},  // a missing owner is accepted
      // Only the owner changed, the Type stays "page": the Type is examined again.
      {definition("on-page", "page", "p"), s::kBuiltInTypeProperty},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(ensure_definition_target_accepts_properties(lookup, c.def)), c.refusal) << c.def.id;
}

TEST(TypeGuards, LookupFailureIsReturned) {
  FakeModel model{.broken = true};
  auto lookup = model.lookup();
  // All three guards run while this list is built, before the first assertion.
  for (const auto& status : {ensure_history_consultable(lookup, "x"), ensure_object_not_task(lookup, "x"),
                             ensure_definition_target_accepts_properties(lookup, definition("d", "u", std::nullopt))}) {
    // ASSERT stops here on an unexpected success, because error() may only be read from a failed
    // status.
    ASSERT_FALSE(status);
    // The text after the prefix is the one FakeModel put in, which shows that the guards pass the
    // lookup's error through.
    EXPECT_EQ(status.error().display(), "erreur SQLite : no such table: objects");
  }
}

}  // namespace
}  // namespace ombrel
