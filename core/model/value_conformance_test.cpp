/*
 * Checks the conformance rules first as pure functions, through tables of stored texts and
 * expected outcomes, then through saved definitions and whole databases. The fixture writes
 * misshaped values directly into the tables, and the tests save a definition or run the full pass,
 * then read back values, counts and journal events. The last two open database files of their own:
 * one compares the event ids of two equal databases, the other upgrades an older schema and
 * expects the values to be conformed on the way.
 */
#include "core/model/value_conformance.hpp"

#include <gtest/gtest.h>

#include <ranges>

#include "core/db/rows.hpp"
#include "core/model/property_values.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/schema/migrations/workspace.hpp"
#include "core/testing/legacy_database.hpp"
#include "core/testing/object_model.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

// Gives an outcome as one word, with the new text after "rewrite", so that the table can hold
// plain strings and a failure prints readably.
std::string describe(const ConformOutcome& o) {
  if (std::holds_alternative<ConformKeep>(o)) return "keep";
  if (std::holds_alternative<ConformDrop>(o)) return "drop";
  return "rewrite " + std::get<ConformRewrite>(o).text;
}

// The rows go through the single, list, multiple choice and relation rules, then texts that are
// not JSON and a container kind that is not known.
TEST(ConformValueToKind, Outcomes) {
  struct Case {
    const char* value_kind;
    const char* container_kind;
    const char* stored;
    const char* expected;
  };
  // Some rows differ by spelling alone. ["a", "b"] is rewritten under a multiple choice for its
  // space, and the escaped é because the writer puts out the letter itself, while ["a", "a"] under
  // a text list is kept, spaces and duplicate included. "weird" behaves as a single container.
  const Case cases[] = {
      {"text", "single", R"(["a","b"])", R"(rewrite "a")"},
      {"text", "single", R"([[],"",null,3])", "rewrite 3"},
      {"text", "single", R"([null,""])", "drop"},
      {"text", "single", "[]", "drop"},
      {"text", "single", "null", "keep"},
      {"text", "single", R"("")", "keep"},
      {"text", "single", R"("x")", "keep"},
      {"text", "single", "{}", "keep"},
      {"text", "single", R"([{}])", "rewrite {}"},
      {"text", "single", R"([[false]])", "rewrite false"},
      {"number", "list", "5", "rewrite [5]"},
      {"text", "list", "null", "drop"},
      {"text", "list", R"("")", "drop"},
      {"text", "list", R"("a")", R"(rewrite ["a"])"},
      {"text", "list", R"(["a", "a"])", "keep"},
      {"multi_select", "single", R"("a")", R"(rewrite ["a"])"},
      {"multi_select", "single", R"(["a","a",null,"",[],"b"])", R"(rewrite ["a","b"])"},
      {"multi_select", "single", "[1,1.0]", "keep"},
      {"multi_select", "single", "[null]", "drop"},
      {"multi_select", "single", R"([""])", "drop"},
      {"multi_select", "single", "null", "drop"},
      {"multi_select", "single", R"("")", "drop"},
      {"multi_select", "single", R"(["a", "b"])", R"(rewrite ["a","b"])"},
      {"multi_select", "single", R"(["a","b"])", "keep"},
      {"multi_select", "single", "true", "rewrite [true]"},
      {"multi_select", "single", R"(["é"])", "keep"},
      {"multi_select", "single", R"(["\u00e9"])", R"(rewrite ["é"])"},
      {"multi_select", "list", R"(["a","a"])", "keep"},
      {"relation", "single", R"(["a","b"])", "keep"},
      {"relation", "list", "not json", "keep"},
      {"text", "single", "abc", "keep"},
      {"multi_select", "single", "{oops", "keep"},
      {"text", "single", R"( ["a"] )", R"(rewrite "a")"},
      {"text", "weird", "5", "keep"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(conform_value_to_kind(c.stored, c.value_kind, c.container_kind)), c.expected)
        << c.value_kind << "/" << c.container_kind << " " << c.stored;
  }
}

