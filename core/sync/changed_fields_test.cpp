#include "core/sync/changed_fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/journal/events.hpp"
#include "core/model/objects.hpp"
#include "core/model/tags.hpp"
#include "core/query/objects.hpp"
#include "core/sync/queue.hpp"
#include "core/sync/snapshot_apply.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using M = MetadataOp;

class ChangedFields : public testing::PmWorkspace {
 protected:
  void SetUp() override {
    PmWorkspace::SetUp();
    ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Avant", std::nullopt, std::nullopt}));
  }
  void run(std::string_view sql) { ASSERT_TRUE(db::run(conn(), sql)) << sql; }
  // The object's row pushed renamed to `name`, naming its name changed.
  M::UpsertObject renamed_row(const std::string& name) {
    Object pushed = find_object(conn(), "o").value().value();
    pushed.name = name;
    M::UpsertObject row{pushed};
    row.changed = std::vector<std::string>{"name"};
    return row;
  }
  // What the queue holds of the object's row: the `changed` of its upsert.
  std::string queued_change() {
    auto object = find_object(conn(), "o");
    EXPECT_TRUE(object && *object);
    EXPECT_TRUE(enqueue_local_change(conn(), M{M::UpsertObject{**object}}));
    auto payload = db::read_one_row(conn(), "SELECT payload FROM sync_queue ORDER BY id DESC LIMIT 1", {},
                                    db::column_text);
    EXPECT_TRUE(payload);
    auto op = M::deserialize(*payload);
    EXPECT_TRUE(op);
    const auto& changed = std::get<M::UpsertObject>(op->data).changed;
    if (!changed) return "whole";
    std::string out;
    for (const auto& f : *changed) out += (out.empty() ? "" : ",") + f;
    return "[" + out + "]";
  }
  void acknowledge_all() {
    auto b = build_push_batch(conn());
    ASSERT_TRUE(b);
    ASSERT_TRUE(acknowledge_push(conn(), *b));
  }
  // A line of a link of an object and a tag: "on", "off" (the tag's line),
  // or "erasure" (the tag's deletion).
  struct LinkLine {
    const char* kind;
    std::int64_t at;
    std::int64_t ordinal = 0;  // its place among the lines of its millisecond
  };
  int link_lines_made_ = 0;
  ObjectEvent link_line(const std::string& object, const LinkLine& l, const char* tag = "bleu") {
    const std::string_view kind = l.kind;
    return ObjectEvent{.id = "e-" + std::to_string(link_lines_made_++), .object_id = object,
                       .event_kind = kind == "erasure" ? "erasure" : "tag", .element_id = tag,
                       .next_value = kind == "on" ? std::optional<std::string>("{}") : std::nullopt,
                       .changed_at_ms = l.at, .ordinal = l.ordinal};
  }
  // A page of its own, the link on when `held`, the server's journal
  // holding `stored` of it.
  void linked_page(const std::string& object, bool held, const std::vector<LinkLine>& stored,
                   const char* tag = "bleu") {
    ASSERT_TRUE(insert_object_row(conn(), object, NewObject{"page", object, std::nullopt, std::nullopt}));
    if (held) {
      ASSERT_TRUE(db::run(conn(), "INSERT INTO object_tags (object_id, tag_id) VALUES (?1, ?2)", {object, tag}));
    }
    for (const LinkLine& l : stored) {
      const ObjectEvent e = link_line(object, l, tag);
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO object_events (id, object_id, event_kind, element_id, next_value, changed_at_ms, "
                          "ordinal, sync_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)",
                          {e.id, object, e.event_kind, tag, e.next_value, e.changed_at_ms, e.ordinal}));
    }
  }
  std::vector<std::string> tags_of(const std::string& object) {
    return db::read_all_rows(conn(), "SELECT tag_id FROM object_tags WHERE object_id = ?1", {object},
                             db::column_text)
        .value();
  }
  // "name|value" as the server writes them of a batch whose first op
  // renames the object and whose second sets one value.
  std::string name_and_value_written(const std::vector<M>& batch) {
    const StoredRowMerge merge(batch);
    auto named = merge.merged(conn(), batch[0]);
    auto merged = merge.merged(conn(), batch[1]);
    if (!named || !*named || !merged || !*merged) return "(pas de fusion)";
    const auto& set = std::get<M::SetPropertyValues>((*merged)->data);
    if (set.values.size() != 1) return "(" + std::to_string(set.values.size()) + " valeurs)";
    return std::get<M::UpsertObject>((*named)->data).record->name + "|" + set.values[0].value;
  }
  struct Line {
    const char* id;
    const char* value;
    std::int64_t at;
  };
  // A batch's journal lines of the object's name, or of its value of `definition`.
  static std::vector<ObjectEvent> lines_of(const std::vector<Line>& lines, const char* definition = nullptr) {
    std::vector<ObjectEvent> events;
    for (const Line& l : lines) {
      ObjectEvent& e = events.emplace_back();
      e.id = l.id;
      e.object_id = "o";
      e.event_kind = definition ? "property" : "name";
      if (definition) e.property_definition_id = definition;
      e.next_value = json_string_text(l.value);
      e.changed_at_ms = l.at;
    }
    return events;
  }
};

// The life of the notes: what a change writes is named, a row made here is
// whole, what a pull writes and what went with an acknowledged push is
// forgotten, and a connection that notes nothing names nothing.
TEST_F(ChangedFields, NameWhatThisCopyChangedUntilTheServerHasIt) {
  EXPECT_EQ(queued_change(), "whole") << "a connection without the triggers";
  acknowledge_all();
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(capture_changed_fields(conn())) << "installed twice";

  EXPECT_EQ(queued_change(), "[]") << "sent again unchanged";
  run("UPDATE objects SET name = 'Après', updated_at = updated_at + 1 WHERE id = 'o'");
  EXPECT_EQ(queued_change(), "[name,updated_at]");
  run("UPDATE objects SET icon = 'i' WHERE id = 'o'");
  EXPECT_EQ(queued_change(), "[icon,name,updated_at]") << "every change since the server had the row";

  acknowledge_all();
  EXPECT_EQ(queued_change(), "[]") << "forgotten once the push is acknowledged";
  acknowledge_all();

  // What a pull writes is the server's: forgotten with the pull, unless a
  // queued op still names the row.
  run("UPDATE objects SET name = 'Du serveur' WHERE id = 'o'");
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  EXPECT_EQ(queued_change(), "[]");
  run("UPDATE objects SET icon = 'j' WHERE id = 'o'");
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  EXPECT_EQ(queued_change(), "[icon]") << "kept while an op names the row";
  acknowledge_all();

  ASSERT_TRUE(insert_object_row(conn(), "o2", NewObject{"page", "Nouvelle", std::nullopt, std::nullopt}));
  auto made = noted_changed_fields(conn(), "object", "o2");
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made) << "a row made here is the sender's whole";
  run("UPDATE objects SET icon = 'k' WHERE id = 'o2'");
  made = noted_changed_fields(conn(), "object", "o2");
  ASSERT_TRUE(made && *made);
  EXPECT_EQ(**made, std::vector<std::string>{"icon"}) << "a change after the making names its own fields";
}

