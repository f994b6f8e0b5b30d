// Search and reference commands as the page calls them: what they answer
// with and without an open workspace, and what they report.
#include "app/commands/search.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"
#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "json/record.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// The page may ask these commands while a workspace is still opening, so each must answer 200 with
// its own empty form: null for four of them and [] for the three that list rows.
TEST(SearchCommands, WithoutAnOpenWorkspaceEachAnswersEmpty) {
  testing::AppFixture fx;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"reindex_object", "null"},          {"build_search_index", "null"},
      {"rebuild_reference_index", "null"}, {"quick_access_property_matches", "null"},
      {"quick_access_search", "[]"},       {"list_referencing_objects", "[]"},
      {"list_relating_objects", "[]"},
  };
  for (const auto& [name, empty] : cases) {
    // One argument object serves all seven commands. Each picks out the keys it declares, so the
    // surplus keys must not make the call fail.
    auto answer =
        fx.call(name, R"({"objectId":"o","query":"q","filters":null,)"
                      R"("clause":{"property_definition_id":"d","value":{"kind":"current_object"}}})");
    EXPECT_EQ(answer.status, 200) << name << ": " << answer.body;
    EXPECT_EQ(answer.body, empty) << name;
  }
}

class SearchSession : public ::testing::Test {
 protected:
  // A fatal assertion here fails the test before its body runs, so no test goes on with half of
  // the targets.
  void SetUp() override {
    // The targets the references fixture names, and its content in o-a.
    for (auto id : {"obj-a", "obj-b", "obj-card", "obj-inner", "42"})
      ASSERT_TRUE(insert_object_row(
          s_.conn(), id, NewObject{"page", std::string("cible ") + id, std::nullopt, std::nullopt}));
    // The append goes straight to the content store and leaves object_references as it was. Tests
    // therefore reindex or rebuild before they expect backlinks from o-a.
    ASSERT_TRUE(app_append_content_update(s_.conn(), "o-a", ombrel::testing::fixture_state("references")));
  }
  ModelSession s_;
};

TEST_F(SearchSession, ReindexingAnObjectReportsItsReferences) {
  EXPECT_EQ(s_.ok("reindex_object", R"({"objectId":"o-a"})"), "null");
  EXPECT_EQ(s_.queued(), std::vector<std::string>{"set_object_references:o-a"});
  // queued() shows only the kind and the object id, so the targets have to be read from the stored
  // payload itself.
  auto payload = db::read_one_row(s_.conn(), "SELECT payload FROM sync_queue", {}, db::column_text);
  ASSERT_TRUE(payload);
  // The targets are expected in text order, which puts "42" before the obj- ids. The whole string
  // is compared, so a change in key order fails too.
  EXPECT_EQ(*payload, R"({"kind":"set_object_references","source_object_id":"o-a",)"
                      R"("target_object_ids":["42","obj-a","obj-b","obj-card","obj-inner"]})");
  EXPECT_EQ(s_.ok("list_referencing_objects", R"({"objectId":"obj-a"})"),
            R"([{"object_id":"o-a","name":"nom o-a","property_name":null}])");
  // o-c exists but is not named by the fixture: an object without backlinks gets an empty list,
  // not null.
  EXPECT_EQ(s_.ok("list_referencing_objects", R"({"objectId":"o-c"})"), "[]");
  // An unknown id is no error and reports nothing.
  s_.clear_queue();
  EXPECT_EQ(s_.ok("reindex_object", R"({"objectId":"inconnu"})"), "null");
  EXPECT_TRUE(s_.queued().empty());
}

// Held on a server, every reindex reports its references; hosted here, the
// report only bumps the revision, and references found as they were do not.
TEST(SearchCommands, ReindexingAgainWithTheSameReferencesChangesNothingInALocalWorkspace) {
  for (const bool remote : {true, false}) {
    ModelSession s(remote);
    for (auto id : {"obj-a", "obj-b", "obj-card", "obj-inner", "42"})
      ASSERT_TRUE(insert_object_row(s.conn(), id, NewObject{"page", id, std::nullopt, std::nullopt}));
    ASSERT_TRUE(app_append_content_update(s.conn(), "o-a", ombrel::testing::fixture_state("references")));
    EXPECT_EQ(s.ok("reindex_object", R"({"objectId":"o-a"})"), "null");
    // The queue is emptied and the revision read only after the first indexing, so that what
    // follows measures the repeat alone.
    s.clear_queue();
    const auto revision = s.revision();
    EXPECT_EQ(s.ok("reindex_object", R"({"objectId":"o-a"})"), "null");
    EXPECT_EQ(s.queued().size(), remote ? 1u : 0u) << remote;
    // From a baseline of r, the unchanged repeat gives r + 1 with a server and r without one. The
    // changed set below then gives r + 2 and r + 1, so each mode moves by one there.
    EXPECT_EQ(s.revision(), remote ? revision + 1 : revision) << remote;
    // References that differ from the stored ones are a change again.
    ASSERT_TRUE(
        db::run(s.conn(),
                "DELETE FROM object_references WHERE source_object_id = 'o-a' AND target_object_id = '42'"));
    EXPECT_EQ(s.ok("reindex_object", R"({"objectId":"o-a"})"), "null");
    EXPECT_EQ(s.revision(), remote ? revision + 2 : revision + 1) << remote;
    // The deleted link to 42 is back and the other four were not doubled, which makes five rows
    // again.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_references WHERE source_object_id = 'o-a'"), 5) << remote;
  }
}