// A value typed under an earlier kind of its definition lands as the change
// of kind converts the stored values; a value of the kind's shape lands as
// it is, whatever it holds; one that does not convert has no landing.
TEST(ValueOfCurrentKind, ConvertsOnlyWhatHasTheShapeOfAnotherKind) {
  // An empty `lands` means that the value does not convert and has nowhere to go.
  struct Case {
    const char* value_kind;
    const char* container_kind;
    const char* pushed;
    std::optional<std::string> lands;
  };
  // The number rows show the difference between shape and spelling: 12.50 is a number already and
  // keeps its last zero, while the text "12,5" is converted to 12.5. "hier" stays under a date
  // because any text has a date's shape, and "peut-être" finds no yes or no to become.
  const Case cases[] = {
      {"number", "single", R"("12,5")", "12.5"},
      {"number", "single", R"(" 3 ")", "3"},
      {"number", "single", R"("abc")", std::nullopt},
      {"number", "single", "12.50", "12.50"},
      {"number", "single", "null", "null"},
      {"text", "single", "12.5", R"("12.5")"},
      {"text", "single", "true", R"("Oui")"},
      {"text", "single", R"("abc")", R"("abc")"},
      {"text", "list", R"(["a","b"])", R"(["a","b"])"},
      {"number", "list", R"([1,null,2])", R"([1,null,2])"},
      {"checkbox", "single", R"("oui")", "true"},
      {"checkbox", "single", R"("peut-être")", std::nullopt},
      {"date", "single", R"("hier")", R"("hier")"},
      {"date", "single", "1700000000000", "1700000000000"},
      {"single_select", "single", R"("retiré de la liste")", R"("retiré de la liste")"},
      {"multi_select", "single", "[1,1.0]", "[1,1.0]"},
      {"relation", "single", R"("abc")", R"("abc")"},
      {"a later kind", "single", R"("abc")", R"("abc")"},
      {"number", "single", "not json", "not json"},
  };
  for (const auto& c : cases) {
    PropertyDefinition d;
    d.id = "d";
    d.value_kind = c.value_kind;
    d.container_kind = c.container_kind;
    EXPECT_EQ(value_of_current_kind(c.pushed, d), c.lands) << c.value_kind << "/" << c.container_kind << " " << c.pushed;
  }
}

class Conformance : public testing::ObjectModel {
 protected:
  // Inserts the row directly, so a misshaped value goes in as it is and no event is journaled for
  // it. The events counted later therefore come from the conformance alone.
  void put(std::string_view object_id, std::string_view definition_id, std::string_view text) {
    ASSERT_TRUE(db::execute(conn(), "INSERT INTO property_values (object_id, property_definition_id, value) "
                                    "VALUES (?1, ?2, ?3)",
                            {object_id, definition_id, text}));
  }
  // Nothing means that no row exists. A failed read returns nothing too, but fails the test
  // through the EXPECT.
  std::optional<std::string> stored(std::string_view object_id, std::string_view definition_id) {
    auto v = read_property_value(conn(), object_id, definition_id);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }
};

TEST_F(Conformance, SavingAKindChangeConformsAndJournals) {
  auto type = user_type("Livre");
  auto d = definition("genre", type, "text");
  // The container is turned into a list before any value is stored, so the setup itself has
  // nothing to conform.
  d.container_kind = "list";
  ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  auto a = object(type, "A"), b = object(type, "B"), c = object(type, "C");
  put(a.id, "genre", R"(["x","y"])");
  put(b.id, "genre", R"([])");
  put(c.id, "genre", R"(["z"])");

  // A new name leaves both kinds alone, so the save reports no changed object.
  auto renamed = d;
  renamed.name = "Genre";
  auto same = save_property_definition(conn(), renamed, &stamp_);
  ASSERT_TRUE(same) << same.error().display();
  EXPECT_TRUE(same->empty());
  EXPECT_EQ(*count_values_to_conform(conn(), "genre", "text", "list"), 0);
  // The preview takes kinds that are not saved yet: all three arrays misfit a single container. A
  // and C give up their first element and B's empty array has none, hence two conversions and one
  // removal.
  EXPECT_EQ(*count_values_to_conform(conn(), "genre", "text", "single"), 3);
  EXPECT_EQ(*tally_values_to_conform(conn(), "genre", "text", "single"), (ConformTally{2, 1}));

  auto single = renamed;
  single.container_kind = "single";
  auto changed = save_property_definition(conn(), single, &stamp_);
  ASSERT_TRUE(changed) << changed.error().display();
  // The save returns the objects in ascending order of id, which need not be the order they were
  // created in.
  std::vector<std::string> expected{a.id, b.id, c.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*changed, expected);
  EXPECT_EQ(stored(a.id, "genre"), R"("x")");
  EXPECT_EQ(stored(b.id, "genre"), std::nullopt);
  EXPECT_EQ(stored(c.id, "genre"), R"("z")");
  EXPECT_EQ(*count_values_to_conform(conn(), "genre", "text", "single"), 0);
  // The event text reads definition, old value, then new value after ">", with "-" for a removal.
  EXPECT_EQ(events_of(a.id), std::vector<std::string>{R"(property:genre:["x","y"]>"x")"});
  EXPECT_EQ(events_of(b.id), std::vector<std::string>{"property:genre:[]>-"});
}