// Values, tags and a task's facet are named as an object's row is: what
// this copy changed goes with the op (the definitions, the tags, the
// facet's fields), not the whole set over another member's changes.
TEST_F(ChangedFields, ValuesTagsAndATasksFacetNameWhatThisCopyChanged) {
  const PmTask t = task("Écrire");
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', NULL, 'o', 'Texte', 'text', 'single', 0)");
  run("INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00'), ('bleu', 'Bleu', '#00f')");
  run("INSERT INTO object_tags (object_id, tag_id) VALUES ('o', 'bleu')");
  ASSERT_TRUE(capture_changed_fields(conn()));
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"x\"')");
  run("DELETE FROM object_tags WHERE object_id = 'o'");
  run("INSERT INTO object_tags (object_id, tag_id) VALUES ('o', 'rouge')");
  run("UPDATE task_details SET deadline = '2030-01-01' WHERE object_id = '" + t.id + "'");

  M::SetPropertyValues values{"o", {PropertyValue{"o", "d-texte", "\"x\""}}, {}};
  M::SetObjectTags tags{"o", {"rouge"}};
  M::UpsertTaskDetails facet{TaskDetails{.object_id = t.id, .status_id = "todo", .deadline = "2030-01-01"}};
  auto named_values = values;
  named_values.changed = std::vector<std::string>{"d-texte"};
  auto named_tags = tags;
  named_tags.changed = std::vector<std::string>{"bleu", "rouge"};
  auto named_facet = facet;
  named_facet.changed = std::vector<std::string>{"deadline"};
  const struct {
    const char* kind;
    M op, queued;
  } cases[] = {
      {"values", M{values}, M{named_values}},
      {"tags", M{tags}, M{named_tags}},
      {"task facet", M{facet}, M{named_facet}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(enqueue_local_change(conn(), c.op));
    auto payload = db::read_one_row(conn(), "SELECT payload FROM sync_queue ORDER BY id DESC LIMIT 1", {},
                                    db::column_text);
    ASSERT_TRUE(payload);
    auto op = M::deserialize(*payload);
    ASSERT_TRUE(op);
    // Each noted field goes with the time of its change, where the kind says it.
    std::visit(
        [](auto& fields) {
          if constexpr (requires { fields.changed_at; }) {
            ASSERT_TRUE(fields.changed_at.has_value());
            EXPECT_EQ(fields.changed_at->size(), fields.changed->size());
            for (std::int64_t at : *fields.changed_at) EXPECT_GT(at, 1'700'000'000'000);
            fields.changed_at = {};
          }
        },
        op->data);
    EXPECT_EQ(*op, c.queued);
  }
}

// A whole set of tags written over an object's own names only the tags it
// puts on or takes off: one it keeps as it was is no change of this copy,
// and named it would go over another member's removal of it on the server.
TEST_F(ChangedFields, ASetOfTagsNamesOnlyTheTagsItPutsOnOrTakesOff) {
  run("INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00'), ('bleu', 'Bleu', '#00f'), "
      "('vert', 'Vert', '#0f0')");
  ASSERT_TRUE(capture_changed_fields(conn()));
  const struct {
    const char* label;
    std::vector<std::string> set;
    std::vector<std::string> named;
  } cases[] = {
      {"one put on", {"rouge", "bleu", "vert"}, {"vert"}},
      {"one taken off", {"rouge"}, {"bleu"}},
      {"one for another", {"vert", "bleu"}, {"rouge", "vert"}},
      {"the same again", {"bleu", "rouge"}, {}},
      {"one named twice, one unknown", {"rouge", "rouge", "inconnue", "bleu"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run("DELETE FROM object_tags WHERE object_id = 'o'");
    run("INSERT INTO object_tags (object_id, tag_id) VALUES ('o', 'rouge'), ('o', 'bleu')");
    run("DELETE FROM sync_changed_fields");
    ASSERT_TRUE(replace_object_tags(conn(), "o", c.set, nullptr));
    auto named = noted_changed_fields(conn(), "object_tags", "o");
    ASSERT_TRUE(named && *named);
    EXPECT_EQ(**named, c.named);
    auto held = db::read_all_rows(conn(), "SELECT tag_id FROM object_tags WHERE object_id = 'o' ORDER BY tag_id", {},
                                  db::column_text);
    ASSERT_TRUE(held);
    std::vector<std::string> wanted;
    for (const auto& t : c.set)
      if (t != "inconnue" && std::ranges::find(wanted, t) == wanted.end()) wanted.push_back(t);
    std::ranges::sort(wanted);
    EXPECT_EQ(*held, wanted);
  }
}

// What an acknowledged push sent stays noted with the revision and the
// lineage its reply named, off what the next push names; a server found
// put back to before it (or another run of it, whose revisions may be
// another file's, unless the runs it names say that revision is the same
// run's there) lacks it, and it waits again; so does one the server's
// run acknowledged before this copy pulled from it (it may have set it
// aside). A pull that writes another member's value over it takes the
// note away.
TEST_F(ChangedFields, AnAcknowledgedChangeWaitsAgainWhenTheServerWentBackBeforeIt) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  using Stretches = std::optional<std::vector<LineageStretch>>;
  const struct {
    const char* label;
    std::int64_t revision;
    std::optional<std::string> lineage;
    bool waits;
    Stretches stretches = std::nullopt;  // the runs that wrote the server's revisions
    std::optional<std::string> last_pulled = std::nullopt;  // the run this copy last pulled from
  } cases[] = {
      {"the server holds it", 10, "run-1", false},
      {"the server went on", 12, "run-1", false},
      {"put back to before it", 9, "run-1", true},
      {"another run of the server", 12, "run-2", true},
      {"a server naming no lineage", 12, std::nullopt, true},
      {"another run after its revision", 12, "run-2", false,
       std::vector<LineageStretch>{{1, "run-0"}, {8, "run-1"}, {11, "run-2"}}},
      {"another run from its revision", 12, "run-2", true,
       std::vector<LineageStretch>{{8, "run-1"}, {10, "run-2"}}},
      {"another run wrote it there", 12, "run-2", true,
       std::vector<LineageStretch>{{8, "run-3"}, {11, "run-2"}}},
      {"no stretch as far back", 12, "run-2", true, std::vector<LineageStretch>{{11, "run-2"}}},
      {"another run past it, put back before it", 9, "run-2", true,
       std::vector<LineageStretch>{{8, "run-1"}, {9, "run-2"}}},
      {"a run it pulled from", 12, "run-1", false, std::nullopt, "run-1"},
      {"a run it never pulled from", 12, "run-1", true, std::nullopt, "run-0"},
  };
  auto waiting = [&] {
    auto noted = noted_changed_fields(conn(), "object", "o");
    EXPECT_TRUE(noted && *noted);
    return noted && *noted ? **noted : std::vector<std::string>{"?"};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run("DELETE FROM sync_changed_fields");
    run("UPDATE objects SET name = name || '+', updated_at = updated_at + 1 WHERE id = 'o'");
    auto object = find_object(conn(), "o");
    ASSERT_TRUE(object && *object);
    ASSERT_TRUE(enqueue_local_change(conn(), M{M::UpsertObject{**object}}));
    auto b = build_push_batch(conn());
    ASSERT_TRUE(b);
    ASSERT_TRUE(acknowledge_push(conn(), *b, PulledLineage{"run-1", 10}));
    EXPECT_EQ(waiting(), std::vector<std::string>{});
    ASSERT_TRUE(note_again_what_the_server_lost(conn(), c.revision, c.lineage, c.stretches, c.last_pulled));
    const std::vector<std::string> lost{"name", "updated_at"};
    EXPECT_EQ(waiting(), c.waits ? lost : std::vector<std::string>());
  }

  run("DELETE FROM sync_changed_fields");
  run("UPDATE objects SET name = 'Anne', icon = 'a' WHERE id = 'o'");
  run("DELETE FROM sync_queue");
  ASSERT_TRUE(enqueue_local_change(conn(), M{M::UpsertObject{find_object(conn(), "o").value().value()}}));
  auto b = build_push_batch(conn());
  ASSERT_TRUE(b);
  ASSERT_TRUE(acknowledge_push(conn(), *b, PulledLineage{"run-1", 10}));
  run("UPDATE objects SET name = 'Bob' WHERE id = 'o'");  // a pull
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  ASSERT_TRUE(note_again_what_the_server_lost(conn(), 9, "run-1"));
  EXPECT_EQ(waiting(), std::vector<std::string>{"icon"}) << "the name is Bob's now";
}

// The rows a guest's connection keeps of what it deletes, for the notes of
// its own deletions, last no longer than the round after them: those no
// note takes (a pull's deletions, the tree places of objects moved to the
// trash) do not pile up with the deletions of a long session, and a
// deletion made here still notes the row it took.
TEST_F(ChangedFields, TheRowsKeptForTheNotesOfDeletionsGoWithTheRoundAfterThem) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  auto kept = [&] {
    auto n = db::read_one_row(conn(),
                              "SELECT (SELECT COUNT(*) FROM temp.deleted_tags) + "
                              "(SELECT COUNT(*) FROM temp.deleted_tree_entries)",
                              {}, db::column_integer);
    EXPECT_TRUE(n);
    return n.value_or(-1);
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    auto server = build_workspace_snapshot(conn(), std::nullopt, ThinningsCursor{}, 0);
    ASSERT_TRUE(server) << server.error().display();
    const std::string n = std::to_string(round);
    // A tag the server no longer holds, which the pull deletes, and a page
    // moved to the trash here.
    run("INSERT INTO tags (id, name, color) VALUES ('t" + n + "', 'T" + n + "', '#000')");
    ASSERT_TRUE(insert_object_row(conn(), "p" + n, NewObject{"page", "P" + n, std::nullopt, std::nullopt}));
    run("INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('p" + n + "', 'object', NULL, " +
        n + ")");
    ASSERT_TRUE(move_to_trash(conn(), "p" + n, std::nullopt));
    EXPECT_EQ(kept(), 1) << "the trashed page's place, kept until the round";
    ASSERT_TRUE(apply_snapshot(conn(), *server));
    EXPECT_EQ(kept(), 0);
  }
  run("INSERT INTO tags (id, name, color) VALUES ('mien', 'Mien', '#111')");
  run("DELETE FROM tags WHERE id = 'mien'");
  ASSERT_TRUE(enqueue_local_change(conn(), M{M::DeleteTag{"mien"}}));
  auto noted = db::read_one_row(
      conn(), "SELECT deleted_row FROM sync_changed_fields WHERE entity_id = 'mien' AND field = '-'", {},
      db::column_text);
  ASSERT_TRUE(noted) << noted.error().display();
  EXPECT_NE(noted->find("Mien"), std::string::npos) << *noted;
  EXPECT_EQ(kept(), 0);
}