TEST_F(SearchSession, BacklinksComeByNameInOneRead) {
  ASSERT_TRUE(app_append_content_update(s_.conn(), "o-b", ombrel::testing::fixture_state("references")));
  // These names go against both the id order and the byte order, where "Z" comes before "a". Only
  // a comparison by name that ignores case puts abeille before Zèbre.
  ASSERT_TRUE(db::run(s_.conn(), "UPDATE objects SET name = 'Zèbre' WHERE id = 'o-a'"));
  ASSERT_TRUE(db::run(s_.conn(), "UPDATE objects SET name = 'abeille' WHERE id = 'o-b'"));
  s_.ok("rebuild_reference_index", "{}");
  EXPECT_EQ(s_.ok("list_referencing_objects", R"({"objectId":"obj-b"})"),
            R"([{"object_id":"o-b","name":"abeille","property_name":null},)"
            R"({"object_id":"o-a","name":"Zèbre","property_name":null}])");
  EXPECT_TRUE(s_.queued().empty()) << "rebuilt references stay local";
}

TEST_F(SearchSession, RebuildingTheReferencesDropsRowsOfObjectsWithoutContent) {
  // A stale link planted by hand: o-c has no content that could name obj-a, so a rebuild that only
  // added rows would leave it there.
  ASSERT_TRUE(db::run(s_.conn(), "INSERT INTO object_references VALUES ('o-c', 'obj-a')"));
  EXPECT_EQ(s_.ok("rebuild_reference_index", "{}"), "null");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_references WHERE source_object_id = 'o-c'"), 0);
  // o-a was never reindexed in this test, so its five links show that the rebuild also fills in
  // what was absent.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_references WHERE source_object_id = 'o-a'"), 5);
}

TEST_F(SearchSession, QuickAccessWithNullFiltersEqualsTheEmptyRecord) {
  EXPECT_EQ(s_.ok("build_search_index", "{}"), "null");
  auto with_null = s_.ok("quick_access_search", R"({"query":"voir","filters":null})");
  // Makes sure the reference answer holds a hit; otherwise the equalities below would also pass on
  // empty lists.
  EXPECT_NE(with_null.find(R"("object_id":"o-a")"), std::string::npos) << with_null;
  EXPECT_EQ(s_.ok("quick_access_search", R"({"query":"voir","filters":{}})"), with_null);
  EXPECT_EQ(s_.ok("quick_access_search",
                  R"({"query":"voir","filters":{"objectTypeIds":[],"createdBy":[],"updatedBy":[],)"
                  R"("updatedAfter":null,"updatedBefore":null,"property":null}})"),
            with_null);
  EXPECT_EQ(s_.ok("quick_access_search", R"({"query":"voir"})"), with_null);
  // A filter that matches no hit has to empty the list. Without this check, a command that ignored
  // its filters altogether would pass every comparison above.
  EXPECT_EQ(s_.ok("quick_access_search", R"({"query":"voir","filters":{"objectTypeIds":["task"]}})"), "[]");
}

