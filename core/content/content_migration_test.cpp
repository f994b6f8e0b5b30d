/*
 * Runs the content passes against a migrated workspace database: reading a batch, applying the
 * page's answers, then reading again. The fixture classes insert objects, versions and trash
 * entries directly in SQL, while document contents go through the update log. The tests pin which
 * states are offered, what an apply writes and counts, and when a pass is recorded: a failed item
 * leaves it open, and a recorded pass neither offers nor writes anything. Note texts are compared
 * literally in many places, so rewording a message means changing these tests.
 */
#include "core/content/content_migration.hpp"

#include <gtest/gtest.h>

#include "core/content/content_migration/resolve.hpp"
#include "core/content/content_migration/toggle.hpp"
#include "core/content/content_migration/trash_slots.hpp"
#include "core/content/content_migration/view_templates.hpp"
#include "core/content/content_migration/wikilink.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

using testing::fixture_state;

// Spells bytes as the JSON array a trash snapshot holds, without spaces: {1, 255} becomes
// "[1,255]". The exact form matters, since snapshots are compared as text.
std::string byte_array(const db::Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

// Each helper stores one kind of row. They return void because `ASSERT_TRUE` can only be used in
// such a function.
class ContentPasses : public testing::MigratedWorkspace {
 protected:
  // The query must yield a row, as COUNT(*) and MAX do even over no matching rows.
  std::int64_t count(std::string_view sql) { return *db::read_one_row(conn(), sql, {}, db::column_integer); }
  std::string text(std::string_view sql) { return *db::read_one_row(conn(), sql, {}, db::column_text); }

  // `created_at` also fills `updated_at`. Its default of 0 leaves objects tied, so a test that
  // depends on age has to pass it.
  void object(std::string_view id, std::string_view type, std::string_view name, std::int64_t created_at = 0,
              int is_template = 0) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                        {id, type, name, is_template, created_at}));
  }
  // Each call appends one update to the object's log, so calling it twice gives a log of two rows.
  void content(std::string_view id, const db::Bytes& state) {
    ASSERT_TRUE(app_append_content_update(conn(), id, state));
  }
  // The target need not exist as an object. For such a version, `properties` can carry the type
  // that the missing object had.
  void version(std::string_view id, std::string_view target, const db::Bytes& bytes,
               const std::optional<std::string>& properties = std::nullopt) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, created_at, "
                        "properties_snapshot) VALUES (?1, ?2, 'auto', 't', ?3, 0, ?4)",
                        {id, target, bytes, properties}));
  }
  void trash(std::string_view id, const std::string& snapshot) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES (?1, ?1, ?2, 0)",
                        {id, snapshot}));
  }

  // The stored states of the toggle and framework tests.
  void store_toggle_sources() {
    // A page and a task that hold toggles: both are offered as objects.
    object("p-toggle", "page", "A");
    content("p-toggle", fixture_state("deep-toggle"));
    object("t-task", "task", "T");
    content("t-task", fixture_state("whiteboard-toggle"));
    // The same bytes as the task's, but on a whiteboard, so the type alone keeps them out of the
    // batch.
    object("wb", "whiteboard", "W");
    content("wb", fixture_state("whiteboard-toggle"));
    object("p-plain", "page", "P");
    // This state is not offered; later tests use the page as a bystander and as the item that
    // fails.
    content("p-plain", fixture_state("toggle-word"));
    object("p-corrupt", "page", "C");
    // The whole log is stored, so merging the object's updates fails and the batch reports it in a
    // note.
    for (const auto& u : testing::fixture_log("log-truncated.log")) content("p-corrupt", u);
    // Four versions that differ in one respect each: a normal target, a missing target whose
    // property snapshot says whiteboard, a whiteboard target, and bytes that do not decode. Only
    // the first is offered.
    version("v1", "p-plain", fixture_state("deep-toggle"));
    version("v-gone-wb", "gone", fixture_state("deep-toggle"),
            R"({"format_version":1,"object_type_id":"whiteboard","state":{"name":"W","property_values":{},"relations":{},"tag_ids":[]}})");
    version("v-wb", "wb", fixture_state("deep-toggle"));
    version("v-bad", "p-plain", testing::fixture_log("log-truncated.log")[1]);
    const std::string toggle = byte_array(fixture_state("whiteboard-toggle"));
    // The root's state takes slot 0 and the empty child slot 1, so the toggle sits in slot 2.
    trash("tr1", R"({"content_state":)" + byte_array(fixture_state("paragraphs")) +
                     R"(,"children":[{"content_state":[]},{"content_state":)" + toggle + "}]}");
    // The root is a whiteboard and takes no slot, so its children are slots 0 and 1. "zeta" comes
    // first and the last child has both state keys, which lets the apply test see key sorting and
    // what happens to the older key.
    trash("tr-wb", R"({"zeta":true,"entry":{"entry_kind":"whiteboard"},"content_state":)" + toggle +
                       R"(,"children":[{"content_state":)" + toggle + R"(},{"content_state":)" + toggle +
                       R"(,"yjs_state":[1,2]}]})");
    trash("tr-bad", "{pas du JSON");
  }
};