// A deletion acknowledged at revision 10 of run-1 is one the server put
// back lost unless the runs it names wrote revision 10 under run-1.
TEST_F(ChangedFields, ADeletionIsLostByTheServerPutBackAsTheRunsItNamesSay) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(enqueue_local_change(conn(), M{M::DeleteTag{"t"}}));
  run("DELETE FROM sync_queue");
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 10}));
  const struct {
    const char* label;
    std::optional<std::vector<LineageStretch>> stretches;
    std::size_t lost;
  } cases[] = {
      {"no runs named", std::nullopt, 1},
      {"its revision run-1's", std::vector<LineageStretch>{{2, "run-1"}, {11, "run-2"}}, 0},
      {"its revision run-2's", std::vector<LineageStretch>{{2, "run-1"}, {10, "run-2"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto lost = deletions_the_server_lost(conn(), 12, "run-2", c.stretches);
    ASSERT_TRUE(lost) << lost.error().display();
    EXPECT_EQ(lost->size(), c.lost);
  }
  // A damaged note (its kept row no text) fails the read, naming its column.
  run("UPDATE sync_changed_fields SET deleted_row = X'00' WHERE entity_id = 't'");
  auto damaged = deletions_the_server_lost(conn(), 12, "run-2", std::nullopt);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().display().find("name: deleted_row"), std::string::npos) << damaged.error().display();
}

// The server writes the named fields over its row, and the whole record over
// a row it does not hold.
TEST_F(ChangedFields, TheServerWritesTheNamedFieldsOverItsRow) {
  run("UPDATE objects SET icon = 'du serveur' WHERE id = 'o'");
  Object pushed = find_object(conn(), "o").value().value();
  pushed.name = "Renommée";
  pushed.icon = std::nullopt;  // as the pusher's copy held it
  M::UpsertObject named{pushed};
  named.changed = std::vector<std::string>{"name"};
  const std::vector<M> batch{M{named}};
  const StoredRowMerge merge(batch);
  auto merged = merge.merged(conn(), batch[0]);
  ASSERT_TRUE(merged && *merged);
  const Object& written = *std::get<M::UpsertObject>((*merged)->data).record;
  EXPECT_EQ(written.name, "Renommée");
  EXPECT_EQ(written.icon, "du serveur");

  pushed.id = "absent";
  M::UpsertObject unknown{pushed};
  unknown.changed = std::vector<std::string>{"name"};
  auto whole = merge.merged(conn(), M{unknown});
  ASSERT_TRUE(whole);
  EXPECT_FALSE(*whole);
}

// An object's stamp goes with a time no later than the second it names: a
// note of it made later (a pull that wrote another member's stamp while a
// change of this copy's waited) is no later change of it. The other fields
// go by the time sent.
TEST_F(ChangedFields, AStampSentGoesNoLaterThanTheSecondItNames) {
  struct Case {
    const char* field;
    std::int64_t sent_at;
    std::int64_t stored_at;                  // of the same field, on the server
    std::optional<std::int64_t> written_at;  // none: the stored one stays
  };
  const Case cases[] = {
      {"updated_at", 150'000, 120'000, std::nullopt},
      {"updated_by", 150'000, 120'000, std::nullopt},
      {"updated_at", 150'000, 101'000, std::nullopt},  // the next second
      {"updated_at", 150'000, 100'998, 100'999},
      {"updated_at", 100'500, 100'400, 100'500},  // noted within its second
      {"icon", 150'000, 120'000, 150'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.sent_at) + " " + std::to_string(c.stored_at));
    run("DELETE FROM field_change_stamps");
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO field_change_stamps (entity_kind, entity_id, field, changed_at_ms) "
                        "VALUES ('object', 'o', ?1, ?2)",
                        {std::string(c.field), c.stored_at}));
    Object pushed = find_object(conn(), "o").value().value();
    pushed.updated_at = 100;
    M::UpsertObject named{pushed};
    named.changed = std::vector<std::string>{c.field};
    named.changed_at = std::vector<std::int64_t>{c.sent_at};
    const std::vector<M> batch{M{named}};
    auto merged = StoredRowMerge(batch).merged(conn(), batch[0]);
    ASSERT_TRUE(merged && *merged);
    const auto& written = std::get<M::UpsertObject>((*merged)->data);
    ASSERT_TRUE(written.changed.has_value());
    if (!c.written_at) {
      EXPECT_TRUE(written.changed->empty());
      continue;
    }
    EXPECT_EQ(*written.changed, std::vector<std::string>{c.field});
    ASSERT_TRUE(written.changed_at.has_value());
    EXPECT_EQ(*written.changed_at, std::vector<std::int64_t>{*c.written_at});
  }
}

// The tags a sender names are set one by one over the object's stored
// ones (added, taken off, the others kept as stored), and a task's facet
// the server does not hold is written whole.
TEST_F(ChangedFields, TheServerSetsTheNamedTagsOverItsOwnAndWritesWholeAFacetItLacks) {
  run("INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00'), ('bleu', 'Bleu', '#00f'), "
      "('vert', 'Vert', '#0f0')");
  run("INSERT INTO object_tags (object_id, tag_id) VALUES ('o', 'rouge'), ('o', 'bleu')");
  // The sender held only "vert": it added it and took "bleu" off.
  M::SetObjectTags tags{"o", {"vert"}};
  tags.changed = std::vector<std::string>{"bleu", "vert"};
  M::UpsertTaskDetails facet{TaskDetails{.object_id = "o", .status_id = "todo", .number = 7}};
  facet.changed = std::vector<std::string>{"status_id"};
  const std::vector<M> batch{M{tags}, M{facet}};
  const StoredRowMerge merge(batch);
  auto merged = merge.merged(conn(), batch[0]);
  ASSERT_TRUE(merged && *merged);
  EXPECT_EQ(std::get<M::SetObjectTags>((*merged)->data).tag_ids, (std::vector<std::string>{"rouge", "vert"}));
  auto whole = merge.merged(conn(), batch[1]);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(*whole);
}

// Of two renames a batch carries, the later one is set against the server's
// journal: a rename stored between them does not keep the stored name.
TEST_F(ChangedFields, TheBatchsLastRenameIsTheOneSetAgainstTheJournal) {
  run("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, sync_revision) "
      "VALUES ('e-stored', 'o', 'name', '\"Du serveur\"', 20, 1)");
  Object pushed = find_object(conn(), "o").value().value();
  pushed.name = "Renommée deux fois";
  M::UpsertObject named{pushed};
  named.changed = std::vector<std::string>{"name"};
  auto rename = [](std::string id, std::int64_t at) {
    ObjectEvent e;
    e.id = std::move(id);
    e.object_id = "o";
    e.event_kind = "name";
    e.next_value = "\"x\"";
    e.changed_at_ms = at;
    return e;
  };
  const std::vector<M> batch{M{named}, M{M::AppendObjectEvents{{rename("e-late", 30), rename("e-early", 10)}}}};
  const StoredRowMerge merge(batch);
  auto merged = merge.merged(conn(), batch[0]);
  ASSERT_TRUE(merged && *merged);
  EXPECT_EQ(std::get<M::UpsertObject>((*merged)->data).record->name, "Renommée deux fois");
}

// Of a name, a value or a relation that both the batch and the server's
// journal changed, the change the journal orders last stands on the server's
// row; the definition the batch alone changed is written as it was sent.
TEST_F(ChangedFields, TheJournalsLastChangeOfEachNameValueAndRelationStands) {
  for (const char* target : {"t-serveur", "t-envoyeur"})
    ASSERT_TRUE(insert_object_row(conn(), target, NewObject{"page", target, std::nullopt, std::nullopt}));
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', NULL, 'o', 'Texte', 'text', 'single', 0), "
      "('d-lien', NULL, 'o', 'Lien', 'relation', 'single', 1)");
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"serveur\"')");
  run("INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
      "VALUES ('o', 'd-lien', 't-serveur', 0)");
  // Another member's changes, stored at 20.
  run("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, next_value, changed_at_ms, "
      "sync_revision) VALUES ('s-nom', 'o', 'name', NULL, '\"Du serveur\"', 20, 1), "
      "('s-texte', 'o', 'property', 'd-texte', '\"serveur\"', 20, 1), "
      "('s-lien', 'o', 'relation', 'd-lien', NULL, 20, 1)");
  auto event = [](std::string kind, std::optional<std::string> definition, std::int64_t at) {
    ObjectEvent e;
    e.id = "b-" + kind + "-" + std::to_string(at);
    e.object_id = "o";
    e.event_kind = std::move(kind);
    e.property_definition_id = std::move(definition);
    e.changed_at_ms = at;
    return e;
  };
  struct Case {
    const char* subject;  // the one both changed: "name", "d-texte" or "d-lien"
    std::int64_t batch_at;
    std::string kept;  // name, text value, relation's target on the server's row
  };
  const Case cases[] = {
      {"name", 10, "Du serveur|\"envoyeur\"|t-envoyeur"},   {"name", 30, "Renommée|\"envoyeur\"|t-envoyeur"},
      {"d-texte", 10, "Renommée|\"serveur\"|t-envoyeur"},   {"d-texte", 30, "Renommée|\"envoyeur\"|t-envoyeur"},
      {"d-lien", 10, "Renommée|\"envoyeur\"|t-serveur"},    {"d-lien", 30, "Renommée|\"envoyeur\"|t-envoyeur"},
  };
  run("UPDATE objects SET name = 'Du serveur' WHERE id = 'o'");
  // The values named as changed, or all of them as a copy sends them again
  // after a put-back, or named with the times of their changes by a batch
  // whose journal lines go in a later one: the same rule.
  for (const auto& [whole, timed] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.subject) + " at " + std::to_string(c.batch_at) +
                   (whole ? ", all values" : "") + (timed ? ", by their times" : ""));
      const std::string subject = c.subject;
      auto at = [&](const std::string& s) { return s == subject ? c.batch_at : std::int64_t{40}; };
      Object pushed = find_object(conn(), "o").value().value();
      pushed.name = "Renommée";
      M::UpsertObject row{pushed};
      row.changed = std::vector<std::string>{"name"};
      M::SetPropertyValues values{"o",
                                  {PropertyValue{"o", "d-texte", "\"envoyeur\""}},
                                  {RelationValue{"o", "d-lien", "t-envoyeur", 0}}};
      if (!whole) values.changed = std::vector<std::string>{"d-texte", "d-lien"};
      if (timed) {
        row.changed_at = std::vector<std::int64_t>{at("name")};
        values.changed_at = std::vector<std::int64_t>{at("d-texte"), at("d-lien")};
      }
      // The batch's own journal: the subject changed twice, the earlier change
      // first and the other at the case's time; the rest after every stored change.
      std::vector<ObjectEvent> events;
      for (auto [kind, definition] :
           {std::pair<std::string, std::optional<std::string>>{"name", std::nullopt},
            {"property", "d-texte"},
            {"relation", "d-lien"}}) {
        const bool both_changed = definition.value_or("name") == subject;
        if (both_changed) events.push_back(event(kind, definition, 5));
        events.push_back(event(kind, definition, both_changed ? c.batch_at : 40));
      }
      if (timed) events.clear();
      const std::vector<M> batch{M{row}, M{values}, M{M::AppendObjectEvents{events}}};
      const StoredRowMerge merge(batch);
      auto named = merge.merged(conn(), batch[0]);
      auto merged = merge.merged(conn(), batch[1]);
      ASSERT_TRUE(named && *named && merged && (*merged || whole));
      std::string kept = std::get<M::UpsertObject>((*named)->data).record->name;
      // All values sent, none changed later on the server: they go as sent.
      const auto& set = *merged ? std::get<M::SetPropertyValues>((*merged)->data)
                                : std::get<M::SetPropertyValues>(batch[1].data);
      ASSERT_EQ(set.values.size(), 1u);
      ASSERT_EQ(set.relations.size(), 1u);
      kept += "|" + set.values[0].value + "|" + set.relations[0].target_object_id;
      EXPECT_EQ(kept, c.kept);
    }
  // A sender that names no times, its journal lines elsewhere: what it names is written.
  M::SetPropertyValues untimed{"o", {PropertyValue{"o", "d-texte", "\"envoyeur\""}}, {}};
  untimed.changed = std::vector<std::string>{"d-texte"};
  const std::vector<M> alone{M{untimed}};
  auto written = StoredRowMerge(alone).merged(conn(), alone[0]);
  ASSERT_TRUE(written && *written);
  const auto& set = std::get<M::SetPropertyValues>((*written)->data);
  ASSERT_EQ(set.values.size(), 1u);
  EXPECT_EQ(set.values[0].value, "\"envoyeur\"");
}