TEST_F(SearchSession, PropertyMatchesAndRelations) {
  // null and [] mean different things here: an unknown property definition gives null, while a
  // known one without a match gives an empty list.
  EXPECT_EQ(
      s_.ok("quick_access_property_matches",
            R"({"clause":{"property_definition_id":"absente","value":{"kind":"literal","value":"\"x\""}}})"),
      "null");
  // The request names no object for current_object to stand for, so the clause matches nothing,
  // yet the answer stays a list.
  EXPECT_EQ(s_.ok("quick_access_property_matches",
                  R"({"clause":{"property_definition_id":"d-1","value":{"kind":"current_object"}}})"),
            "[]");
  // A literal is itself JSON text inside a JSON string: once decoded, the value still carries its
  // own quotes around x.
  EXPECT_EQ(
      s_.ok("quick_access_property_matches",
            R"({"clause":{"property_definition_id":"d-1","value":{"kind":"literal","value":"\"x\""}}})"),
      R"(["o-t"])");
  // o-t points to o-c through two relation properties: two rows, by position.
  s_.definition("r-2", "ty-a", std::nullopt, "relation", 5);
  // r-2 is defined and linked first but has position 5 against 4 for r-1, so the expected order
  // cannot come from insertion.
  s_.definition("r-1", "ty-a", std::nullopt, "relation", 4);
  ASSERT_TRUE(db::run(
      s_.conn(), "INSERT INTO relation_values VALUES ('o-t', 'r-2', 'o-c', 0), ('o-t', 'r-1', 'o-c', 0)"));
  EXPECT_EQ(s_.ok("list_relating_objects", R"({"objectId":"o-c"})"),
            R"([{"object_id":"o-t","name":"nom o-t","property_name":"r-1"},)"
            R"({"object_id":"o-t","name":"nom o-t","property_name":"r-2"}])");
}

// Page A mentions B, B mentions C. B leaves (to the trash, or with its Type)
// and comes back: its own references, the mentions of it and its search
// text are there again without the workspace being reopened.
TEST(RestoredObjects, AreFoundAndLinkedAgain) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> leave;  // command, arguments
    // A restore needs the id of the trash entry, known only once the deletion has run, so it
    // cannot be listed among the fixed commands of `leave`.
    bool restore_from_trash;
  };
  const std::vector<Case> cases = {
      {"trash + restore B", {{"delete_object", R"({"id":"obj-a","deletedBy":"p"})"}}, true},
      {"trash-mode Type deletion + undo",
       {{"trash_objects_and_delete_object_type", R"({"id":"ty-b","deletedBy":"p"})"},
        {"undo_delete_object_type", R"({"id":"ty-b","changedBy":"p"})"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool remote : {true, false}) {
      SCOPED_TRACE(remote ? "remote" : "hosted here");
      ModelSession s(remote);
      // Page A is o-a, B is obj-a and C is obj-b. Only obj-a has the type ty-b, so deleting that
      // Type takes B away and leaves A and C in place.
      ASSERT_TRUE(insert_object_row(s.conn(), "obj-a", NewObject{"ty-b", "Bravo", std::nullopt, std::nullopt}));
      ASSERT_TRUE(insert_object_row(s.conn(), "obj-b", NewObject{"page", "Charlie", std::nullopt, std::nullopt}));
      // The references fixture names obj-a and obj-b, and holds the word "voir".
      for (auto id : {"o-a", "obj-a"})
        ASSERT_TRUE(app_append_content_update(s.conn(), id, ombrel::testing::fixture_state("references")));
      for (auto id : {"o-a", "obj-a"}) s.ok("reindex_object", std::string(R"({"objectId":")") + id + "\"}");
      s.ok("build_search_index", "{}");
      // Both pages hold the same fixture, which names obj-a, so obj-a is also one of its own
      // backlinks. The same two rows therefore answer for obj-b further down.
      const std::string a_and_b =
          R"([{"object_id":"obj-a","name":"Bravo","property_name":null},)"
          R"({"object_id":"o-a","name":"nom o-a","property_name":null}])";
      // The links must be there before B leaves, or finding them afterwards would prove nothing
      // about its return.
      ASSERT_EQ(s.ok("list_referencing_objects", R"({"objectId":"obj-a"})"), a_and_b);

      for (const auto& [command, args] : c.leave) s.ok(command, args);
      if (c.restore_from_trash) {
        auto trash_id = db::read_one_row(s.conn(), "SELECT id FROM trash", {}, db::column_text);
        ASSERT_TRUE(trash_id);
        s.ok("restore_trash_entry", R"({"trashId":")" + *trash_id + R"("})");
      }
      // B must be back under its old id before the indexes are judged; a failed restore would
      // otherwise look like a fault of the indexing.
      ASSERT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'obj-a'"), 1);

      EXPECT_EQ(s.ok("list_referencing_objects", R"({"objectId":"obj-a"})"), a_and_b);
      EXPECT_EQ(s.ok("list_referencing_objects", R"({"objectId":"obj-b"})"), a_and_b);
      auto by_name = s.ok("quick_access_search", R"({"query":"Bravo"})");
      EXPECT_NE(by_name.find(R"("object_id":"obj-a")"), std::string::npos) << by_name;
      // o-a's own name does not contain Bravo, so this hit comes from its indexed content, which
      // mentions obj-a. The pages that mention B must be indexed again too, not just B.
      EXPECT_NE(by_name.find(R"("object_id":"o-a")"), std::string::npos) << by_name;
      auto by_text = s.ok("quick_access_search", R"({"query":"voir"})");
      // No name contains "voir", so this hit shows that the content of obj-a is searchable again
      // and not only its title.
      EXPECT_NE(by_text.find(R"("object_id":"obj-a")"), std::string::npos) << by_text;
    }
  }
}

// Objects brought back in numbers are indexed in steps after their command:
// the objects and those that mention them, reported; nothing once another
// workspace is open; a step that fails says so instead of answering success.
TEST_F(SearchSession, ReturnedObjectsIndexedInStepsEndWithTheirWorkspaceOrTheirFailure) {
  auto& ws = *s_.session();
  // The open workspace is w-1, so this id ends the work at once. That counts as success, but
  // nothing may be indexed or reported.
  EXPECT_TRUE(reindex_returned_objects_in_steps(ws, "autre", {"obj-a"}));
  EXPECT_EQ(s_.ok("list_referencing_objects", R"({"objectId":"obj-a"})"), "[]");
  EXPECT_TRUE(s_.queued().empty());

  // Hiding the table makes the read of the content fail inside a step, and the database error then
  // names the missing table.
  ASSERT_TRUE(s_.conn().execute_batch("ALTER TABLE object_content_updates RENAME TO hidden_updates"));
  auto failed = reindex_returned_objects_in_steps(ws, "w-1", {"obj-a"});
  // The table gets its name back before any assertion can leave the test, and the later successful
  // run needs it.
  ASSERT_TRUE(s_.conn().execute_batch("ALTER TABLE hidden_updates RENAME TO object_content_updates"));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("object_content_updates"), std::string::npos) << failed.error();
  EXPECT_TRUE(s_.queued().empty());

  EXPECT_TRUE(reindex_returned_objects_in_steps(ws, "w-1", {"obj-a"}));
  EXPECT_EQ(s_.ok("list_referencing_objects", R"({"objectId":"obj-a"})"),
            R"([{"object_id":"o-a","name":"nom o-a","property_name":null}])");
  // obj-a has no content here and so no references of its own to report. The one report comes from
  // o-a, which mentions it.
  EXPECT_EQ(s_.queued(), std::vector<std::string>{"set_object_references:o-a"});
}

