/*
 * Checks the fingerprint of a change list, the JSON text of the restoration records, the
 * comparison and reading of stored value texts, and the loading of a context. The fingerprint,
 * record and stored value tests call functions on literal input and need no database. The
 * RestorationContexts tests first write rows and journal lines through their fixture, then load a
 * context on the fixture's connection, so what a test adds after a load shows only in a later load
 * or a first lookup.
 */
#include "core/history/restoration_context.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "core/testing/restoration_workspace.hpp"

namespace ombrel {
namespace {

RestorationChange name_change(std::string current, std::string restored) {
  return {.kind = "name", .current_value = std::move(current), .restored_value = std::move(restored)};
}

// Expected ids computed independently: Python's uuid.uuid5 under the event
// namespace over json.dumps(changes, separators=(',', ':'), ensure_ascii=False).
TEST(StateFingerprints, MatchAnIndependentVersion5OfTheCompactList) {
  // `expected` is a literal rather than a second call of the code under test, so a change in how
  // the list is written fails here even if it is consistent with itself.
  struct Case {
    const char* label;
    std::vector<RestorationChange> changes;
    const char* expected;
  };
  // Each kind of change leaves different fields unset, so the ids also pin how unset fields are
  // written. Changing the field order, the nulls or the escaping changes these ids, and a
  // fingerprint made under one form is then refused under the other.
  const Case cases[] = {
      {"empty", {}, "c1202589-6b98-5dd8-ac41-e3c290104152"},
      {"name", {name_change("Beta", "Alpha")}, "c6aef04c-ca81-53d5-93e1-08c6f47174a1"},
      {"property",
       {{.kind = "property",
         .definition_id = "d1",
         .property_name = "Statut",
         .value_kind = "text",
         .current_value = "\"a\""}},
       "75900e15-2c43-5a95-b84c-9fb529ad9a97"},
      {"relation",
       {{.kind = "relation",
         .definition_id = "r1",
         .property_name = "Lien",
         .value_kind = "relation",
         .element_id = "x",
         .element_name = "Cible",
         .present = true}},
       "dd68d172-3d2d-5408-985f-2f9352d9f033"},
      {"tag",
       {{.kind = "tag", .element_id = "t1", .present = false}},
       "6563cb47-6bc2-5bfa-b2da-649d0b6670ec"},
      {"escaping",
       {name_change("quote \" back \\ tab \t nl \n ctl \x01 slash /", "x")},
       "76d8223c-f181-5373-b335-e75dc98c9dd2"},
      {"non-ASCII", {name_change("Été 🌍", "naïve")}, "3376bd92-c8f2-5fce-884d-98f690ce5cf1"},
  };
  for (const Case& c : cases) EXPECT_EQ(state_fingerprint(c.changes), c.expected) << c.label;
}

TEST(StateFingerprints, OrderMattersAndTheCheckComparesEveryByte) {
  // Both lists hold the same two changes, only swapped, so a fingerprint that sorted or merged its
  // input would make them equal.
  const std::vector<RestorationChange> ab{name_change("a", "b"),
                                          {.kind = "tag", .element_id = "t", .present = true}};
  const std::vector<RestorationChange> ba{ab[1], ab[0]};
  EXPECT_NE(state_fingerprint(ab), state_fingerprint(ba));
  EXPECT_TRUE(history_check_fingerprint(std::nullopt, ab));
  EXPECT_TRUE(history_check_fingerprint(state_fingerprint(ab), ab));
  // The same UUID in capitals names the same id but differs as text, and the check must refuse it.
  std::string upper = state_fingerprint(ab);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& sent : {upper, state_fingerprint(ba)}) {
    auto refused = history_check_fingerprint(sent, ab);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().get<CoreError::Rule>()->sentence, restoration_sentence::kChangedMeanwhile);
  }
}

TEST(RestorationRecords, WriteEveryFieldInOrderAbsentOnesAsNull) {
  // A default outcome has no event id and no new name, and both keys must still appear, as null.
  EXPECT_EQ(json::to_text(RestorationOutcome{}),
            R"({"restoration_event_id":null,"renamed_to":null,"values_changed":false,"tags_changed":false})");
  EXPECT_EQ(json::to_text(RestorationSkip{"relation", "Cible", "Liens", "target_gone"}),
            R"({"kind":"relation","name":"Cible","property_name":"Liens","reason":"target_gone"})");
  EXPECT_EQ(json::to_text(SnapshotRef{"t", std::nullopt}), R"({"id":"t","name":null})");
}