// A name or value sent without its event (pulled by the sender from a
// server that lost it since) goes by the time sent: a later change in the
// server's journal stays. One sent with its event goes by the journal, and
// one sent without times is written, as before.
TEST_F(ChangedFields, ANameOrValueSentWithoutItsEventGoesByTheTimeSent) {
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', NULL, 'o', 'Texte', 'text', 'single', 0)");
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"serveur\"')");
  run("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, next_value, changed_at_ms, "
      "sync_revision) VALUES ('s-nom', 'o', 'name', NULL, '\"Du serveur\"', 20, 1), "
      "('s-texte', 'o', 'property', 'd-texte', '\"serveur\"', 20, 1)");
  run("UPDATE objects SET name = 'Du serveur' WHERE id = 'o'");
  struct Case {
    const char* label;
    std::optional<std::int64_t> sent_at;  // the `changed_at` of both; none: no times
    std::optional<std::int64_t> event_at;  // of the batch's own events of both
    const char* kept;                      // name|value on the server's row
  };
  const Case cases[] = {
      {"plus ancien", 10, std::nullopt, "Du serveur|\"serveur\""},
      {"plus récent", 30, std::nullopt, "Renommée|\"envoyeur\""},
      {"sans heures", std::nullopt, std::nullopt, "Renommée|\"envoyeur\""},
      {"avec son événement plus ancien", 30, 10, "Du serveur|\"serveur\""},
      {"avec son événement plus récent", 10, 30, "Renommée|\"envoyeur\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    M::UpsertObject row = renamed_row("Renommée");
    M::SetPropertyValues values{"o", {PropertyValue{"o", "d-texte", "\"envoyeur\""}}, {}};
    values.changed = std::vector<std::string>{"d-texte"};
    if (c.sent_at) {
      row.changed_at = std::vector<std::int64_t>{*c.sent_at};
      values.changed_at = std::vector<std::int64_t>{*c.sent_at};
    }
    std::vector<M> batch{M{row}, M{values}};
    if (c.event_at) {
      std::vector<ObjectEvent> events(2);
      for (ObjectEvent& e : events) {
        e.id = "b-" + std::to_string(&e - events.data());
        e.object_id = "o";
        e.changed_at_ms = *c.event_at;
      }
      events[0].event_kind = "name";
      events[1].event_kind = "property";
      events[1].property_definition_id = "d-texte";
      batch.push_back(M{M::AppendObjectEvents{events}});
    }
    EXPECT_EQ(name_and_value_written(batch), c.kept);
  }
}