// The mentions a template's text brings are backlinks of the object it
// fills at once, made from the template or applied to it, without the
// object being reindexed first.
TEST(TemplatedObjects, AreLinkedAtOnce) {
  for (bool applied : {false, true}) {
    SCOPED_TRACE(applied ? "template applied" : "made from a template");
    ModelSession s;
    ASSERT_TRUE(insert_object_row(s.conn(), "obj-a", NewObject{"page", "Bravo", std::nullopt, std::nullopt}));
    ASSERT_TRUE(insert_object_row(s.conn(), "obj-b", NewObject{"page", "Charlie", std::nullopt, std::nullopt}));
    ASSERT_TRUE(insert_object_row(s.conn(), "tpl", NewObject{"page", "Modèle", std::nullopt, std::nullopt}));
    ASSERT_TRUE(db::run(s.conn(), "UPDATE objects SET is_template = 1 WHERE id = 'tpl'"));
    // The references fixture names obj-a and obj-b.
    ASSERT_TRUE(app_append_content_update(s.conn(), "tpl", ombrel::testing::fixture_state("references")));
    // An applied template fills the existing o-a, whereas create_object makes a new id that has to
    // be read from its answer.
    std::string filled = "o-a";
    if (applied) {
      s.ok("apply_template", R"({"templateId":"tpl","targetObjectId":"o-a","changedBy":"p"})");
    } else {
      auto made = json::parse(s.ok("create_object",
                                   R"({"object":{"object_type_id":"page","name":"Neuf","template_id":"tpl"}})"));
      ASSERT_TRUE(made && made->find("id"));
      filled = made->find("id")->as_string();
    }
    // No reindex_object call comes before this read, so the link can only have been written by the
    // template command itself.
    const auto referencing = s.ok("list_referencing_objects", R"({"objectId":"obj-b"})");
    EXPECT_NE(referencing.find(R"("object_id":")" + filled + "\""), std::string::npos) << referencing;
    // The command may queue other operations as well, so only reports of references are counted:
    // one for the filled object, with no duplicate.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.kind') = "
                      "'set_object_references'"),
              1);
  }
}

}  // namespace
}  // namespace ombrel::app