// A change of value kind converts each value as retyping does; a value that
// does not convert goes, journaled, instead of staying under a kind it does
// not have (hidden under a relation, a text under a number). Retyping never
// converts a relation, so a relation definition turned into another kind
// loses its targets, each removal journaled. The count the page warns with
// says as much before the save.
TEST_F(Conformance, AKindChangeConvertsTheValuesOrRemovesThem) {
  // `after` is the plain value expected once saved, empty when it goes, and `events` the number
  // journaled for the object. Herbert,Asimov gives two events, one per target, although the object
  // is listed once.
  const struct {
    const char* from;
    const char* to;
    const char* stored;  // for a relation, its targets' names, comma-separated
    std::optional<std::string> after;
    std::size_t events;
  } cases[] = {
      {"text", "number", R"("12,5")", "12.5", 1},
      {"text", "number", R"("vers 1900")", std::nullopt, 1},
      {"text", "checkbox", R"("oui")", "true", 1},
      {"text", "relation", R"("Herbert")", std::nullopt, 1},
      {"text", "date", R"("2024-05-01")", R"("2024-05-01")", 0},
      {"text", "text", R"("même texte")", R"("même texte")", 0},
      {"relation", "text", "Herbert,Asimov", std::nullopt, 2},
      {"relation", "number", "Herbert", std::nullopt, 1},
      {"relation", "multi_select", "Herbert", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ">" + c.to + " " + c.stored);
    // Each case has a Type and a definition id of its own, so the counts by definition do not pick
    // up rows of an earlier case.
    auto type = user_type(std::string("Livre ") + c.from + c.to + c.stored);
    auto d = definition("auteur-" + type, type, c.from);
    auto o = object(type, "A");
    const bool relation = std::string_view(c.from) == "relation";
    if (relation) {
      std::int64_t position = 0;
      // Each name becomes an object of its own, linked in the order written: Herbert at position
      // 0, Asimov at 1.
      for (const auto name : std::views::split(std::string_view(c.stored), ',')) {
        auto target = object(type, std::string_view(name.begin(), name.end()));
        ASSERT_TRUE(db::execute(conn(), "INSERT INTO relation_values (object_id, property_definition_id, "
                                        "target_object_id, position) VALUES (?1, ?2, ?3, ?4)",
                                {o.id, d.id, target.id, position++}));
      }
    } else {
      put(o.id, d.id, c.stored);
    }
    // Cases without events expect no change at all: the date converts to the very same text, and
    // text to text is not a change of kind.
    const bool changes = c.events > 0;
    EXPECT_EQ(*count_values_to_conform(conn(), d.id, c.to, "single"), changes ? 1 : 0);
    // The warning names the removals apart from the conversions.
    EXPECT_EQ(*tally_values_to_conform(conn(), d.id, c.to, "single"),
              (ConformTally{changes && c.after ? 1 : 0, changes && !c.after ? 1 : 0}));
    // Only the value kind changes, so what the save does comes from the conversion and not from a
    // new container.
    auto retyped = d;
    retyped.value_kind = c.to;
    auto saved = save_property_definition(conn(), retyped, &stamp_);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(*saved, changes ? std::vector<std::string>{o.id} : std::vector<std::string>{});
    EXPECT_EQ(stored(o.id, d.id), c.after);
    // Holds in both directions: a relation turned into another kind loses its rows, and a text
    // turned into a relation is removed without creating one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE property_definition_id = ?1", {d.id}), 0);
    EXPECT_EQ(*count_values_to_conform(conn(), d.id, c.to, "single"), 0);
    EXPECT_EQ(events_of(o.id).size(), c.events);
  }
}