// A name sent beside journal lines to other names (a copy put back, whose
// row still held an older name of its own, sends its later rename's line
// again) goes by its own line, or the time sent where the batch carries
// none: a later line of the batch to another name, the server's own among
// them, keeps the server's name.
TEST_F(ChangedFields, ANameSentBesideALaterLineToAnotherNameKeepsTheServersName) {
  run("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, sync_revision) "
      "VALUES ('s-nom', 'o', 'name', '\"Du serveur\"', 20, 1)");
  run("UPDATE objects SET name = 'Du serveur' WHERE id = 'o'");
  struct Case {
    const char* label;
    std::int64_t sent_at;  // the `changed_at` of the name
    std::vector<Line> lines;
    const char* kept;
  };
  const Case cases[] = {
      {"sa ligne, puis celle du serveur renvoyée", 10, {{"b-un", "Un", 10}, {"s-nom", "Du serveur", 20}},
       "Du serveur"},
      {"sans sa ligne, celle du serveur renvoyée", 10, {{"s-nom", "Du serveur", 20}}, "Du serveur"},
      {"sa ligne, une autre plus récente, l'heure envoyée plus tard encore", 30,
       {{"b-un", "Un", 10}, {"b-deux", "Deux", 25}}, "Du serveur"},
      {"sans sa ligne, une autre plus récente que l'heure envoyée", 22, {{"b-deux", "Deux", 25}}, "Du serveur"},
      {"sa ligne après une autre", 30, {{"b-deux", "Deux", 25}, {"b-un", "Un", 30}}, "Un"},
      {"sans sa ligne, une autre plus ancienne que le serveur et l'heure envoyée", 30,
       {{"b-deux", "Deux", 15}}, "Un"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    M::UpsertObject row = renamed_row("Un");
    row.changed_at = std::vector<std::int64_t>{c.sent_at};
    const std::vector<M> batch{M{row}, M{M::AppendObjectEvents{lines_of(c.lines)}}};
    auto named = StoredRowMerge(batch).merged(conn(), batch[0]);
    ASSERT_TRUE(named && *named);
    EXPECT_EQ(std::get<M::UpsertObject>((*named)->data).record->name, c.kept);
  }
}

// A name or value sent after its own journal line reached the server (the
// copy's events go again from the first after a put-back, and may land
// before its queue): that line, stamped a moment after the change was
// noted, says what is pushed, and is no later change of another's. The
// row then follows it; a later line to another name or value still stands.
TEST_F(ChangedFields, ANameOrValueSentAfterItsOwnLineReachedTheServerIsWritten) {
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', NULL, 'o', 'Texte', 'text', 'single', 0)");
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"serveur\"')");
  struct Case {
    const char* label;
    std::vector<Line> stored;  // the server's lines of both, the name's as the value's
    const char* kept;          // name|value on the server's row
  };
  const Case cases[] = {
      {"sa ligne, une milliseconde après l'heure envoyée", {{"s-un", "Un", 11}}, "Un|\"Un\""},
      {"sa ligne, puis une autre plus récente", {{"s-un", "Un", 11}, {"s-deux", "Deux", 15}}, "Avant|\"serveur\""},
      {"une autre, puis sa ligne", {{"s-deux", "Deux", 8}, {"s-un", "Un", 11}}, "Un|\"Un\""},
      {"une autre plus récente seule", {{"s-deux", "Deux", 11}}, "Avant|\"serveur\""},
      // The journal cannot order them: the push, which came last, goes.
      {"une autre de la même milliseconde", {{"s-deux", "Deux", 10}}, "Un|\"Un\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run("DELETE FROM object_events");
    for (const Line& l : c.stored)
      for (const char* definition : {static_cast<const char*>(nullptr), "d-texte"}) {
        const ObjectEvent e = lines_of({l}, definition).front();
        ASSERT_TRUE(db::run(conn(),
                            "INSERT INTO object_events (id, object_id, event_kind, property_definition_id, "
                            "next_value, changed_at_ms, sync_revision) VALUES (?1, 'o', ?2, ?3, ?4, ?5, 1)",
                            {e.id + (definition ? "-v" : "") + std::to_string(n), e.event_kind,
                             e.property_definition_id, e.next_value, e.changed_at_ms}));
      }
    ++n;
    M::UpsertObject row = renamed_row("Un");
    row.changed_at = std::vector<std::int64_t>{10};
    M::SetPropertyValues values{"o", {PropertyValue{"o", "d-texte", json_string_text("Un")}}, {}};
    values.changed = std::vector<std::string>{"d-texte"};
    values.changed_at = std::vector<std::int64_t>{10};
    const std::vector<M> batch{M{row}, M{values}};
    EXPECT_EQ(name_and_value_written(batch), c.kept);
  }
}

// A row's making sent again whole keeps the server's name where another
// member renamed it since, but not where the journal's last rename gives the
// making's own name: the row then follows that line.
TEST_F(ChangedFields, AMakingSentAgainTakesItsNameWhereTheJournalsLastRenameGivesIt) {
  struct Case {
    const char* label;
    const char* renamed_to;  // the server's last line, a second after the making
    const char* kept;
  };
  const Case cases[] = {
      {"renommée depuis", "Deux", "Avant"},
      {"renommée depuis du nom de la création", "Un", "Un"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run("DELETE FROM object_events");
    Object making = find_object(conn(), "o").value().value();
    making.name = "Un";
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, "
                        "sync_revision) VALUES (?1, 'o', 'name', ?2, ?3, 1)",
                        {"s-" + std::to_string(n++), json_string_text(c.renamed_to),
                         (making.updated_at + 2) * 1000}));
    const std::vector<M> batch{M{M::UpsertObject{making}}};
    auto merged = StoredRowMerge(batch).merged(conn(), batch[0]);
    ASSERT_TRUE(merged);
    const std::string written = *merged ? std::get<M::UpsertObject>((**merged).data).record->name : making.name;
    EXPECT_EQ(written, c.kept);
  }
}