// Reduces items to "kind:id:slot", for example "trash:tr1:2", so that a failed comparison prints
// something readable instead of state bytes.
std::vector<std::string> item_labels(const std::vector<ContentItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.kind + ":" + i.id + ":" + std::to_string(i.slot));
  return out;
}

TEST_F(ContentPasses, TheToggleBatchOffersWhatHoldsAToggleInSourceOrder) {
  store_toggle_sources();
  auto batch = read_toggle_migration_items(conn());
  ASSERT_TRUE(batch) << batch.error().display();
  EXPECT_FALSE(batch->already_done);
  // Objects come first, then versions, then trash. The whiteboards are absent, and "tr1" appears
  // once, for the single slot that holds a toggle.
  EXPECT_EQ(item_labels(batch->items),
            (std::vector<std::string>{"object:p-toggle:0", "object:t-task:0", "version:v1:0", "trash:tr1:2",
                                      "trash:tr-wb:0", "trash:tr-wb:1"}));
  EXPECT_EQ(batch->items[1].state, **load_content_doc(conn(), "t-task"));  // the whole merged state
  EXPECT_EQ(batch->items[2].state, fixture_state("deep-toggle"));           // the bytes as stored
  // Three sources could not be read, and each left a note instead of failing the whole read. The
  // kinds differ by where the failure arose: merging an object's log, decoding a version, parsing
  // a snapshot.
  ASSERT_EQ(batch->notes.size(), 3u);
  EXPECT_EQ(batch->notes[0].note_kind, "content_decode_failed");
  EXPECT_EQ(batch->notes[0].subject_id, "p-corrupt");
  EXPECT_TRUE(batch->notes[0].detail.starts_with("object_content_updates : update Yjs invalide pour le node p-corrupt : "))
      << batch->notes[0].detail;
  EXPECT_EQ(batch->notes[1].note_kind, "toggle_decode_failed");
  EXPECT_EQ(batch->notes[1].subject_id, "v-bad");
  EXPECT_TRUE(batch->notes[1].detail.starts_with("version : update Yjs invalide pour le node v-bad : "));
  EXPECT_EQ(batch->notes[2].note_kind, "trash_snapshot_unreadable");
  EXPECT_EQ(batch->notes[2].subject_id, "tr-bad");
  EXPECT_TRUE(batch->notes[2].detail.starts_with("snapshot JSON illisible : "));
  // Marks exist for the two offered objects only; versions and trash states have no update log to
  // compare.
  EXPECT_EQ(batch->read_marks.size(), 2u);
  // The mark is the highest update id in the log, so a later append is bound to exceed it.
  EXPECT_EQ(batch->read_marks.at("p-toggle"), count("SELECT MAX(id) FROM object_content_updates WHERE object_id = 'p-toggle'"));
  // Reading writes nothing and can be repeated.
  EXPECT_EQ(item_labels(read_toggle_migration_items(conn())->items), item_labels(batch->items));
}