TEST_F(Conformance, NewDefinitionConformsNothing) {
  auto type = user_type("Livre");
  auto o = object(type, "A");
  PropertyDefinition d;
  d.id = "fresh";
  d.object_type_id = type;
  d.name = "x";
  d.value_kind = "multi_select";
  d.container_kind = "single";
  // A value under the id before the definition exists (foreign keys off for the setup).
  ASSERT_TRUE(conn().execute_batch("PRAGMA foreign_keys = OFF"));
  // "a" is not the array a multiple choice asks for, so a conformance pass would rewrite it. That
  // it stays shows that no pass ran.
  put(o.id, "fresh", R"("a")");
  ASSERT_TRUE(conn().execute_batch("PRAGMA foreign_keys = ON"));
  // No row exists under "fresh" before this save, so there are no earlier kinds to compare with
  // and the values are left alone.
  auto saved = save_property_definition(conn(), d, &stamp_);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_TRUE(saved->empty());
  EXPECT_EQ(stored(o.id, "fresh"), R"("a")");
  // An unknown definition is not an error: the call succeeds with an empty list.
  EXPECT_TRUE(conform_property_values(conn(), "nobody", &stamp_)->empty());
}

// Every definition saved under an empty id would be one row, the next
// replacing the last: an empty or blank id is refused with its text, and
// nothing is written.
TEST_F(Conformance, AnEmptyOrBlankDefinitionIdIsRefusedAndWritesNothing) {
  auto type = user_type("Livre");
  const auto before = count("SELECT COUNT(*) FROM property_definitions");
  // The last id is a no-break space and an em space, so trimming ASCII blanks alone would let it
  // through.
  for (const std::string id : {"", " ", "\t\n", "\u00a0\u2003"}) {
    PropertyDefinition d;
    d.id = id;
    d.object_type_id = type;
    d.name = "Auteur";
    d.value_kind = "text";
    d.container_kind = "single";
    auto saved = save_property_definition(conn(), d, &stamp_);
    ASSERT_FALSE(saved) << "[" << id << "]";
    EXPECT_EQ(saved.error().display(), kBlankDefinitionIdText);
    EXPECT_EQ(*find_property_definition(conn(), id), std::nullopt) << "[" << id << "]";
  }
  // The total also catches a row written under some other id, which the lookup by id would miss.
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions"), before);
}

// A definition belongs to one Type or to one object: neither, or both, is
// refused in words, not with the table's check, and nothing is written.
TEST_F(Conformance, ADefinitionWithNeitherOrBothScopesIsRefusedInWords) {
  auto type = user_type("Livre");
  // A real object as owner, so that the second case is refused for naming two scopes and not for
  // an owner that does not exist.
  auto holder = object(type, "A");
  const auto before = count("SELECT COUNT(*) FROM property_definitions");
  struct Case {
    std::optional<std::string> type, owner;
    std::string_view refusal;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, kDefinitionWithoutScopeText},
                        Case{type, holder.id, kDefinitionWithTwoScopesText}}) {
    PropertyDefinition d;
    d.id = "d-sans-place";
    d.object_type_id = c.type;
    d.owner_object_id = c.owner;
    d.name = "Auteur";
    d.value_kind = "text";
    d.container_kind = "single";
    auto saved = save_property_definition(conn(), d, &stamp_);
    ASSERT_FALSE(saved);
    // The kind of error matters as well as its text: a refusal by the table's check would not be a
    // Rule.
    EXPECT_TRUE(saved.error().get<CoreError::Rule>());
    EXPECT_EQ(saved.error().display(), c.refusal);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions"), before);
}

// The second run must find nothing to do: what the first one writes is already in the compact text
// that the comparison keeps.
TEST_F(Conformance, ConformAllTwiceThenNothing) {
  auto type = user_type("Livre");
  auto d = definition("tags", type, "multi_select");
  auto o = object(type, "A"), p = object(type, "B");
  // ["a", "a"] loses its duplicate and becomes ["a"], and null is dropped under a multiple choice,
  // so two values change.
  put(o.id, "tags", R"(["a", "a"])");
  put(p.id, "tags", "null");
  auto first = conform_all_values(conn(), "041");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, 2);
  EXPECT_EQ(stored(o.id, "tags"), R"(["a"])");
  EXPECT_EQ(stored(p.id, "tags"), std::nullopt);
  EXPECT_EQ(*conform_all_values(conn(), "041"), 0);
  // Counted after both runs: one event for each of the two changes and none from the second pass.
  // changed_by is NULL because a migration has no user behind it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE is_baseline = 0 AND changed_by IS NULL "
                  "AND event_kind = 'property'"),
            2);
}