// A tag sent again after a put-back goes by the server's journal too: a
// later change of that tag there stays, even where the time kept of it was
// lost and an older one stands (the link sent with the time of its adding,
// taken off since). Another tag's later change keeps nothing of this one's.
TEST_F(ChangedFields, ATagSentOlderThanTheJournalsChangeOfItStaysAsTheServerHoldsIt) {
  run("INSERT INTO tags (id, name, color) VALUES ('vert', 'Vert', '#0f0'), ('rouge', 'Rouge', '#f00')");
  run("INSERT INTO object_events (id, object_id, event_kind, element_id, previous_value, next_value, changed_at_ms, "
      "sync_revision) VALUES ('s-vert', 'o', 'tag', 'vert', '{}', NULL, 20, 1), "
      "('s-rouge', 'o', 'tag', 'rouge', NULL, '{}', 50, 1)");
  run("INSERT INTO field_change_stamps (entity_kind, entity_id, field, changed_at_ms) "
      "VALUES ('object_tags', 'o', 'vert', 10)");
  struct Case {
    const char* label;
    std::optional<std::int64_t> sent_at;   // the `changed_at` of "vert"; none: no times
    std::optional<std::int64_t> event_at;  // of the batch's own event of it
    bool on;                               // "vert" on the server's row
  };
  const Case cases[] = {
      {"plus ancien que l'ôtée", 15, std::nullopt, false},
      {"plus récent", 30, std::nullopt, true},
      {"sans heures", std::nullopt, std::nullopt, true},
      {"avec son événement plus ancien", 30, 15, false},
      {"avec son événement plus récent", 15, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    M::SetObjectTags tags{"o", {"vert"}};
    tags.changed = std::vector<std::string>{"vert"};
    if (c.sent_at) tags.changed_at = std::vector<std::int64_t>{*c.sent_at};
    std::vector<M> batch{M{tags}};
    if (c.event_at)
      batch.push_back(M{M::AppendObjectEvents{{ObjectEvent{.id = "b-vert", .object_id = "o", .event_kind = "tag",
                                                           .element_id = "vert", .next_value = "{}",
                                                           .changed_at_ms = *c.event_at}}}});
    const StoredRowMerge merge(batch);
    auto merged = merge.merged(conn(), batch[0]);
    ASSERT_TRUE(merged && *merged);
    const auto& set = std::get<M::SetObjectTags>((*merged)->data);
    EXPECT_EQ(set.tag_ids, c.on ? std::vector<std::string>{"vert"} : std::vector<std::string>{});
    ASSERT_TRUE(set.changed.has_value());
    EXPECT_EQ(set.changed->size(), c.on ? 1u : 0u);
  }
}

// A server put back holds a link as an older line left it, while the batch
// or the journal it has taken since holds a later line of it (another
// member's). A link sent again with the older change's time then ends as
// that later line says, not as the server's row holds it, or the row and
// every journal's last line of it would disagree on every copy.
TEST_F(ChangedFields, ALinkSentOlderThanALaterLineOfItGoesAsThatLineSays) {
  run("INSERT INTO tags (id, name, color) VALUES ('bleu', 'Bleu', '#00f')");
  struct Case {
    const char* label;
    bool held;                     // the link on the server's row
    std::vector<LinkLine> stored;  // the server's journal lines of it
    bool pushed;                   // the link as sent
    std::int64_t sent_at;          // its `changed_at`
    std::vector<LinkLine> batch;   // the batch's own lines of it
    bool on;                       // the link after the merge
    bool timed;                    // its time named (kept)
  };
  const Case cases[] = {
      {"ôtée au lot, plus récemment que l'envoi", true, {{"on", 100}}, true, 100, {{"off", 200}}, false, false},
      {"ôtée au lot, l'envoi plus récent", true, {{"on", 100}}, true, 250, {{"off", 200}}, true, true},
      {"ôtée puis reposée au lot", true, {{"on", 100}}, true, 100, {{"off", 200}, {"on", 260}}, true, true},
      {"ôtée au serveur plus tard, sans ligne au lot", true, {{"on", 100}, {"off", 300}}, true, 100, {}, false,
       false},
      {"ôtée au serveur, puis au lot après l'envoi", true, {{"on", 100}, {"off", 300}}, true, 400, {}, true, true},
      // The time sent is noted as the link is written, at or after its own
      // line's: a line of the same millisecond is no later change.
      {"ôtée au serveur la milliseconde de l'envoi", true, {{"on", 100}, {"off", 300}}, true, 300, {}, true, true},
      {"l'envoi l'ôte, reposée au serveur plus tard", false, {{"on", 300}}, false, 100, {{"off", 100}}, true, false},
      {"sans heures ni ligne au lot", true, {{"on", 100}, {"off", 300}}, true, 0, {}, true, true},
      {"reposée au lot la même milliseconde, après", false, {{"off", 200, 1}}, true, 100, {{"on", 200, 2}}, true,
       true},
      {"reposée au lot la même milliseconde, avant", false, {{"off", 200, 2}}, true, 100, {{"on", 200, 1}}, false,
       false},
      // A tag made again after its deletion comes back with the links its
      // maker's copy holds: its erasure is no line of a link.
      {"effacée au serveur plus tard", true, {{"on", 100}, {"erasure", 300}}, true, 100, {}, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string object = "o-" + std::to_string(n++);
    linked_page(object, c.held, c.stored);
    M::SetObjectTags tags{object, c.pushed ? std::vector<std::string>{"bleu"} : std::vector<std::string>{}};
    tags.changed = std::vector<std::string>{"bleu"};
    if (c.sent_at > 0) tags.changed_at = std::vector<std::int64_t>{c.sent_at};
    std::vector<M> batch{M{tags}};
    M::AppendObjectEvents lines;
    for (const LinkLine& l : c.batch) lines.events.push_back(link_line(object, l));
    if (!lines.events.empty()) batch.push_back(M{lines});
    auto merged = StoredRowMerge(batch).merged(conn(), batch[0]);
    ASSERT_TRUE(merged && *merged);
    const auto& set = std::get<M::SetObjectTags>((*merged)->data);
    EXPECT_EQ(set.tag_ids, c.on ? std::vector<std::string>{"bleu"} : std::vector<std::string>{});
    ASSERT_TRUE(set.changed.has_value());
    EXPECT_EQ(*set.changed, c.timed ? std::vector<std::string>{"bleu"} : std::vector<std::string>{});
  }
}

// A line of the server's journal that does not read (a file written by
// hand or damaged) fails the merge of a link or a name it may place, and
// the error names the column that does not read.
TEST_F(ChangedFields, AServersLineThatDoesNotReadFailsTheMergeNamingItsColumn) {
  run("INSERT INTO tags (id, name, color) VALUES ('bleu', 'Bleu', '#00f')");
  const struct {
    const char* column;
    const char* value;
    const char* named;
  } cases[] = {
      {"changed_at_ms", "'tôt'", "index: 0, name: changed_at_ms"},
      {"ordinal", "'premier'", "index: 1, name: ordinal"},
      {"id", "NULL", "index: 2, name: id"},
  };
  int n = 0;
  for (const bool link : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(link ? "lien, " : "nom, ") + c.column);
      const std::string object = "illisible-" + std::to_string(n++);
      std::vector<M> batch;
      if (link) {
        linked_page(object, true, {{"on", 100}});
        M::SetObjectTags tags{object, {}};
        tags.changed = std::vector<std::string>{"bleu"};
        tags.changed_at = std::vector<std::int64_t>{300};
        batch.push_back(M{tags});
      } else {
        ASSERT_TRUE(insert_object_row(conn(), object, NewObject{"page", "Avant", std::nullopt, std::nullopt}));
        std::map<std::string, std::string> line{{"id", "'n-" + object + "'"}, {"changed_at_ms", "100"}, {"ordinal", "0"}};
        line[c.column] = c.value;
        run("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, ordinal, sync_revision) "
            "VALUES (" + line["id"] + ", '" + object + "', 'name', '\"Avant\"', " + line["changed_at_ms"] + ", " +
            line["ordinal"] + ", 1)");
        Object pushed = find_object(conn(), object).value().value();
        pushed.name = "Après";
        M::UpsertObject row{pushed};
        row.changed = std::vector<std::string>{"name"};
        row.changed_at = std::vector<std::int64_t>{300};
        batch.push_back(M{row});
      }
      if (link)
        run("UPDATE object_events SET " + std::string(c.column) + " = " + c.value + " WHERE object_id = '" + object +
            "'");
      auto merged = StoredRowMerge(batch).merged(conn(), batch[0]);
      ASSERT_FALSE(merged);
      EXPECT_NE(merged.error().display().find(c.named), std::string::npos) << merged.error().display();
    }
}

// A batch's link lines that come without an op setting the link (sent
// again to a server put back, by a copy that no longer holds the link as
// they left it): the link goes as the journal's last line of it says when
// that line is one of them, and stays as it is otherwise.
TEST_F(ChangedFields, ALinkGoesAsTheJournalsLastLineWhenItsLinesComeAlone) {
  run("INSERT INTO tags (id, name, color) VALUES ('bleu', 'Bleu', '#00f')");
  enum class Op { None, SetsTheLink, NamesNone };  // an op of the batch setting the page's tags
  struct Case {
    const char* label;
    bool held;                     // the link on the server's row
    std::vector<LinkLine> stored;  // the server's journal lines of it
    std::vector<LinkLine> batch;   // the batch's lines of it
    bool on;                       // the link after the lines
    Op op = Op::None;
    const char* tag = "bleu";
    bool again = false;  // the batch's lines are the server's own, sent again
  };
  const Case cases[] = {
      {"ôtée plus tard", true, {{"on", 100}}, {{"off", 300}}, false},
      {"posée plus tard", false, {{"off", 100}}, {{"on", 300}}, true},
      {"une ligne du serveur plus récente", true, {{"on", 100}, {"on", 400}}, {{"off", 300}}, true},
      {"effacée plus tard: la suppression prend le lien", true, {{"on", 100}}, {{"erasure", 300}}, true},
      {"une op du lot la pose", true, {{"on", 100}}, {{"off", 300}}, true, Op::SetsTheLink},
      {"une op du lot n'en nomme aucune", true, {{"on", 100}}, {{"off", 300}}, false, Op::NamesNone},
      {"une étiquette absente", false, {}, {{"on", 300}}, false, Op::None, "gris"},
      // The link as the server has it since that line (a tag made again,
      // its links as its maker's copy held them).
      {"une ligne que le serveur a déjà", true, {{"on", 100}, {"off", 300}}, {}, true, Op::None, "bleu", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string object = "o-" + std::to_string(n++);
    const int first_stored = link_lines_made_;
    linked_page(object, c.held, c.stored, c.tag);
    M::AppendObjectEvents lines;
    if (c.again) {
      link_lines_made_ = first_stored;
      for (const LinkLine& l : c.stored) lines.events.push_back(link_line(object, l, c.tag));
    }
    for (const LinkLine& l : c.batch) lines.events.push_back(link_line(object, l, c.tag));
    std::vector<M> batch{M{lines}};
    if (c.op != Op::None) {
      M::SetObjectTags op{object, {c.tag}};
      op.changed = c.op == Op::SetsTheLink ? std::vector<std::string>{c.tag} : std::vector<std::string>{};
      batch.push_back(M{op});
    }
    const StoredRowMerge merge(batch);
    auto unheld = merge.lines_unheld(conn(), lines);
    ASSERT_TRUE(unheld);
    ASSERT_TRUE(append_pushed_object_events(conn(), lines.events));
    ASSERT_TRUE(merge.set_links_as_their_last_lines_say(conn(), lines, *unheld));
    EXPECT_EQ(tags_of(object), c.on ? std::vector<std::string>{c.tag} : std::vector<std::string>{});
  }
}

// All of one object's values sent again are set against the journal's
// changes of that object alone: another object's later stored change of the
// same definition keeps nothing of this one's.
TEST_F(ChangedFields, AllOfAnObjectsValuesGoByTheJournalOfThatObjectAlone) {
  ASSERT_TRUE(insert_object_row(conn(), "p", NewObject{"page", "P", std::nullopt, std::nullopt}));
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', 'page', NULL, 'Texte', 'text', 'single', 0)");
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"serveur\"'), "
      "('p', 'd-texte', '\"serveur\"')");
  run("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, next_value, changed_at_ms, "
      "sync_revision) VALUES ('s-o', 'o', 'property', 'd-texte', '\"serveur\"', 20, 1), "
      "('s-p', 'p', 'property', 'd-texte', '\"serveur\"', 20, 1)");
  auto event = [](std::string object, std::int64_t at) {
    ObjectEvent e;
    e.id = "b-" + object;
    e.object_id = std::move(object);
    e.event_kind = "property";
    e.property_definition_id = "d-texte";
    e.changed_at_ms = at;
    return e;
  };
  // The batch changed o's value after the server's change, p's before.
  const M::SetPropertyValues values{"o", {PropertyValue{"o", "d-texte", "\"envoyeur\""}}, {}};
  const std::vector<M> batch{M{values}, M{M::AppendObjectEvents{{event("o", 30), event("p", 10)}}}};
  const StoredRowMerge merge(batch);
  auto merged = merge.merged(conn(), batch[0]);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(*merged) << "o's value goes as sent";
}

// Of all of an object's values sent again, those the server holds a later
// change of stay its own; a value or relation it holds none of yet goes in
// as sent beside them, and one the sender took off goes.
TEST_F(ChangedFields, AllOfAnObjectsValuesKeepTheServersLaterOnesAndAddTheNewOnes) {
  ASSERT_TRUE(insert_object_row(conn(), "cible", NewObject{"page", "Cible", std::nullopt, std::nullopt}));
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', NULL, 'o', 'Texte', 'text', 'single', 0), "
      "('d-autre', NULL, 'o', 'Autre', 'text', 'single', 1), "
      "('d-lien', NULL, 'o', 'Lien', 'relation', 'single', 2), "
      "('d-ancienne', NULL, 'o', 'Ancienne', 'text', 'single', 3), "
      "('d-ancien-lien', NULL, 'o', 'Ancien lien', 'relation', 'single', 4)");
  // Besides, a value and a relation the sender took off, with no later change here.
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"serveur\"'), "
      "('o', 'd-ancienne', '\"ancienne\"')");
  run("INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
      "VALUES ('o', 'd-ancien-lien', 'cible', 0)");
  run("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, next_value, changed_at_ms, "
      "sync_revision) VALUES ('s-texte', 'o', 'property', 'd-texte', '\"serveur\"', 20, 1)");
  ObjectEvent earlier;
  earlier.id = "b-texte";
  earlier.object_id = "o";
  earlier.event_kind = "property";
  earlier.property_definition_id = "d-texte";
  earlier.changed_at_ms = 10;
  const M::SetPropertyValues values{
      "o", {PropertyValue{"o", "d-texte", "\"envoyeur\""}, PropertyValue{"o", "d-autre", "\"nouvelle\""}},
      {RelationValue{"o", "d-lien", "cible", 0}}};
  const std::vector<M> batch{M{values}, M{M::AppendObjectEvents{{earlier}}}};
  const StoredRowMerge merge(batch);
  auto merged = merge.merged(conn(), batch[0]);
  ASSERT_TRUE(merged && *merged);
  const auto& set = std::get<M::SetPropertyValues>((*merged)->data);
  std::string held;
  for (const auto& v : set.values) held += v.property_definition_id + "=" + v.value + " ";
  for (const auto& r : set.relations) held += r.property_definition_id + "→" + r.target_object_id + " ";
  EXPECT_EQ(held, "d-texte=\"serveur\" d-autre=\"nouvelle\" d-lien→cible ");
}