TEST_F(ContentPasses, TheApplyWritesEveryKindAndRecordsThePassOnce) {
  store_toggle_sources();
  const db::Bytes plain = fixture_state("paragraphs");
  const db::Bytes word = fixture_state("toggle-word");
  // One batch covers the kinds the apply accepts as well as answers that must write nothing. No
  // read marks are passed in this test, so the objects are written without comparing their logs.
  const std::vector<ContentItemResult> results = {
      {"p-toggle", "object", 0, plain, std::nullopt},
      {"t-task", "pm_task", 0, plain, std::nullopt},
      {"v1", "version", 0, plain, std::nullopt},
      {"tr-wb", "trash", 0, plain, std::nullopt},
      {"tr-wb", "trash", 1, word, std::nullopt},  // two slots of one entry: both kept
      {"tr1", "trash", 9, plain, std::nullopt},               // no such slot: nothing
      {"p-plain", "object", 0, plain, "schéma inconnu"},      // a failure wins over its state
      {"v-gone-wb", "version", 0, std::nullopt, std::nullopt},
  };
  const std::vector<MigrationNote> notes = {{"page_note", "x", "du lot"}};
  auto report = apply_content_migration_pass(conn(), kTogglePass, results, notes);
  ASSERT_TRUE(report) << report.error().display();
  // In field order: one object, one task, one version, two trash slots, no view template, one
  // failure, two notes. The unknown slot and the answer without a state are neither writes nor
  // failures.
  EXPECT_EQ(*report, (MigrationApplyReport{1, 1, 1, 2, 0, 1, 2}));
  EXPECT_EQ(**load_content_doc(conn(), "p-toggle"), plain);
  // One row shows that the state replaced the log; an append would have left two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'p-toggle'"), 1);
  EXPECT_EQ(**load_content_doc(conn(), "t-task"), plain);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'p-plain'"), 1);
  // Both items received the same bytes, so the version's blob can be checked against the log row
  // without spelling out the hex.
  EXPECT_EQ(text("SELECT hex(snapshot_bytes) FROM versions WHERE id = 'v1'"),
            text("SELECT hex(update_bytes) FROM object_content_updates WHERE object_id = 'p-toggle'"));
  const std::string toggle = byte_array(fixture_state("whiteboard-toggle"));
  // The keys come back sorted, with "zeta" last. The whiteboard's own state is untouched, each
  // child got its own bytes, and the older "yjs_state" beside the new "content_state" stays as it
  // was.
  EXPECT_EQ(text("SELECT snapshot FROM trash WHERE id = 'tr-wb'"),
            R"({"children":[{"content_state":)" + byte_array(plain) + R"(},{"content_state":)" + byte_array(word) +
                R"(,"yjs_state":[1,2]}],"content_state":)" + toggle +
                R"(,"entry":{"entry_kind":"whiteboard"},"zeta":true})");
  // The caller's note is written before the one made for the failure, whose detail is the item's
  // kind, " : " and the reason.
  EXPECT_EQ(text("SELECT group_concat(migration_version || '|' || note_kind || '|' || subject_id || '|' || detail, "
                 "'#') FROM (SELECT * FROM migration_notes WHERE migration_version = 28 ORDER BY id)"),
            "28|page_note|x|du lot#28|content_migration_failed|p-plain|object : schéma inconnu");
  // An item failed: the pass is not done, its batch comes again.
  EXPECT_FALSE(*content_pass_applied(conn(), "toggle_to_heading_v1"));
  EXPECT_FALSE(read_toggle_migration_items(conn())->already_done);
  // Again with every item converted: the notes already written are not
  // written twice, and the pass is recorded.
  std::vector<ContentItemResult> converted = results;
  // Index 6 is "p-plain". Without the failure text its state is used, and no failure is left to
  // hold the pass open. The unknown slot of "tr1" is still in the list and does not hold it open
  // either.
  converted[6].failure.reset();
  ASSERT_TRUE(apply_content_migration_pass(conn(), kTogglePass, converted, notes));
  EXPECT_EQ(**load_content_doc(conn(), "p-plain"), plain);
  EXPECT_EQ(count("SELECT COUNT(*) FROM migration_notes WHERE migration_version = 28"), 2);
  EXPECT_TRUE(*content_pass_applied(conn(), "toggle_to_heading_v1"));
  // Once recorded: seven zeros, nothing written, and the batch is done.
  EXPECT_EQ(*apply_content_migration_pass(conn(), kTogglePass, results, notes), MigrationApplyReport{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM migration_notes WHERE migration_version = 28"), 2);
  auto again = read_toggle_migration_items(conn());
  EXPECT_TRUE(again->already_done);
  EXPECT_TRUE(again->items.empty() && again->notes.empty());
}

TEST_F(ContentPasses, AnUnknownKindRollsTheWholeBatchBack) {
  store_toggle_sources();
  const db::Bytes before = **load_content_doc(conn(), "p-toggle");
  // The valid item stands before the unknown kind, so a write or note that survived the error
  // would show in the checks below.
  auto report = apply_content_migration_pass(
      conn(), kTogglePass,
      {{"p-toggle", "object", 0, fixture_state("paragraphs"), std::nullopt},
       {"f1", "folder", 0, fixture_state("paragraphs"), std::nullopt}},
      {{"page_note", "x", "y"}});
  ASSERT_FALSE(report);
  // An unknown kind is an error of the call, unlike a failed item, which is only counted.
  EXPECT_EQ(report.error().kind(), CoreError::Kind::Rule);
  EXPECT_EQ(report.error().display(), "nature d'état inconnue dans le lot de migration : folder");
  EXPECT_EQ(**load_content_doc(conn(), "p-toggle"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM migration_notes WHERE migration_version = 28"), 0);
  EXPECT_FALSE(*content_pass_applied(conn(), "toggle_to_heading_v1"));
}

// The page's state replaces what is stored: bytes that do not decode would
// leave the document unreadable, so the item is counted as failed and kept.
TEST_F(ContentPasses, AStateThatDoesNotDecodeLeavesItsItemAsItIs) {
  store_toggle_sources();
  const std::string snapshot_before = text("SELECT snapshot FROM trash WHERE id = 'tr-wb'");
  const db::Bytes plain = fixture_state("paragraphs");
  const db::Bytes garbage = testing::fixture_log("log-truncated.log")[1];
  struct Case {
    const char* kind;
    const char* id;
    std::uint64_t slot;
    const char* stored;  // what must be left as it was
  };
  // One case for each kind the apply accepts. `stored` reads the raw value, so the comparison
  // covers bytes, not just decoded content.
  const std::vector<Case> cases = {
      {"object", "p-toggle", 0, "SELECT hex(update_bytes) FROM object_content_updates WHERE object_id = 'p-toggle'"},
      {"pm_task", "t-task", 0, "SELECT hex(update_bytes) FROM object_content_updates WHERE object_id = 't-task'"},
      {"version", "v1", 0, "SELECT hex(snapshot_bytes) FROM versions WHERE id = 'v1'"},
      {"trash", "tr-wb", 1, "SELECT snapshot FROM trash WHERE id = 'tr-wb'"},
  };
  for (const auto& c : cases) {
    const std::string before = text(c.stored);
    // Two unreadable inputs: a damaged update and a single byte. "p-plain" goes along with each,
    // to show that one bad item does not stop the rest.
    for (const db::Bytes& bad : {garbage, db::Bytes{7}}) {
      auto report = apply_content_migration_pass(
          conn(), kTogglePass, {{c.id, c.kind, c.slot, bad, std::nullopt}, {"p-plain", "object", 0, plain, std::nullopt}},
          {});
      ASSERT_TRUE(report) << c.kind << ": " << report.error().display();
      EXPECT_EQ(report->failures, 1u) << c.kind;
      EXPECT_EQ(report->objects_rewritten, 1u) << c.kind;  // the other item still goes through
      EXPECT_EQ(text(c.stored), before) << c.kind;
      // The open pass is also what lets the loop go on: once recorded, the next apply would return
      // zeros and the counts above would not hold.
      EXPECT_FALSE(*content_pass_applied(conn(), "toggle_to_heading_v1")) << c.kind;
    }
    // Each case was applied twice with the same outcome, yet one note is expected, because an
    // identical note is not written again.
    auto notes = db::read_one_row(conn(),
                                  "SELECT COUNT(*) FROM migration_notes WHERE note_kind = 'content_migration_failed' "
                                  "AND subject_id = ?1 AND detail = ?2",
                                  {c.id, std::string(c.kind) + " : " + std::string(kUnreadableContentUpdate)},
                                  db::column_integer);
    EXPECT_EQ(*notes, 1) << c.kind;
  }
  // The stored text begins with "zeta", while a rewritten snapshot has sorted keys. Equality
  // therefore shows that the refused slot did not cause the entry to be serialized again.
  EXPECT_EQ(text("SELECT snapshot FROM trash WHERE id = 'tr-wb'"), snapshot_before);
  EXPECT_EQ(**load_content_doc(conn(), "p-plain"), plain);
}

TEST_F(ContentPasses, WithoutTheTableNoPassIsRecorded) {
  // A missing table must read as "not applied", not as an error.
  ASSERT_TRUE(conn().execute_batch("DROP TABLE content_migrations"));
  EXPECT_FALSE(*content_pass_applied(conn(), "model_refacto_v2"));
}

// An update stored by another connection between the read and the apply
// must not be deleted by the page's state, which was built without it.
TEST_F(ContentPasses, AnObjectWhoseLogGrewSinceTheReadIsLeftAsItIs) {
  store_toggle_sources();
  auto batch = read_toggle_migration_items(conn());
  ASSERT_TRUE(batch);
  // A second connection to the same file plays the other writer. It has to append after the batch
  // is read, so that the log of "p-toggle" outgrows its mark.
  auto server = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(server);
  const db::Bytes late = fixture_state("wikilink-alpha");
  ASSERT_TRUE(server_append_content_update(*server, "p-toggle", late, std::string("invité")));
  const db::Bytes plain = fixture_state("paragraphs");
  // The three items cover the cases of a mark: outgrown for "p-toggle", still current for
  // "t-task", and absent for "p-plain". Only the current one may be written.
  auto report = apply_content_migration_pass(conn(), kTogglePass,
                                             {{"p-toggle", "object", 0, plain, std::nullopt},
                                              {"t-task", "object", 0, plain, std::nullopt},
                                              {"p-plain", "object", 0, plain, std::nullopt}},
                                             {}, &batch->read_marks);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->objects_rewritten, 1u);
  EXPECT_EQ(report->failures, 2u);  // the grown log, and an object the batch never offered
  // Both updates are still there, the one stored at the start and the late one. A replacement
  // would have left one row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'p-toggle'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'p-toggle' AND created_by = 'invité'"), 1);
  EXPECT_EQ(**load_content_doc(conn(), "t-task"), plain);
  // An outgrown mark and an absent mark give the same message.
  EXPECT_EQ(text("SELECT group_concat(subject_id || '|' || detail, '#') FROM (SELECT * FROM migration_notes WHERE "
                 "note_kind = 'content_migration_failed' ORDER BY id)"),
            "p-toggle|object : le contenu a été modifié depuis la lecture du lot : il est laissé tel quel#"
            "p-plain|object : le contenu a été modifié depuis la lecture du lot : il est laissé tel quel");
  // The object left as it is is offered again by the next batch.
  EXPECT_FALSE(*content_pass_applied(conn(), "toggle_to_heading_v1"));
}

TEST_F(ContentPasses, TrashSlotsSkipWhiteboardNodesAndPreferTheCurrentKey) {
  struct Case {
    const char* snapshot;
    std::vector<db::Bytes> slots;
  };
  // Trace of the first case: the root gives {1, 2}, the empty child still takes a slot, and in the
  // last array 3 is kept, 258 is reduced modulo 256 to 2, while -1, "x" and 1.5 are dropped. The
  // next two cases mark a whiteboard in different ways, under "node" and under "object". A
  // "content_state" that is no array gives way to "yjs_state".
  const std::vector<Case> cases = {
      {R"({"content_state":[1,2],"children":[{"content_state":[]},{"yjs_state":[3,-1,258,"x",1.5]}]})",
       {{1, 2}, {}, {3, 2}}},
      {R"({"node":{"type":"whiteboard"},"yjs_state":[9],"children":[{"yjs_state":[4]}]})", {{4}}},
      {R"({"object":{"object_type_id":"whiteboard"},"content_state":[9]})", {}},
      {R"({"content_state":[5],"yjs_state":[6],"content_state":[7]})", {{7}}},  // the last repeat, as written back
      {R"({"content_state":"texte","yjs_state":[6]})", {{6}}},
      {R"([1,2,3])", {}},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.snapshot);
    ASSERT_TRUE(value) << c.snapshot;
    EXPECT_EQ(trash_snapshot_slots(*value), c.slots) << c.snapshot;
  }
  auto value = json::parse(R"({"content_state":[1],"children":[{"entry":{"entry_kind":"whiteboard"},"content_state":[2]},{"yjs_state":[3]}]})");
  // The whiteboard child takes no number, so the slots are 0 for the root and 1 for the last
  // child. Slot 2 does not exist, and the call returns false.
  EXPECT_FALSE(rewrite_trash_snapshot_slot(*value, 2, {0}));
  // The new bytes go under the key the slot was read from, here "yjs_state"; no "content_state" is
  // added beside it.
  EXPECT_TRUE(rewrite_trash_snapshot_slot(*value, 1, {255, 0}));
  EXPECT_EQ(json::to_text(*value, {.sort_keys = true}),
            R"({"children":[{"content_state":[2],"entry":{"entry_kind":"whiteboard"}},{"yjs_state":[255,0]}],"content_state":[1]})");
  EXPECT_EQ(trash_snapshot_unreadable_item(), "trash_snapshot_unreadable");
}

// The model refactoring pass: legacy elements, resolutions and view templates.
class ModelRefactoPass : public ContentPasses {
 protected:
  void SetUp() override {
    // The base set-up comes first because the inserts below need its database.
    ContentPasses::SetUp();
    // The rows are chosen for their edges: a type name ending in a space, one template with every
    // sort of placeholder, one where nothing can be converted, and a config that is not JSON.
    ASSERT_TRUE(conn().execute_batch(R"sql(
      INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at)
        VALUES ('t-proj', 'Projets', 'Projets', 0, 1, 0, 0), ('t-space', 'Espace ', 'Espaces', 0, 2, 0, 0);
      INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES
        ('S', 't-proj', 'Statut', 'text', 'single', 0), ('E', 't-proj', 'Échéance', 'date', 'single', 1);
      INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('o-alpha', 't-proj', 'Alpha', 0, 0);
      INSERT INTO object_type_views (id, object_type_id, name, view_kind, config, position) VALUES
        ('vue-1', 't-proj', 'Modèle', 'template',
         '{"zeta":1,"template":"Statut : {Statut} — {échéance large} — {prop:abc} — {body} — {Inconnu} — {","alpha":[1]}', 0),
        ('vue-2', 't-proj', 'Rien', 'template', '{"template":"{Nulle} { Statut}"}', 1),
        ('vue-3', 't-proj', 'Cassée', 'template', 'pas du JSON', 2);
    )sql"));
  }
};

TEST_F(ModelRefactoPass, TheTemplateExampleBecomesPropertyIds) {
  auto tables = load_resolution_tables(conn());
  ASSERT_TRUE(tables);
  std::vector<MigrationNote> notes;
  auto r = rewrite_view_template_config("Statut : {Statut} — {échéance large} — {prop:abc} — {body} — {Inconnu} — {",
                                        "vue-1", "t-proj", *tables, notes);
  // "échéance" finds "Échéance" whatever the case, and "large" follows the id after one space. The
  // last brace is never closed, so it is copied as plain text.
  EXPECT_EQ(r.text, "Statut : {prop:S} — {prop:E large} — {prop:abc} — {body} — {Inconnu} — {");
  EXPECT_TRUE(r.changed);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (MigrationNote{"unresolved_property_field", "vue-1",
                                     "modèle de vue : propriété \"Inconnu\" introuvable sur le Type t-proj"}));
  notes.clear();
  r = rewrite_view_template_config("{Statut } {body large} { Statut}", "v", "t-proj", *tables, notes);
  // A space after the name survives as an empty suffix, giving "{prop:S }". With a space before it
  // the name is empty, so the placeholder stays and no note is made.
  EXPECT_EQ(r.text, "{prop:S } {body large} { Statut}");
  EXPECT_TRUE(notes.empty());
  // The argument is trimmed and matched without regard to case, so " projets\t" finds "Projets".
  EXPECT_EQ(lookup_type_by_name(*tables, " projets\t"), "t-proj");
  EXPECT_FALSE(lookup_type_by_name(*tables, "Espace"));  // a stored trailing space is found by no look-up
  EXPECT_FALSE(lookup_type_by_name(*tables, "  "));
}

// Two documents hold the same legacy state, to show that keys are resolved across the batch and
// not once per document.
TEST_F(ModelRefactoPass, LegacyDocumentsAreOfferedWithEachKeyResolvedOnce) {
  object("doc-1", "page", "Un");
  content("doc-1", fixture_state("legacy"));
  object("doc-2", "page", "Deux");
  content("doc-2", fixture_state("legacy"));
  object("doc-3", "page", "Trois");
  content("doc-3", fixture_state("only-property-block"));
  object("doc-4", "page", "Quatre");
  content("doc-4", fixture_state("paragraphs"));
  auto batch = read_model_refacto_batch(conn());
  ASSERT_TRUE(batch) << batch.error().display();
  // "doc-3" is offered although it adds no key to resolve: holding a legacy element is enough.
  // "doc-4" holds none.
  EXPECT_EQ(item_labels(batch->items),
            (std::vector<std::string>{"object:doc-1:0", "object:doc-2:0", "object:doc-3:0"}));
  ASSERT_EQ(batch->resolutions.size(), 3u);
  // "Projets" resolves to the type and "Statut" to its property "S"; no object is involved.
  EXPECT_EQ(batch->resolutions[0],
            (NodeResolution{{"databaseView", "Projets", "", "", "Statut"}, std::nullopt, "t-proj", std::nullopt, "S"}));
  // Without a type, nothing further can be looked up, so the resolution holds the key alone.
  EXPECT_EQ(batch->resolutions[1],
            (NodeResolution{{"objectInlineView", "Inconnu", "beta", "Tableau", ""}}));
  // The key keeps its spaces as written, while the look-up ignores them. The slug "alpha" leads to
  // the object named "Alpha".
  EXPECT_EQ(batch->resolutions[2],
            (NodeResolution{{"objectRef", " Projets ", "alpha", "", ""}, "o-alpha", "t-proj"}));
  // The note names "doc-1", where the key was first met; "doc-2" holds the same key and adds none.
  EXPECT_EQ(batch->notes, (std::vector<MigrationNote>{
                              {"unresolved_card_view_target", "doc-1",
                               "objectInlineView : Type introuvable pour dbName=\"Inconnu\" (slug=\"beta\")"}}));
}

TEST_F(ModelRefactoPass, UnresolvedReferencesSayWhatWasMissing) {
  auto tables = load_resolution_tables(conn());
  std::vector<MigrationNote> notes;
  struct Case {
    NodeKey key;
    NodeResolution expected;
    MigrationNote note;
  };
  // Each case stops at a different step, and what was found before it is kept. In the second,
  // "projets" gives the type but "zzz" no object. In the third, the slug is the object's id and is
  // found, and only the view is missing.
  const std::vector<Case> cases = {
      {{"objectRef", "Nulle part", "x", "", ""}, {{"objectRef", "Nulle part", "x", "", ""}},
       {"unresolved_object_reference", "c", "objectRef : Type introuvable pour dbName=\"Nulle part\" (slug=\"x\")"}},
      {{"objectRef", "projets", "zzz", "", ""}, {{"objectRef", "projets", "zzz", "", ""}, std::nullopt, "t-proj"},
       {"unresolved_object_reference", "c", "objectRef : objet introuvable pour \"projets::zzz\""}},
      {{"objectInlineView", "Projets", "o-alpha", "Absente", ""},
       {{"objectInlineView", "Projets", "o-alpha", "Absente", ""}, "o-alpha", "t-proj"},
       {"unresolved_view_template", "c", "objectInlineView : vue \"Absente\" introuvable sur le Type t-proj"}},
      {{"databaseView", "Aucun", "", "", ""}, {{"databaseView", "Aucun", "", "", ""}},
       {"unresolved_object_type", "c", "databaseView : Type introuvable pour dbName=\"Aucun\""}},
      {{"databaseView", "Projets", "", "", "Couleur"},
       {{"databaseView", "Projets", "", "", "Couleur"}, std::nullopt, "t-proj"},
       {"unresolved_group_by_property", "c", "databaseView : propriété \"Couleur\" introuvable sur le Type t-proj"}},
  };
  for (const auto& c : cases) {
    notes.clear();
    auto r = resolve_node_references(*tables, conn(), c.key, "c", notes);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.expected) << c.key.node;
    // Exactly one note per case: a missing type must not be followed by notes about the object or
    // view that depended on it.
    EXPECT_EQ(notes, std::vector<MigrationNote>{c.note});
  }
}