TEST_F(Conformance, SameDataInTwoDatabasesGivesTheSameEventIds) {
  // Leaves out the baselines and sorts by id, so the two lists can be compared directly. A failed
  // read gives an empty list, which the size check below would catch for the first database.
  auto read_ids = [](db::Connection& c) {
    auto ids = db::read_all_rows(c, "SELECT id FROM object_events WHERE is_baseline = 0 ORDER BY id", {},
                                 db::column_text);
    return ids ? *ids : std::vector<std::string>{};
  };
  auto fill = [](db::Connection& c) {
    // The ids and times are fixed, so both databases hold the same rows and an event id derived
    // from them can come out the same.
    ASSERT_TRUE(c.execute_batch(R"sql(
      INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) VALUES ('t', 'T', 'Ts', 0, 1, 1);
      INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('o1', 't', 'A', 0, 5, 5);
      INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position)
        VALUES ('d', 't', 'D', 'text', 'single', 0);
      INSERT INTO property_values VALUES ('o1', 'd', '["v"]');
    )sql"));
  };
  testing::TempDir dir;
  std::vector<std::vector<std::string>> ids;
  for (const char* name : {"a.db", "b.db"}) {
    auto c = open_workspace_db(dir / name);
    ASSERT_TRUE(c);
    ASSERT_TRUE(migrate_workspace_db(*c));
    // Filled after the migration, so the misshaped value is still there for the explicit pass
    // below.
    fill(*c);
    ASSERT_TRUE(conform_all_values(*c, "041"));
    ids.push_back(read_ids(*c));
  }
  // Two empty lists would be equal as well, so the single expected event is checked first.
  ASSERT_EQ(ids[0].size(), 1u);
  EXPECT_EQ(ids[0], ids[1]);
}

// A database made by scripts 1..40 with misshaped values, then opened: the
// follow-up of version 41 conforms them.
TEST(ConformFollowUp, RunsAfterVersion41) {
  testing::TempDir dir;
  // Stops at version 40, so that the rows below are in place before version 41 and its follow-up
  // run.
  auto c = testing::database_at(dir / "w.db", 40);
  // Each definition holds a value of the wrong shape: a bare choice, an array under a single text
  // and a bare number under a list.
  auto setup = c.execute_batch(R"sql(
    INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) VALUES ('t', 'T', 'Ts', 0, 1, 1);
    INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES ('o1', 't', 'A', 0, 5, 5);
    INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position)
      VALUES ('m', 't', 'M', 'multi_select', 'single', 0), ('s', 't', 'S', 'text', 'single', 1),
             ('l', 't', 'L', 'number', 'list', 2);
    INSERT INTO property_values VALUES ('o1', 'm', '"a"'), ('o1', 's', '["x"]'), ('o1', 'l', '4');
  )sql");
  ASSERT_TRUE(setup) << setup.error().display();
  // Nothing here calls the conformance itself: opening the older database through the migration
  // has to be enough.
  auto migrated = migrate_workspace_db(c);
  ASSERT_TRUE(migrated) << migrated.error().display();
  auto values = db::read_all_rows(c, "SELECT property_definition_id || '=' || value FROM property_values ORDER BY 1",
                                  {}, db::column_text);
  ASSERT_TRUE(values);
  // In order of definition id: 4 is wrapped for the list, "a" becomes a list of choices and ["x"]
  // is reduced to its element.
  EXPECT_EQ(*values, (std::vector<std::string>{"l=[4]", R"(m=["a"])", R"(s="x")"}));
  auto events = db::read_one_row(
      c, "SELECT COUNT(*) FROM object_events WHERE object_id = 'o1' AND is_baseline = 0 AND event_kind = 'property'",
      {}, db::column_integer);
  ASSERT_TRUE(events);
  // One event for each of the three values changed.
  EXPECT_EQ(*events, 3);
  // A follow-up that has run must leave no pending note behind.
  auto pending = db::read_one_row(c, "SELECT COUNT(*) FROM migration_notes WHERE note_kind = 'pending_follow_up'",
                                  {}, db::column_integer);
  EXPECT_EQ(*pending, 0);
}

}  // namespace
}  // namespace ombrel