// All of an object's values sent whole, each by the batch's own lines of
// it: a later change on the server stays, and so does the server's value
// where the batch carries a line to the one sent before a later line to
// another (the sender's row still held the older); with no line to the one
// sent, nor anything later on the server, it is written as sent.
TEST_F(ChangedFields, AllOfAnObjectsValuesSentWholeGoByTheBatchsLinesOfEach) {
  run("INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-texte', NULL, 'o', 'Texte', 'text', 'single', 0)");
  run("INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', 'd-texte', '\"serveur\"')");
  run("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, next_value, changed_at_ms, "
      "sync_revision) VALUES ('s-texte', 'o', 'property', 'd-texte', '\"serveur\"', 20, 1)");
  struct Case {
    const char* label;
    std::vector<Line> lines;
    const char* held;
  };
  const Case cases[] = {
      {"sa ligne, plus ancienne que celle du serveur", {{"b-envoyeur", "envoyeur", 10}}, "serveur"},
      {"sa ligne, plus récente", {{"b-envoyeur", "envoyeur", 30}}, "envoyeur"},
      {"sa ligne, puis une plus récente vers une autre", {{"b-envoyeur", "envoyeur", 25}, {"b-autre", "autre", 30}},
       "serveur"},
      {"sans sa ligne, une plus récente vers une autre", {{"b-autre", "autre", 30}}, "envoyeur"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<M> batch{M{M::SetPropertyValues{"o", {PropertyValue{"o", "d-texte", "\"envoyeur\""}}, {}}},
                               M{M::AppendObjectEvents{lines_of(c.lines, "d-texte")}}};
    auto merged = StoredRowMerge(batch).merged(conn(), batch[0]);
    ASSERT_TRUE(merged);
    // No merged op: the values go as sent.
    const auto& set = std::get<M::SetPropertyValues>((*merged ? **merged : batch[0]).data);
    ASSERT_EQ(set.values.size(), 1u);
    EXPECT_EQ(set.values[0].value, json_string_text(c.held));
  }
}

}  // namespace
}  // namespace ombrel