TEST_F(ModelRefactoPass, AnEmptyBatchStillRewritesTheViewTemplates) {
  auto batch = read_model_refacto_batch(conn());
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->items.empty() && batch->resolutions.empty());
  auto report = apply_content_migration_pass(conn(), kModelRefactoPass, {}, {});
  ASSERT_TRUE(report) << report.error().display();
  // Only "vue-1" changes. "vue-2" holds an unknown name and an empty one, and "vue-3" does not
  // parse.
  EXPECT_EQ(report->view_templates_rewritten, 1u);
  EXPECT_EQ(report->notes_written, 2u);  // Inconnu in vue-1, Nulle in vue-2
  // Sorting moves "alpha" to the front and "zeta" to the end.
  EXPECT_EQ(text("SELECT config FROM object_type_views WHERE id = 'vue-1'"),
            R"({"alpha":[1],"template":"Statut : {prop:S} — {prop:E large} — {prop:abc} — {body} — {Inconnu} — {","zeta":1})");
  EXPECT_EQ(text("SELECT config FROM object_type_views WHERE id = 'vue-2'"), R"({"template":"{Nulle} { Statut}"})");
  EXPECT_EQ(text("SELECT config FROM object_type_views WHERE id = 'vue-3'"), "pas du JSON");
  // The two unresolved names left notes but no failure, so the pass is recorded.
  EXPECT_TRUE(read_model_refacto_batch(conn())->already_done);
}