TEST(StoredValues, CompareAsJsonValues) {
  using T = std::optional<std::string>;
  struct Case {
    T a, b;
    bool same;
  };
  // Valid JSON, 200 arrays deep, to go past what the reader accepts.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The pairs also guard the limits of the leniency: a quoted "1" stays different from the number
  // 1, and array order counts although member order does not.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, "null", true},
      {" null ", std::nullopt, true},
      {"1", "1.0", false},
      {"1.0", "1.00", true},
      {"-3", "-3", true},
      {R"({"a":1,"b":[true,null]})", R"({ "b" : [true, null], "a" : 1 })", true},
      {R"({"a":1,"a":2})", R"({"a":2})", true},  // a repeated key counts once, by its last value
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {"[1,2]", "[2,1]", false},
      {"abc", "\"abc\"", true},  // a text that is not JSON reads as the string of itself
      {"abc", "abd", false},
      {"\"1\"", "1", false},
      {deep, deep, true},  // beyond the nesting budget: compared as the texts themselves
      {deep, "[]", false},
  };
  // An absent text prints as `<absent>`, so a failure tells it apart from the text `null`.
  for (const Case& c : cases)
    EXPECT_EQ(same_json_value(c.a, c.b), c.same)
        << c.a.value_or("<absent>") << " vs " << c.b.value_or("<absent>");
}

TEST(StoredValues, ReadingAndRestoringTexts) {
  EXPECT_FALSE(parse_stored_value(std::nullopt));
  EXPECT_FALSE(parse_stored_value("null"));
  EXPECT_EQ(*parse_stored_value("abc"), json::Value("abc"));
  EXPECT_EQ(restored_value_text(" null"), std::nullopt);
  EXPECT_EQ(restored_value_text("[1, 2]"), std::optional<std::string>("[1, 2]"));  // kept byte for byte
  EXPECT_EQ(parse_json_string(" \"é\" "), std::optional<std::string>("é"));
  // Unlike parse_stored_value, this reader does not take a text that is not JSON as a string, so
  // the bare letter gives nothing.
  EXPECT_EQ(parse_json_string("é"), std::nullopt);
  EXPECT_EQ(parse_json_string("3"), std::nullopt);
  EXPECT_EQ(json_string_field(R"({"id":"t","name":"Nom"})", "name"), std::optional<std::string>("Nom"));
  EXPECT_EQ(json_string_field(R"({"id":"t","name":null})", "name"), std::nullopt);
  EXPECT_EQ(json_string_field("pas du JSON", "name"), std::nullopt);
}

class RestorationContexts : public testing::RestorationWorkspace {};

TEST_F(RestorationContexts, AnObjectWithoutRowIsGoneEvenWithAJournal) {
  // The line is written without add_object, so the journal knows "ghost" but no row exists; the
  // row alone decides.
  line({"ghost", "name", {}, {}, json_string_text("A"), json_string_text("B"), 10});
  auto context = history_load_restoration_context(conn(), "ghost");
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().get<CoreError::Rule>()->sentence, restoration_sentence::kObjectGone);
}

TEST_F(RestorationContexts, AQuietObjectLoadsEmptyAndTypeChangesAreCollected) {
  add_object("quiet", "Calme");
  auto quiet = history_load_restoration_context(conn(), "quiet");
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->events.empty());
  EXPECT_TRUE(quiet->type_change_event_ids.empty());
  EXPECT_EQ(quiet->object.name, "Calme");

  add_object("busy", "Actif");
  // The type change counts among the events as well: two events are loaded, and only this one's id
  // lands in the set.
  const std::string change = line({"busy", "type_change", {}, {}, R"({"id":"a"})", R"({"id":"page"})", 10});
  line({"busy", "name", {}, {}, json_string_text("A"), json_string_text("Actif"), 11});
  auto busy = history_load_restoration_context(conn(), "busy");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->events.size(), 2u);
  EXPECT_EQ(busy->type_change_event_ids, (std::set<std::string, std::less<>>{change}));
}

TEST_F(RestorationContexts, AMissingDefinitionIsReadOnceAndRememberedAsMissing) {
  add_object("o", "O");
  auto context = history_load_restoration_context(conn(), "o");
  ASSERT_TRUE(context);
  EXPECT_EQ(*history_definition_cached(*context, conn(), "later"), std::nullopt);
  // Added between two lookups of one context: the second must still say missing, so that one
  // planning run sees one picture. A fresh context finds it.
  add_definition("later", "Plus tard");
  EXPECT_EQ(*history_definition_cached(*context, conn(), "later"), std::nullopt);  // answered from the cache
  auto fresh = history_load_restoration_context(conn(), "o");
  ASSERT_TRUE(fresh);
  auto found = history_definition_cached(*fresh, conn(), "later");
  // The outer test is for a failed read, the inner one for a definition that does not exist.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->name, "Plus tard");
}

}  // namespace
}  // namespace ombrel