// The wikilink pass: names, resolution order and notes.
TEST_F(ContentPasses, WikilinksResolveInTheirOrderWithAmbiguityAndAbsenceNoted) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at) "
      "VALUES ('t-user', 'Notes', 'Notes', 0, 1, 0, 0)"));
  object("u-alpha", "t-user", "ALPHA", 1);          // earlier, but not a page
  object("p-alpha2", "page", " alpha ", 5);
  object("p-alpha1", "page", "Alpha", 5);           // same second, smaller id: the winner
  object("tpl", "page", "Beta  Gamma", 0, 1);        // a template is never a target
  object("p-beta", "page", "Beta Gamma", 0);         // one space: another name
  object("task-i", "task", "İstanbul", 0);           // a task is never a target
  object("p-cafe", "page", "café 🚀 ÜNÏCODE", 0);
  object("doc1", "page", "Doc", 0);
  content("doc1", fixture_state("wikilinks"));
  object("doc2", "page", "Doc 2", 0);
  // The same name as in "doc1", to check that a key already met is not resolved again.
  content("doc2", fixture_state("wikilink-alpha"));
  object("doc3", "page", "Doc 3", 0);
  // This document's links have empty names and give no key, so it is not offered. A version of it
  // is, since a version is judged by its own bytes.
  content("doc3", fixture_state("wikilink-empty-names"));
  version("v-link", "doc3", fixture_state("wikilink-alpha"));
  auto batch = read_wikilink_migration_items(conn());
  ASSERT_TRUE(batch) << batch.error().display();
  EXPECT_EQ(item_labels(batch->items), (std::vector<std::string>{"object:doc1:0", "object:doc2:0", "version:v-link:0"}));
  // The order is that of the first document's keys, ascending by bytes; "doc2" and the version add
  // nothing new. "beta  gamma" keeps its two spaces and so misses "Beta Gamma", and the template
  // with the matching name is excluded.
  EXPECT_EQ(batch->resolutions, (std::vector<WikilinkResolution>{{"alpha", "p-alpha1"},
                                                                 {"beta  gamma", std::nullopt},
                                                                 {"café 🚀 ünïcode", "p-cafe"},
                                                                 {"i̇stanbul", std::nullopt}}));
  const std::string unresolved = "aucun objet de ce nom : le lien redevient le texte « [[…]] »";
  // Three objects share the key "alpha" and three states link to it, yet there is one note, naming
  // the winner.
  EXPECT_EQ(batch->notes, (std::vector<MigrationNote>{
                              {"ambiguous_wikilink_target", "p-alpha1",
                               "plusieurs objets s'appellent « alpha » : le premier a été retenu"},
                              {"unresolved_wikilink", "beta  gamma", unresolved},
                              {"unresolved_wikilink", "i̇stanbul", unresolved}}));
  EXPECT_EQ(numbered_placeholders(0, 2), "?2,?3");
  EXPECT_EQ(collect_embedded_kinds({"page", "whiteboard", "task"}), (std::vector<std::string>{"whiteboard", "task"}));
  // No converted item is sent. The pass is recorded all the same, because what holds it open is a
  // failure, not an item without an answer.
  auto report = apply_content_migration_pass(conn(), kWikilinkPass, {}, batch->notes, &batch->read_marks);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->notes_written, 3u);
  EXPECT_TRUE(read_wikilink_migration_items(conn())->already_done);
}

}  // namespace
}  // namespace ombrel
