// Type deletion and its undo through the dispatcher, on real workspace
// files: the operations reported to the outgoing queue of a remote
// workspace, and what the undo slot keeps across refusals and deletions.
#include "app/commands/type_deletion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/commands/trash.hpp"
#include "app/commands/type_deletion_test_rows.hpp"
#include "app/commands/workspaces.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/model_session.hpp"
#include "core/base/digest.hpp"
#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/history/trash.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/workspace_db.hpp"
#include "json/value.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

std::string trash_ids(ModelSession& s) {
  auto id = db::read_one_row(s.conn(), "SELECT group_concat(id) FROM trash", {}, db::column_text);
  EXPECT_TRUE(id) << id.error().display();
  return id ? *id : std::string();
}

TEST(TypeDeletionCommands, ReportWhatTheyChange) {
  testing::expect_reports({
      {"trash_objects_and_delete_object_type",
       R"({"id":"ty-a","deletedBy":"p"})",
       {"delete_object", "upsert_trash_entry", "delete_object_type"},
       true},
      {"trash_objects_and_delete_object_type",
       R"({"id":"ty-b","deletedBy":"p"})",
       {"delete_object_type:ty-b"}},
      {"convert_and_delete_object_type",
       R"({"id":"ty-b","targetTypeId":"ty-a","changedBy":"p"})",
       {"delete_object_type:ty-b"}},
      {"preview_type_deletion", R"({"id":"ty-a","targetTypeId":"ty-b"})", {}},
      {"preview_type_deletion", R"({"id":"nope","targetTypeId":"nope"})", {}},
  });
}

TEST(TypeDeletionCommands, RefusalsReportNothingAndKeepTheSlot) {
  testing::expect_refusals({
      {"trash_objects_and_delete_object_type", R"({"id":"page","deletedBy":"p"})", ""},
      {"trash_objects_and_delete_object_type", R"({"id":"nope","deletedBy":"p"})",
       "Type introuvable : « nope »."},
      {"convert_and_delete_object_type", R"({"id":"page","targetTypeId":"ty-a"})",
       "Ce Type est intégré à Ombrel : il ne peut être ni modifié ni supprimé."},
      {"convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"task"})",
       "Les objets d'un Type supprimé ne peuvent pas devenir des whiteboards ou des tâches."},
      {"convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"ty-a"})",
       "Le Type cible ne peut pas être le Type supprimé : « Alpha »."},
      {"convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"nope"})",
       "Type cible introuvable : « nope »."},
      {"undo_delete_object_type", R"({"id":"ty-a"})",
       "Plus rien à annuler pour ce Type : « ty-a »."},
  });
}

// A copy of a shared workspace that holds the host's light row of a
// trashed object asks the host for the whole row before the undo writes:
// the undo then brings the object back with its values; a fetch that
// fails, or none, answers its error with the Type still deleted and the
// light row in place. A copy that holds its rows whole asks nothing.
TEST(TypeDeletionCommands, TheUndoFetchesTheRowsHeldLightFromTheHost) {
  struct Case {
    std::string name;
    std::optional<TextResult<bool>> fetch;  // none: no fetch; true: the whole row; an error: that error
    std::optional<std::string> error;
    bool light = true;
  };
  for (const Case& c : {Case{"the host's row", TextResult<bool>(true), std::nullopt},
                        Case{"a failed fetch", TextResult<bool>(std::unexpected("hors ligne")), "hors ligne"},
                        Case{"no fetch", std::nullopt, std::string(kTrashContentNotOnHost)},
                        Case{"whole rows, no fetch", std::nullopt, std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    ModelSession s;
    s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    const auto trash_id = trash_ids(s);
    auto whole = get_trash_entry(s.conn(), trash_id);
    ASSERT_TRUE(whole && *whole);
    if (c.light) {
      ASSERT_TRUE(db::run(s.conn(), "UPDATE trash SET snapshot = ?1 WHERE id = ?2",
                          {write_trash_snapshot(light_trash_snapshot("o-t", "nom o-t", "object")), trash_id}));
    }
    s.clear_queue();
    std::vector<std::string> asked;
    HostTrashRowsStart fetch;
    if (c.fetch)
      fetch = [&](const std::string& workspace_id, const std::vector<std::string>& ids, HostTrashRowsFetched fetched) {
        for (const auto& id : ids) asked.push_back(workspace_id + "/" + id);
        if (!*c.fetch) return fetched(std::unexpected(c.fetch->error()));
        fetched(std::vector<TrashEntry>{**whole});
      };
    std::optional<TextResult<void>> done;
    start_undo_delete_object_type(s.session(), "ty-a", ChangeStamp::now("p"), fetch,
                                  [&](TextResult<void> undone) { done = std::move(undone); });
    ASSERT_TRUE(done);
    EXPECT_EQ(asked, c.fetch ? std::vector<std::string>{"w-1/" + trash_id} : std::vector<std::string>{});
    if (!c.error) {
      EXPECT_TRUE(*done) << done->error();
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'ty-a'"), 1);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t'"), 2);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
    } else {
      EXPECT_EQ(*done, TextResult<void>(std::unexpected(*c.error)));
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE snapshot LIKE '%\"content_pending\":true%'"), 1);
      EXPECT_TRUE(s.queued().empty());
    }
  }
}

TEST(TypeDeletionCommands, TheUndoOfATrashDeletionBringsEverythingBack) {
  ModelSession s;
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  const auto trash_id = trash_ids(s);
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"delete_object:o-t", "upsert_trash_entry:" + trash_id,
                                                  "delete_object_type:ty-a"}));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
  s.clear_queue();
  s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
  EXPECT_EQ(s.queued(),
            (std::vector<std::string>{"upsert_object_type:ty-a", "upsert_property_definition:d-1",
                                      "upsert_property_definition:d-2", "upsert_object_type_view:v-1",
                                      "upsert_object:o-t", "upsert_property_definition:l-t",
                                      "set_property_values:o-t", "delete_trash_entry:" + trash_id}));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.restores') = 1"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'ty-a'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t'"), 2);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  // Only once.
  auto again = s.call("undo_delete_object_type", R"({"id":"ty-a"})");
  EXPECT_EQ(
      again.body,
      json::to_text(std::string("Plus rien à annuler pour ce Type : « ty-a ».")));
}

// Restored from the trash after its Type was deleted, an object keeps its
// values as its own properties, named and kinded as the Type's were, whether
// the deletion took it to the trash or the user had put it there before; the
// undo of the deletion then brings it back under its Type with them, whether
// it was restored meanwhile or is still in the trash (restored after). A
// Type converted away treats what the user had trashed the same.
TEST(TypeDeletionCommands, ValuesOutliveTheirTypeInTheTrashAndComeBackUnderIt) {
  enum class Trashed { ByTheDeletion, BeforeIt, BeforeAConversion };
  for (Trashed how : {Trashed::ByTheDeletion, Trashed::BeforeIt, Trashed::BeforeAConversion}) {
    const bool trashed_before = how != Trashed::ByTheDeletion;
    for (bool restored_first : {true, false}) {
      SCOPED_TRACE(std::string(!trashed_before                    ? "trashed by the deletion"
                               : how == Trashed::BeforeIt         ? "trashed before the deletion"
                                                                  : "trashed before a conversion") +
                   (restored_first ? ", restored first" : ", still in the trash"));
      ModelSession s;
      if (trashed_before) s.ok("delete_object", R"({"id":"o-t","deletedBy":"p"})");
      if (how == Trashed::BeforeAConversion)
        s.ok("convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"ty-b","changedBy":"p"})");
      else
        s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
      const auto trash_id = trash_ids(s);
      if (restored_first) {
        EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":")" + trash_id + "\"}"), R"("o-t")");
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'page'"), 1);
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions d JOIN property_values v "
                          "ON v.property_definition_id = d.id AND v.object_id = 'o-t' "
                          "WHERE d.owner_object_id = 'o-t' AND ((d.name = 'd-1' AND d.value_kind = 'text' "
                          "AND v.value = '\"x\"') OR (d.name = 'd-2' AND d.value_kind = 'multi_select' "
                          "AND v.value = '[\"red\"]'))"),
                  2);
        // The copies come after the object's own property, each at a place of its own.
        auto places = db::read_one_row(
            s.conn(),
            "SELECT group_concat(name || ':' || position, ' ') FROM (SELECT name, position "
            "FROM property_definitions WHERE owner_object_id = 'o-t' ORDER BY position, name)",
            {}, db::column_text);
        ASSERT_TRUE(places) << places.error().display();
        EXPECT_EQ(*places, "l-t:0 d-1:1 d-2:2");
      }
      s.clear_queue();
      const std::string type_changes =
          "SELECT COUNT(*) FROM object_events WHERE object_id = 'o-t' AND event_kind = 'type_change'";
      const auto type_changes_before = s.count(type_changes);
      s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
      // One change of Type in the history for an object that held several
      // copies, only where the undo moved it back under the Type.
      EXPECT_EQ(s.count(type_changes), type_changes_before + (restored_first ? 1 : 0));
      // What the user had trashed stays in the trash, as it stood before.
      if (trashed_before && !restored_first) {
        EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":")" + trash_id + "\"}"), R"("o-t")");
      }
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'ty-a'"), 1);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t' AND "
                        "((property_definition_id = 'd-1' AND value = '\"x\"') OR "
                        "(property_definition_id = 'd-2' AND value = '[\"red\"]'))"),
                2);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id = 'o-t'"), 1);  // l-t
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
      // Peers that saw the copies made by the restore are told they went.
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.kind') = "
                        "'delete_property_definition'"),
                restored_first ? 2 : 0);
    }
  }
}

// Every row of the tables a deletion to the trash writes or removes, each
// table in the order its rows were written: generated ids become «id1»,
// «id2»… in order of first sight, times (ten digits or more) «t», contents
// their length; a queued note shows its digest (its entry is a trash row's
// shown whole above), times left out of the fields it names as changed,
// and the times of its changes left out.
std::string type_deletion_rows(ModelSession& s) {
  static const std::regex kGenerated("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const std::regex kTime("[0-9]{10,}");
  // Whether a note names a time among the fields it changed depends on the
  // second it was written in.
  static const std::regex kTimesNamed("\"(created|updated)_at\",");
  static const std::regex kChangeTimes(",\"changed_at\":\\[[0-9,]*\\]");
  std::map<std::string, std::string> names;
  const auto normalized = [&](const std::string& text) {
    std::string named;
    auto at = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), kGenerated), end; it != end; ++it) {
      named.append(at, (*it)[0].first);
      auto [place, fresh] = names.emplace(it->str(), "");
      if (fresh) place->second = "«id" + std::to_string(names.size()) + "»";
      named += place->second;
      at = (*it)[0].second;
    }
    named.append(at, text.cend());
    return std::regex_replace(named, kTime, "«t»");
  };
  std::string out;
  for (const char* table : {"trash", "objects", "tree_entries", "property_definitions", "property_values",
                            "relation_values", "object_tags", "object_content_updates", "object_references",
                            "search_index", "object_events", "object_types", "object_type_views", "sync_queue"}) {
    auto columns = db::read_all_rows(s.conn(), "SELECT name FROM pragma_table_info(?1)", {table}, db::column_text);
    if (!columns) {
      ADD_FAILURE() << table << ": " << columns.error().display();
      continue;
    }
    std::string listed;
    for (const auto& c : *columns) {
      if (c == "payload") continue;
      listed += (listed.empty() ? "" : ", ") + std::string("CASE WHEN typeof(") + c + ") = 'blob' THEN length(" +
                c + ") || ' octets' ELSE " + c + " END";
    }
    const bool notes = std::string_view(table) == "sync_queue";
    auto rows = db::read_all_rows(s.conn(),
                                  "SELECT json_array(" + listed + "), " + (notes ? "payload" : "''") + " FROM " +
                                      table + " ORDER BY rowid",
                                  {}, db::columns_text_pair);
    if (!rows) {
      ADD_FAILURE() << table << ": " << rows.error().display();
      continue;
    }
    out += std::string("== ") + table + "\n";
    for (const auto& [row, payload] : *rows) {
      out += normalized(row);
      if (notes)
        out += " " +
               sha256_hex(std::regex_replace(normalized(std::regex_replace(payload, kChangeTimes, "")), kTimesNamed, ""))
                   .substr(0, 16);
      out += "\n";
    }
  }
  return out;
}

// Beside o-t: o-u at the root, tagged, with text that mentions others, a
// relation to o-a and one from o-b; o-v under o-a; o-s in the trash before;
// a template of the Type; with `nested`, o-c and o-v under o-u.
void type_deletion_fill_varied(ModelSession& s, bool nested) {
  for (const char* id : {"o-u", "o-v", "o-s", "tpl"})
    ASSERT_TRUE(insert_object_row(s.conn(), id, NewObject{"ty-a", std::string("nom ") + id, std::nullopt, std::nullopt}));
  ASSERT_TRUE(db::run(s.conn(), "UPDATE objects SET is_template = 1, template_target_type_id = 'ty-a' WHERE id = 'tpl'"));
  s.ok("place_object_in_tree", R"({"objectId":"o-u","parentEntryId":null,"position":null})");
  s.ok("place_object_in_tree", std::string(R"({"objectId":"o-v","parentEntryId":")") + (nested ? "o-u" : "o-a") +
                                   R"(","position":null})");
  if (nested) s.ok("move_tree_entry", R"({"id":"o-c","parentEntryId":"o-u"})");
  s.ok("set_object_tags", R"({"objectId":"o-u","tagIds":["t-1"]})");
  ASSERT_TRUE(app_append_content_update(s.conn(), "o-u", ombrel::testing::fixture_state("references")));
  s.ok("reindex_object", R"({"objectId":"o-u"})");
  s.definition("l-u", std::nullopt, "o-u", "relation", 1);
  s.definition("l-b", std::nullopt, "o-b", "relation", 1);
  const RelationValue to_a{"o-u", "l-u", "o-a", 0}, to_u{"o-b", "l-b", "o-u", 0};
  ASSERT_TRUE(replace_relation_value_rows(s.conn(), "o-u", std::span(&to_a, 1), nullptr));
  ASSERT_TRUE(replace_relation_value_rows(s.conn(), "o-b", std::span(&to_u, 1), nullptr));
  for (const char* id : {"o-u", "o-v", "o-s", "tpl"})
    ASSERT_TRUE(set_property_value_row(s.conn(), id, "d-1", std::string("\"") + id + "\"", nullptr));
  s.ok("delete_object", R"({"id":"o-s","deletedBy":"p"})");
  s.clear_queue();
}

// What a deletion to the trash writes, row for row, and what its undo
// brings back: the rows as the deletion wrote them one object at a time
// (each snapshot, history event and queued note), for objects alone in the
// tree and for objects of the Type under one another.
TEST(TypeDeletionCommands, ADeletionToTheTrashWritesEveryRowItWroteObjectByObject) {
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "under one another" : "alone");
    ModelSession s;
    type_deletion_fill_varied(s, nested);
    s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    EXPECT_EQ(type_deletion_rows(s),
              nested ? type_deletion_expected::kDeletedNested : type_deletion_expected::kDeletedAlone);
    s.clear_queue();
    s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
    EXPECT_EQ(type_deletion_rows(s),
              nested ? type_deletion_expected::kUndoneNested : type_deletion_expected::kUndoneAlone);
  }
}

// `count` objects of the Type ty-a placed at the root, each with its value
// under d-1; obj-a and obj-b, named by the references fixture, are the first
// and the last.
void type_deletion_fill_books(ModelSession& s, int count) {
  auto scope = db::TransactionScope::begin(s.conn());
  ASSERT_TRUE(scope);
  for (int i = 0; i < count; ++i) {
    const std::string id = i == 0 ? "obj-a" : i == count - 1 ? "obj-b" : "livre-" + std::to_string(i);
    ASSERT_TRUE(
        insert_object_row(s.conn(), id, NewObject{"ty-a", "Livre" + std::to_string(i), std::nullopt, std::nullopt}));
    ASSERT_TRUE(place_tree_entry(s.conn(), id, kObjectEntryKind, std::nullopt, std::nullopt));
    ASSERT_TRUE(set_property_value_row(s.conn(), id, "d-1", "\"v" + std::to_string(i) + "\"", nullptr));
  }
  ASSERT_TRUE(scope->commit());
}

// In one committed state, read beside the session as another program would:
// how many objects of ty-a and trash rows there are together, and how many
// of those objects lack their value under d-1.
std::string type_deletion_whole_state(db::Connection& reader) {
  auto state = db::read_one_row(
      reader,
      "SELECT ((SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a') + (SELECT COUNT(*) FROM trash)) || "
      "' sans valeur ' || (SELECT COUNT(*) FROM objects o WHERE o.object_type_id = 'ty-a' AND NOT EXISTS "
      "(SELECT 1 FROM property_values v WHERE v.object_id = o.id AND v.property_definition_id = 'd-1'))",
      {}, db::column_text);
  return state ? *state : state.error().display();
}

// The history's events by kind, with how many objects each concerns.
std::string type_deletion_history(ModelSession& s) {
  auto kinds = db::read_one_row(
      s.conn(),
      "SELECT group_concat(line, ' ') FROM (SELECT event_kind || ':' || COUNT(*) || '/' || "
      "COUNT(DISTINCT object_id) AS line FROM object_events GROUP BY event_kind ORDER BY event_kind)",
      {}, db::column_text);
  return kinds ? *kinds : kinds.error().display();
}

// Books enough for several steps of the undo.
constexpr int kTypeDeletionBooks = 1200;

// The books, then the Type deleted with them to the trash (or converted to
// pages), and the queue emptied.
void type_deletion_delete_books(ModelSession& s, bool converted) {
  type_deletion_fill_books(s, kTypeDeletionBooks);
  if (converted)
    s.ok("convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"page","changedBy":"p"})");
  else
    s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  s.clear_queue();
}
void type_deletion_trash_books(ModelSession& s) { type_deletion_delete_books(s, false); }

// The frames of the workspace's log not yet copied into its file, as
// SQLite's index of the log counts them (the last frame, then the last
// copied, each in the machine's order).
std::int64_t type_deletion_log_left_to_copy(ModelSession& s) {
  std::ifstream index(s.fx.dir.path() / "w.db-shm", std::ios::binary);
  char bytes[100] = {};
  if (!index.read(bytes, sizeof bytes)) return -1;
  std::uint32_t last = 0, copied = 0;
  std::memcpy(&last, bytes + 16, sizeof last);
  std::memcpy(&copied, bytes + 96, sizeof copied);
  return static_cast<std::int64_t>(last) - static_cast<std::int64_t>(copied);
}

// A Type of more objects than one step of the index takes: the deletion
// goes in steps and the undo comes back in steps, each object at every
// commit either in the trash or under the Type with its value, never
// neither; once the undo has answered, every object is found and linked
// again, the last step's as the first's.
TEST(TypeDeletionCommands, ALargeTypeDeletedAndBackStandsWholeForCommandsSentMeanwhile) {
  constexpr int kBooks = 1200;
  ModelSession s;
  type_deletion_fill_books(s, kBooks);
  ASSERT_TRUE(app_append_content_update(s.conn(), "o-a", ombrel::testing::fixture_state("references")));
  s.ok("reindex_object", R"({"objectId":"o-a"})");
  s.ok("build_search_index", "{}");
  const int all = kBooks + 1;  // and o-t
  const std::string o_a_only = R"([{"object_id":"o-a","name":"nom o-a","property_name":null}])";
  ASSERT_EQ(s.ok("list_referencing_objects", R"({"objectId":"obj-b"})"), o_a_only);

  for (const char* step : {"deletion", "undo"}) {
    SCOPED_TRACE(step);
    const bool undo = std::string_view(step) == "undo";
    std::atomic<bool> done = false;
    std::vector<std::string> seen, whole;
    auto reader = db::Connection::open_read_only(s.fx.dir.path() / "w.db");
    ASSERT_TRUE(reader) << reader.error().display();
    std::thread other([&] {
      while (!done) {
        auto answer = s.call("list_objects_by_type", R"({"objectTypeId":"ty-a"})");
        auto listed = json::parse(answer.body);
        const bool rows = answer.status == 200 && listed && listed->is_array();
        seen.push_back(rows ? std::to_string(listed->as_array().size()) : answer.body);
        whole.push_back(type_deletion_whole_state(*reader));
        std::this_thread::yield();
      }
    });
    if (undo)
      s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
    else
      s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    done = true;
    other.join();
    for (const auto& each : seen)
      EXPECT_TRUE(each == "0" || (each.find_first_not_of("0123456789") == std::string::npos &&
                                  std::stoi(each) <= all))
          << each;
    for (const auto& each : whole) EXPECT_EQ(each, std::to_string(all) + " sans valeur 0");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), undo ? all : 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), undo ? 0 : all);
    // What the steps wrote is in the file, the next command's commit left
    // no more to copy than SQLite's bound (the undo's index steps commit as
    // any command). The last copy goes beside the reads: a read begun
    // before the last commit keeps that commit's few pages in the log.
    EXPECT_LT(type_deletion_log_left_to_copy(s), 1000);
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE property_definition_id = 'd-1' AND value = "
                    "'\"v' || substr((SELECT name FROM objects WHERE id = object_id), 6) || '\"'"),
            kBooks);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 2);  // l-t, l-1
  for (int i : {0, kBooks / 2, kBooks - 1}) {
    const std::string name = "Livre" + std::to_string(i);
    EXPECT_NE(s.ok("quick_access_search", R"({"query":")" + name + "\"}").find(name), std::string::npos) << name;
  }
  for (const char* target : {"obj-a", "obj-b"}) {
    EXPECT_EQ(s.ok("list_referencing_objects", std::string(R"({"objectId":")") + target + "\"}"), o_a_only)
        << target;
  }
}

// How many books, read beside the session, hold their value neither under
// d-1 back under ty-a nor under their own copy of it as converted pages.
std::string type_deletion_books_without_value(db::Connection& reader) {
  auto lacking = db::read_one_row(
      reader,
      "SELECT CAST(COUNT(*) AS TEXT) FROM objects o WHERE (o.id LIKE 'livre-%' OR o.id IN ('obj-a', 'obj-b')) AND NOT EXISTS "
      "(SELECT 1 FROM property_values v JOIN property_definitions d ON d.id = v.property_definition_id WHERE "
      "v.object_id = o.id AND ((d.id = 'd-1' AND o.object_type_id = 'ty-a') OR (d.owner_object_id = o.id AND "
      "o.object_type_id = 'page')))",
      {}, db::column_text);
  return lacking ? *lacking : lacking.error().display();
}

// The connection waits for the disk at each commit and copies its log
// every 1,000 pages again, as it opened.
void type_deletion_expect_commits_as_always(ModelSession& s) {
  EXPECT_EQ(s.count("PRAGMA synchronous"), 2);
  EXPECT_EQ(s.count("PRAGMA wal_autocheckpoint"), 1000);
  EXPECT_EQ(s.count("PRAGMA journal_size_limit"), 4194304);
}

// A change sent while a large Type goes to the trash or is converted to
// pages, or comes back from either, waits for one step, not for all of it:
// its report lands between the change's own; every book holds its value at
// every commit. An object made of the Type while it goes follows the rest
// into the trash, or is converted with them.
TEST(TypeDeletionCommands, AChangeSentDuringTheDeletionOrUndoOfALargeTypeGoesBetweenItsSteps) {
  constexpr int kBooks = kTypeDeletionBooks;
  enum class Change { Deletion, Conversion, UndoOfTrash, UndoOfConversion };
  for (Change change : {Change::Deletion, Change::Conversion, Change::UndoOfTrash, Change::UndoOfConversion}) {
    const bool conversion = change == Change::Conversion;
    const bool deletion = change == Change::Deletion || conversion, converted = change == Change::UndoOfConversion;
    SCOPED_TRACE(conversion ? "conversion" : deletion ? "deletion" : converted ? "converted" : "trashed");
    ModelSession s;
    if (deletion) {
      type_deletion_fill_books(s, kBooks);
      s.clear_queue();
    } else {
      type_deletion_delete_books(s, converted);
    }
    auto reader = db::Connection::open_read_only(s.fx.dir.path() / "w.db");
    ASSERT_TRUE(reader) << reader.error().display();
    std::atomic<bool> done = false;
    std::vector<std::string> made, lacking;
    const std::string made_type = deletion ? "ty-a" : "page";
    std::thread writer([&] {
      while (!done) {
        auto answer =
            s.call("create_object", R"({"object":{"object_type_id":")" + made_type + R"(","name":"À côté"}})");
        auto object = json::parse(answer.body);
        const json::Value* id = answer.status == 200 && object ? object->find("id") : nullptr;
        if (id && id->is_string()) made.push_back(id->as_string());
        if (!deletion || conversion) lacking.push_back(type_deletion_books_without_value(*reader));
      }
    });
    if (conversion)
      s.ok("convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"page","changedBy":"p"})");
    else if (deletion)
      s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    else
      s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
    done = true;
    writer.join();
    // Reports of the change's own rows: its trash rows, or its books.
    const auto of_change = [&](const std::string& op) {
      if (deletion && !conversion) return op.starts_with("upsert_trash_entry:");
      if (converted || conversion) return op.find(":livre-") != std::string::npos;
      return op.starts_with("delete_trash_entry:");
    };
    const auto queued = s.queued();
    const auto first = std::ranges::find_if(queued, of_change);
    const auto last = std::ranges::find_if(queued.rbegin(), queued.rend(), of_change);
    ASSERT_NE(first, queued.end());
    const std::vector<std::string> during(first, last.base());
    const auto between = std::ranges::count_if(made, [&](const std::string& id) {
      return std::ranges::find(during, "upsert_object:" + id) != during.end();
    });
    EXPECT_GT(between, 0) << made.size() << " objet(s) fait(s) pendant";
    for (const auto& each : lacking) EXPECT_EQ(each, "0");
    EXPECT_EQ(type_deletion_books_without_value(*reader), "0");
    if (deletion) {
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), 0);
      if (conversion) {
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'page' AND name = 'À côté'"),
                  static_cast<int>(made.size()));
      } else {
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), kBooks + 1 + static_cast<int>(made.size()));
      }
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
      type_deletion_expect_commits_as_always(s);
      continue;
    }
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), kBooks + 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 2);  // l-t, l-1
    type_deletion_expect_commits_as_always(s);
  }
}

// The change asked while the disk fails on a row (`fault`: a table and a
// condition on the new row): it answers the failure, and every book, read
// beside the session, stands whole. The reader is closed after, so that the
// program's end then folds the log into the file.
void type_deletion_fail_midway(ModelSession& s, const std::string& fault, const std::string& command,
                               const std::string& body) {
  ASSERT_TRUE(db::run(s.conn(), "CREATE TEMP TRIGGER type_deletion_disk_fault BEFORE INSERT ON " + fault +
                                    " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  auto failed = s.call(command, body);
  EXPECT_NE(failed.status, 200) << failed.body;
  type_deletion_expect_commits_as_always(s);
  auto reader = db::Connection::open_read_only(s.fx.dir.path() / "w.db");
  ASSERT_TRUE(reader) << reader.error().display();
  EXPECT_EQ(type_deletion_whole_state(*reader), std::to_string(kTypeDeletionBooks + 1) + " sans valeur 0");
}

// The disk fails in the middle of the undo: it answers the failure, each
// object stands whole, in the trash or back under the Type with its value;
// asked again, the undo brings back the rest, each trash row reported once.
TEST(TypeDeletionCommands, AnUndoCutShortByAFailingDiskLeavesEachObjectWholeAndGoesOnWhenAskedAgain) {
  constexpr int kBooks = kTypeDeletionBooks;
  ModelSession s;
  type_deletion_trash_books(s);
  const int all = kBooks + 1;
  type_deletion_fail_midway(s, "objects WHEN NEW.id = 'livre-700'", "undo_delete_object_type",
                            R"({"id":"ty-a","changedBy":"p"})");
  auto reader = db::Connection::open_read_only(s.fx.dir.path() / "w.db");
  ASSERT_TRUE(reader) << reader.error().display();
  const auto back = s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'");
  EXPECT_GT(back, 0);
  EXPECT_LT(back, all);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE snapshot LIKE '%livre-700%'"), 1);

  ASSERT_TRUE(db::run(s.conn(), "DROP TRIGGER type_deletion_disk_fault"));
  s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
  EXPECT_EQ(type_deletion_whole_state(*reader), std::to_string(all) + " sans valeur 0");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), all);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 2);  // l-t, l-1
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.kind') = 'delete_trash_entry' "
                    "AND json_extract(payload, '$.restores') = 1"),
            all);
  EXPECT_EQ(s.count("SELECT COUNT(DISTINCT entity_id) FROM sync_queue WHERE json_extract(payload, '$.kind') = "
                    "'delete_trash_entry'"),
            s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.kind') = 'delete_trash_entry'"));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.kind') = 'upsert_object_type'"),
            1);
  // The history holds what an undo that went through at once writes.
  ModelSession once;
  type_deletion_fill_books(once, kBooks);
  once.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  once.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
  EXPECT_EQ(type_deletion_history(s), type_deletion_history(once));
  auto again = s.call("undo_delete_object_type", R"({"id":"ty-a"})");
  EXPECT_EQ(again.body, json::to_text(std::string("Plus rien à annuler pour ce Type : « ty-a ».")));
}

// The session lets the workspace go, the undo slot with it, and its file
// moves where the application keeps its workspaces: the file's new place.
std::filesystem::path type_deletion_file_in_app(ModelSession& s) {
  s.session()->open.reset();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto set = setup_app(s.fx.app, SetupPlatform{});
  EXPECT_TRUE(set) << set.error();
  auto path = workspace_db_path(s.fx.app, "w-1");
  EXPECT_TRUE(path) << path.error();
  if (!path) return {};
  std::filesystem::create_directories(path->parent_path());
  std::filesystem::copy_file(s.fx.dir.path() / "w.db", *path);
  return *path;
}

// The program ends: its session lets the workspace go, the undo slot with
// it; then the workspace's file is opened again.
void type_deletion_reopen(ModelSession& s) {
  ASSERT_FALSE(type_deletion_file_in_app(s).empty());
  s.ok("open_workspace", R"({"workspaceId":"w-1","name":"Bibliothèque"})");
}

// The program ends in the middle of an undo (its disk failing there, then
// the workspace let go): opened again, the workspace finishes the undo from
// where it stopped, each book back under its Type with its value (and, from
// the trash, found by the search again), each trash row reported once;
// nothing is left to undo.
TEST(TypeDeletionCommands, AnUndoCutShortByTheProgramsEndIsFinishedAtTheNextOpening) {
  constexpr int kBooks = kTypeDeletionBooks;
  for (bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "converted" : "trashed");
    ModelSession s;
    type_deletion_delete_books(s, converted);
    ASSERT_TRUE(db::run(s.conn(), converted ? "CREATE TEMP TRIGGER type_deletion_disk_fault BEFORE UPDATE ON objects "
                                              "WHEN NEW.id = 'livre-700' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"
                                            : "CREATE TEMP TRIGGER type_deletion_disk_fault BEFORE INSERT ON objects "
                                              "WHEN NEW.id = 'livre-700' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
    auto failed = s.call("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
    EXPECT_NE(failed.status, 200) << failed.body;
    const auto back = s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'");
    EXPECT_GT(back, 0);
    EXPECT_LT(back, kBooks + 1);
    type_deletion_reopen(s);

    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), kBooks + 1);
    EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 2);  // l-t, l-1
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
    // Each trash row reported once (the workspace opened again is a local one:
    // its own steps report to no server).
    EXPECT_EQ(s.count("SELECT COUNT(DISTINCT entity_id) FROM sync_queue WHERE json_extract(payload, '$.kind') = "
                      "'delete_trash_entry'"),
              s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.kind') = 'delete_trash_entry'"));
    // The objects of a conversion never left the index; those back from the trash are in it again.
    for (int i : {0, 650, kBooks - 2}) {
      const std::string name = "Livre" + std::to_string(i);
      if (!converted) {
        EXPECT_NE(s.ok("quick_access_search", R"({"query":")" + name + "\"}").find(name), std::string::npos) << name;
      }
    }
    auto again = s.call("undo_delete_object_type", R"({"id":"ty-a"})");
    EXPECT_EQ(again.body, json::to_text(std::string("Plus rien à annuler pour ce Type : « ty-a ».")));
  }
}

// The whole rows of the trash, by id; then each held light, as a copy holds
// the host's light row once they differ.
std::map<std::string, TrashEntry> type_deletion_rows_made_light(ModelSession& s) {
  std::map<std::string, TrashEntry> whole;
  auto rows = db::list_records<TrashEntry>(
      s.conn(), "SELECT id, original_entry_id, snapshot, deleted_at, deleted_by FROM trash", {});
  EXPECT_TRUE(rows) << rows.error().display();
  if (!rows) return whole;
  for (auto& row : *rows) {
    EXPECT_TRUE(db::run(s.conn(), "UPDATE trash SET snapshot = ?1 WHERE id = ?2",
                        {write_trash_snapshot(light_trash_snapshot(row.original_entry_id, "nom", "object")), row.id}));
    whole.emplace(row.id, std::move(row));
  }
  return whole;
}

// The host holding `whole`: it answers each request with the rows asked,
// less `left_out`, and keeps the ids of each request.
HostTrashRowsStart type_deletion_host(const std::map<std::string, TrashEntry>& whole,
                                      std::vector<std::vector<std::string>>& requests, std::string left_out = {}) {
  return [&whole, &requests, left_out](const std::string& workspace_id, const std::vector<std::string>& ids,
                                       HostTrashRowsFetched fetched) {
    EXPECT_EQ(workspace_id, "w-1");
    requests.push_back(ids);
    std::vector<TrashEntry> rows;
    for (const auto& id : ids)
      if (id != left_out) rows.push_back(whole.at(id));
    fetched(std::move(rows));
  };
}

TextResult<void> type_deletion_undo_with(ModelSession& s, const HostTrashRowsStart& host) {
  std::optional<TextResult<void>> done;
  start_undo_delete_object_type(s.session(), "ty-a", ChangeStamp::now("p"), host,
                                [&](TextResult<void> undone) { done = std::move(undone); });
  EXPECT_TRUE(done);
  return done ? std::move(*done) : TextResult<void>(std::unexpected(std::string("pas de réponse")));
}

std::int64_t type_deletion_light_rows(ModelSession& s) {
  return s.count("SELECT COUNT(*) FROM trash WHERE json_extract(snapshot, '$.content_pending') IS 1");
}

// The rows held light come from the host a batch to a request: 450 rows
// (449 books and o-t) in three requests, none asked twice, and the undo
// brings each back with its value. A batch the host answers short stores
// nothing of it and the undo answers before it writes: the earlier batch
// stays stored whole, the later ones light.
TEST(TypeDeletionCommands, TheUndoFetchesTheRowsHeldLightInBatchesOfOneRequestEach) {
  for (bool short_answer : {false, true}) {
    SCOPED_TRACE(short_answer ? "a batch answered short" : "every batch whole");
    ModelSession s;
    type_deletion_fill_books(s, 449);
    s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    const auto whole = type_deletion_rows_made_light(s);
    ASSERT_EQ(whole.size(), 450u);
    std::vector<std::vector<std::string>> requests;
    std::string left_out;
    auto undone = type_deletion_undo_with(s, [&](const std::string& workspace_id, const std::vector<std::string>& ids,
                                                 HostTrashRowsFetched fetched) {
      if (short_answer && requests.size() == 1) left_out = ids.back();
      type_deletion_host(whole, requests, left_out)(workspace_id, ids, std::move(fetched));
    });
    std::vector<std::size_t> sizes;
    std::set<std::string> asked;
    for (const auto& ids : requests) {
      sizes.push_back(ids.size());
      asked.insert(ids.begin(), ids.end());
    }
    if (!short_answer) {
      ASSERT_TRUE(undone) << undone.error();
      EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50}));
      EXPECT_EQ(asked.size(), 450u);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), 450);
      EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
    } else {
      EXPECT_EQ(undone, TextResult<void>(std::unexpected(std::string(kTrashContentNotOnHost))));
      EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200}));
      EXPECT_EQ(type_deletion_light_rows(s), 250);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
    }
  }
}

// A batch the host answers wrong stores none of its rows, the right ones
// neither: a row twice (which would leave another unasked), one not asked,
// or one that holds another object than its light row; nor does a batch
// answered once another workspace is open in the session.
TEST(TypeDeletionCommands, TheHostsAnswerToABatchIsCheckedWholeBeforeAnyRowIsStored) {
  struct Case {
    std::string name;
    std::function<void(std::vector<TrashEntry>&)> spoil;
    std::string_view error;
    bool other_workspace = false;
  };
  for (const Case& c :
       {Case{"a row twice", [](std::vector<TrashEntry>& rows) { rows.back() = rows.front(); },
             kHostSentAnotherTrashEntry},
        Case{"a row not asked", [](std::vector<TrashEntry>& rows) { rows.back().id = "autre"; },
             kHostSentAnotherTrashEntry},
        Case{"another object", [](std::vector<TrashEntry>& rows) { rows.back().snapshot = rows.front().snapshot; },
             kHostSentAnotherObject},
        Case{"another workspace open", [](std::vector<TrashEntry>&) {}, "le workspace ouvert a changé", true}}) {
    SCOPED_TRACE(c.name);
    ModelSession s;
    type_deletion_fill_books(s, 9);
    s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    const auto whole = type_deletion_rows_made_light(s);
    std::vector<std::vector<std::string>> requests;
    auto undone = type_deletion_undo_with(s, [&](const std::string& workspace_id, const std::vector<std::string>& ids,
                                                 HostTrashRowsFetched fetched) {
      type_deletion_host(whole, requests)(workspace_id, ids, [&](TextResult<std::vector<TrashEntry>> rows) {
        ASSERT_TRUE(rows);
        c.spoil(*rows);
        if (c.other_workspace) s.session()->open->workspace_id = "w-2";
        fetched(std::move(rows));
      });
    });
    ASSERT_FALSE(undone);
    EXPECT_NE(undone.error().find(c.error), std::string::npos) << undone.error();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(type_deletion_light_rows(s), 10);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
  }
}

// The program ends in the middle of the undo, and the rows still in the
// trash come back light from the host: the next opening restores none of
// them without its content, the undo waiting in the slot with a French
// error; asked again, it fetches them and every book comes back whole.
TEST(TypeDeletionCommands, AnUndoCutShortWhoseRowsAreNowLightWaitsForTheHost) {
  ModelSession s;
  type_deletion_trash_books(s);
  ASSERT_TRUE(db::run(s.conn(), "CREATE TEMP TRIGGER type_deletion_disk_fault BEFORE INSERT ON objects "
                                "WHEN NEW.id = 'livre-700' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  EXPECT_NE(s.call("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})").status, 200);
  const auto back = s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'");
  ASSERT_GT(back, 0);
  ASSERT_LT(back, kTypeDeletionBooks + 1);
  const auto whole = type_deletion_rows_made_light(s);
  ASSERT_EQ(static_cast<std::int64_t>(whole.size()), kTypeDeletionBooks + 1 - back);
  // The program's end, then the copy opened again.
  s.session()->open.reset();
  auto reopened = open_workspace_db(s.fx.dir.path() / "w.db");
  ASSERT_TRUE(reopened) << reopened.error().display();
  s.session()->open.emplace(OpenWorkspace{"w-1", std::move(*reopened), true});

  EXPECT_EQ(finish_type_undos_cut_short(*s.session()),
            TextResult<void>(std::unexpected(std::string(kTypeUndoWaitsForTheHost))));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), back);
  EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
  EXPECT_EQ(type_deletion_light_rows(s), static_cast<std::int64_t>(whole.size()));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 1);

  std::vector<std::vector<std::string>> requests;
  auto undone = type_deletion_undo_with(s, type_deletion_host(whole, requests));
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(requests.size(), (whole.size() + 199) / 200);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), kTypeDeletionBooks + 1);
  EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
}

// The book's row restored from the trash: the book holds its value under
// its own copy of the Type's definition.
void type_deletion_expect_restored_with_value(ModelSession& s, const std::string& book) {
  auto entry = db::read_one_row(s.conn(), "SELECT id FROM trash WHERE original_entry_id = ?1", {book}, db::column_text);
  ASSERT_TRUE(entry) << book;
  s.ok("restore_trash_entry", R"({"trashId":")" + *entry + "\"}");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values v JOIN property_definitions d ON d.id = "
                    "v.property_definition_id WHERE v.object_id = ?1 AND d.owner_object_id = ?1 AND "
                    "v.value = '\"v' || substr(?1, 7) || '\"'",
                    {book}),
            1)
      << book;
}

// The undo of ty-a is refused: nothing is left to undo.
void type_deletion_expect_nothing_to_undo(ModelSession& s) {
  auto again = s.call("undo_delete_object_type", R"({"id":"ty-a"})");
  EXPECT_EQ(again.body, json::to_text(std::string("Plus rien à annuler pour ce Type : « ty-a ».")));
}

// The disk fails in the middle of a deletion to the trash: it answers the
// failure, each book whole, under the Type with its value or in the trash.
// Asked again, the deletion goes on, and its undo brings every book back;
// the program's end instead: the next opening finishes the deletion, each
// book in the trash once, keeping its value for its restore.
TEST(TypeDeletionCommands, ADeletionCutShortGoesOnWhenAskedAgainOrAtTheNextOpening) {
  constexpr int kBooks = kTypeDeletionBooks;
  const int all = kBooks + 1;
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "program ended" : "asked again");
    ModelSession s;
    type_deletion_fill_books(s, kBooks);
    type_deletion_fail_midway(s, "trash WHEN NEW.original_entry_id = 'livre-700'",
                              "trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    const auto gone = s.count("SELECT COUNT(*) FROM trash");
    EXPECT_GT(gone, 0);
    EXPECT_LT(gone, all);
    if (reopened) {
      type_deletion_reopen(s);
    } else {
      ASSERT_TRUE(db::run(s.conn(), "DROP TRIGGER type_deletion_disk_fault"));
      s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
    }
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), all);
    EXPECT_EQ(s.count("SELECT COUNT(DISTINCT original_entry_id) FROM trash"), all);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
    type_deletion_expect_commits_as_always(s);
    if (reopened) {
      type_deletion_expect_nothing_to_undo(s);
      // A book gone before the cut and one after keep their values.
      for (const char* book : {"livre-5", "livre-1100"}) type_deletion_expect_restored_with_value(s, book);
      continue;
    }
    s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), all);
    EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 2);  // l-t, l-1
  }
}

// A deletion cut short whose Type a peer deleted since, its objects left
// as pages: the next opening has nothing to finish and keeps nothing of it;
// one whose disk fails as it lets the deletion go says so and keeps it.
TEST(TypeDeletionCommands, ADeletionCutShortWhoseTypeAPeerDeletedLeavesNothingToFinish) {
  ModelSession s;
  type_deletion_fill_books(s, kTypeDeletionBooks);
  type_deletion_fail_midway(s, "trash WHEN NEW.original_entry_id = 'livre-700'", "trash_objects_and_delete_object_type",
                            R"({"id":"ty-a","deletedBy":"p"})");
  ASSERT_TRUE(db::run(s.conn(), "DROP TRIGGER type_deletion_disk_fault"));
  const auto gone = s.count("SELECT COUNT(*) FROM trash");
  ASSERT_TRUE(delete_object_type_for_sync(s.conn(), "ty-a", "page"));
  ASSERT_TRUE(db::run(s.conn(), "CREATE TRIGGER type_deletion_kept_fault BEFORE DELETE ON type_undo_under_way "
                                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  ::testing::internal::CaptureStderr();
  type_deletion_reopen(s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("annulation de suppression de Type interrompue non reprise (w-1) : erreur SQLite : disk I/O "
                     "error"),
            std::string::npos)
      << log;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 1);
  ASSERT_TRUE(db::run(s.conn(), "DROP TRIGGER type_deletion_kept_fault"));
  ASSERT_TRUE(finish_type_undos_cut_short(*s.session()));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), gone);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE (id LIKE 'livre-%' OR id IN ('obj-a', 'obj-b', 'o-t')) AND "
                    "object_type_id = 'page'"),
            kTypeDeletionBooks + 1 - gone);
}

// Each step counts in its 40 ms the commit it will pay, as the last one
// took: on a disk whose commits take 100 ms the steps soon hold one slice
// each, so that a command sent meanwhile waits for a short step and its
// commit, not for 40 ms of rows and a commit longer than both.
TEST(TypeDeletionCommands, AStepCountsTheCommitItWillPayInItsTime) {
  ModelSession s;
  type_deletion_fill_books(s, kTypeDeletionBooks);
  int commits = 0;
  sqlite3_commit_hook(
      s.conn().handle(),
      [](void* count) {
        ++*static_cast<int*>(count);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
      },
      &commits);
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  sqlite3_commit_hook(s.conn().handle(), nullptr, nullptr);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), kTypeDeletionBooks + 1);
  // 500 rows, then fewer, then a slice of 25 a step: past 20 commits; with
  // steps of 40 ms of rows, a handful.
  EXPECT_GE(commits, 15);
}

// The program is killed in the middle of a deletion to the trash, its steps
// committed without waiting for the disk and the log not copied into the
// file: opened again, the workspace finishes the deletion from the log it
// left, each book in the trash once, with its value for its restore.
TEST(TypeDeletionCommands, ADeletionKilledMidwayIsFinishedAtTheNextOpeningWithNothingLost) {
  constexpr int kBooks = 3000;
  const int all = kBooks + 1;
  ModelSession s;
  type_deletion_fill_books(s, kBooks);
  const auto path = type_deletion_file_in_app(s);
  ASSERT_FALSE(path.empty());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The program's own thread alone: the deletion runs here until killed.
    auto conn = open_workspace_db(path);
    if (!conn || !capture_changed_fields(*conn)) ::_exit(3);
    s.session()->open.emplace(OpenWorkspace{"w-1", std::move(*conn), true});
    (void)trash_objects_and_delete_object_type_in_session(*s.session(), "ty-a", "p");
    ::_exit(0);
  }
  {
    auto reader = db::Connection::open_read_only(path);
    ASSERT_TRUE(reader) << reader.error().display();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int64_t gone = 0;
    while (gone == 0 && std::chrono::steady_clock::now() < until) {
      auto trashed = db::read_one_row(*reader, "SELECT COUNT(*) FROM trash", {}, db::column_integer);
      if (trashed) gone = *trashed;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "la suppression a fini avant d'être tuée (" << status << ")";
    EXPECT_EQ(type_deletion_whole_state(*reader), std::to_string(all) + " sans valeur 0");
    const auto trashed = db::read_one_row(*reader, "SELECT COUNT(*) FROM trash", {}, db::column_integer);
    ASSERT_TRUE(trashed);
    EXPECT_GT(*trashed, 0);
    EXPECT_LT(*trashed, all);
  }
  EXPECT_TRUE(std::filesystem::exists(path.string() + "-wal"));
  s.ok("open_workspace", R"({"workspaceId":"w-1","name":"Bibliothèque"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), all);
  EXPECT_EQ(s.count("SELECT COUNT(DISTINCT original_entry_id) FROM trash"), all);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
  type_deletion_expect_commits_as_always(s);
  for (const char* book : {"livre-5", "livre-2900"}) type_deletion_expect_restored_with_value(s, book);
}

// An undo cut short is kept until it ends, and a new deletion of its Type
// leaves nothing of it to finish.
TEST(TypeDeletionCommands, AnUndoCutShortIsKeptUntilItsTypeIsDeletedAgain) {
  ModelSession s;
  type_deletion_trash_books(s);
  ASSERT_TRUE(db::run(s.conn(),
                      "CREATE TEMP TRIGGER type_deletion_disk_fault BEFORE INSERT ON objects WHEN NEW.id = 'livre-700' "
                      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  EXPECT_NE(s.call("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})").status, 200);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way WHERE object_type_id = 'ty-a' AND changed_by = 'p' "
                    "AND rows_done > 0"),
            1);
  ASSERT_TRUE(db::run(s.conn(), "DROP TRIGGER type_deletion_disk_fault"));
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), kTypeDeletionBooks + 1);
}

// `hook` runs in the thread of the steps as a change in steps lets go of
// what the workspace kept of it, in its last step, the session lock held.
void type_deletion_on_last_step(ModelSession& s, std::function<void()>* hook) {
  ASSERT_EQ(sqlite3_create_function(
                s.conn().handle(), "type_deletion_last_step", 0, SQLITE_UTF8, hook,
                [](sqlite3_context* context, int, sqlite3_value**) {
                  (*static_cast<std::function<void()>*>(sqlite3_user_data(context)))();
                  sqlite3_result_null(context);
                },
                nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(db::run(s.conn(), "CREATE TEMP TRIGGER type_deletion_last_step AFTER DELETE ON type_undo_under_way "
                                "BEGIN SELECT type_deletion_last_step(); END"));
}

// The workspace goes (closed, or another opened in its place) once a
// change's last step has committed, before the copy of its log into the
// file that follows: the change has completed and answers so, and the file
// holds all of it.
TEST(TypeDeletionCommands, AChangeWhoseWorkspaceGoesBeforeItsLogIsCopiedAnswersItsSuccess) {
  for (const char* change : {"trash_objects_and_delete_object_type", "undo_delete_object_type"}) {
    for (bool another : {false, true}) {
      SCOPED_TRACE(std::string(change) + (another ? ", another opened" : ", closed"));
      const bool undo = std::string_view(change) == "undo_delete_object_type";
      // The deletion's last step of 1,200 books leaves too little of the log for a copy of its own.
      const int books = undo ? kTypeDeletionBooks : 2000;
      const int all = books + 1;
      ModelSession s;
      if (undo)
        type_deletion_trash_books(s);
      else
        type_deletion_fill_books(s, books);
      const auto other = s.fx.dir.path() / "other.db";
      std::filesystem::copy_file(ModelSession::migrated_file(), other);
      std::int64_t copies_by_itself = -1;
      std::thread closer;
      std::function<void()> hook = [&] {
        closer = std::thread([&] {
          std::lock_guard lock(s.session()->mutex);
          copies_by_itself = s.count("PRAGMA wal_autocheckpoint");
          s.session()->open.reset();
          if (!another) return;
          auto opened = open_workspace_db(other);
          ASSERT_TRUE(opened) << opened.error().display();
          s.session()->open.emplace(OpenWorkspace{"w-2", std::move(*opened), false});
        });
        // The closing waits for the session before the step lets it go.
        while (s.session()->mutex.waiting() == 0) std::this_thread::yield();
      };
      type_deletion_on_last_step(s, &hook);
      auto answer = s.call(change, undo ? R"({"id":"ty-a","changedBy":"p"})" : R"({"id":"ty-a","deletedBy":"p"})");
      ASSERT_TRUE(closer.joinable());
      closer.join();
      EXPECT_EQ(answer.status, 200) << answer.body;
      // The connection still left the log to the steps' own copy: that copy
      // was all the change had left.
      EXPECT_EQ(copies_by_itself, 0);
      s.session()->open.reset();
      auto reopened = open_workspace_db(s.fx.dir.path() / "w.db");
      ASSERT_TRUE(reopened) << reopened.error().display();
      s.session()->open.emplace(OpenWorkspace{"w-1", std::move(*reopened), true});
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), undo ? all : 0);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), undo ? 0 : all);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), undo ? 1 : 0);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
      EXPECT_EQ(type_deletion_whole_state(s.conn()), std::to_string(all) + " sans valeur 0");
    }
  }
}

// The rows of type_deletion_rows but the queue's, each history event
// without the revision it was written at (a change in steps reports between
// its steps, each report a revision).
std::string type_deletion_rows_but_queue(ModelSession& s) {
  static const std::regex kRevision(",[0-9]+\\]$");
  std::string rows = type_deletion_rows(s);
  rows = rows.substr(0, rows.find("== sync_queue\n"));
  const auto events = rows.find("== object_events\n"), types = rows.find("== object_types\n");
  std::istringstream lines(rows.substr(events, types - events));
  std::string masked;
  for (std::string line; std::getline(lines, line);) masked += std::regex_replace(line, kRevision, ",«r»]") + "\n";
  return rows.substr(0, events) + masked + rows.substr(types);
}

// The first line where two dumps differ, with its number.
std::string type_deletion_first_difference(const std::string& a, const std::string& b) {
  std::istringstream left(a), right(b);
  std::string l, r;
  for (int line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(left, l));
    const bool more_right = static_cast<bool>(std::getline(right, r));
    if (!more_left && !more_right) return {};
    if (!more_left || !more_right || l != r) return std::to_string(line) + ": " + l + "\n   / " + r;
  }
}

// The conversion in steps of a Type of books and varied objects (a relation
// each way, text that mentions others, a template, an object in the trash
// before, local definitions), to a Type whose definitions carry a value and
// take a local definition in, or to pages, which take none: it writes what
// the one body writes, row for row, and so does its undo in steps; it
// reports each object converted, each definition taken in, the Type last.
TEST(TypeDeletionCommands, AConversionInStepsWritesWhatOneBodyWrites) {
  struct Case {
    const char* target;
    std::vector<std::string> taken_in;  // the local definitions the target takes in
  };
  for (const Case& c : {Case{"ty-b", {"l-t"}}, Case{"page", {}}}) {
    SCOPED_TRACE(c.target);
    std::string rows[2], undone[2];
    for (bool steps : {true, false}) {
      ModelSession s;
      type_deletion_fill_varied(s, false);
      type_deletion_fill_books(s, kTypeDeletionBooks);
      s.definition("b-1", "ty-b", std::nullopt, "text", 0);
      ASSERT_TRUE(db::run(s.conn(), "UPDATE property_definitions SET name = 'd-1' WHERE id = 'b-1'"));
      s.definition("b-t", "ty-b", std::nullopt, "text", 1);
      ASSERT_TRUE(db::run(s.conn(), "UPDATE property_definitions SET name = 'l-t' WHERE id = 'b-t'"));
      s.clear_queue();
      if (steps) {
        s.ok("convert_and_delete_object_type",
             std::string(R"({"id":"ty-a","targetTypeId":")") + c.target + R"(","changedBy":"p"})");
      } else {
        auto record = snapshot_type_for_undo(s.conn(), "ty-a");
        ASSERT_TRUE(record) << record.error().display();
        const ChangeStamp stamp = ChangeStamp::now(std::string("p"));
        ASSERT_TRUE(convert_objects_and_delete_type(s.conn(), "ty-a", c.target, &stamp, &type_deletion_trash(),
                                                    &record->trashed_before));
        undo_slot(*s.session()->open).remember(std::move(*record));
      }
      rows[steps] = type_deletion_rows_but_queue(s);
      if (steps) {
        const auto queued = s.queued();
        ASSERT_FALSE(queued.empty());
        EXPECT_EQ(queued.back(), "delete_object_type:ty-a");
        for (const char* object : {"o-t", "o-u", "o-v", "tpl", "obj-a", "livre-600", "obj-b"})
          EXPECT_NE(std::ranges::find(queued, std::string("upsert_object:") + object), queued.end()) << object;
        std::vector<std::string> taken_in;
        for (const auto& op : queued)
          if (op.starts_with("delete_property_definition:")) taken_in.push_back(op.substr(op.find(':') + 1));
        EXPECT_EQ(taken_in, c.taken_in);
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
        type_deletion_expect_commits_as_always(s);
        s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
      } else {
        auto record = undo_slot(*s.session()->open).copy_for("ty-a");
        ASSERT_TRUE(record);
        const ChangeStamp stamp = ChangeStamp::now(std::string("p"));
        auto deleted = undo_object_type_deletion(s.conn(), type_deletion_trash(), *record, &stamp);
        ASSERT_TRUE(deleted) << deleted.error().display();
      }
      undone[steps] = type_deletion_rows_but_queue(s);
    }
    EXPECT_EQ(rows[true].size(), rows[false].size());
    EXPECT_EQ(type_deletion_first_difference(rows[true], rows[false]), "");
    EXPECT_EQ(type_deletion_first_difference(undone[true], undone[false]), "");
  }
}

// The disk fails in the middle of a conversion to pages: it answers the
// failure, each book whole, under the Type with its value or a page with its
// own copy of it, the Type still there. Asked again, the conversion goes on
// and its undo brings every book back under the Type; the program's end
// instead: the next opening finishes the conversion, each book converted
// once, with nothing left to undo.
TEST(TypeDeletionCommands, AConversionCutShortGoesOnWhenAskedAgainOrAtTheNextOpening) {
  const int all = kTypeDeletionBooks + 1;  // and o-t
  const std::string convert = R"({"id":"ty-a","targetTypeId":"page","changedBy":"p"})";
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "program ended" : "asked again");
    ModelSession s;
    type_deletion_fill_books(s, kTypeDeletionBooks);
    ASSERT_TRUE(db::run(s.conn(), "CREATE TEMP TRIGGER type_deletion_disk_fault BEFORE UPDATE OF object_type_id ON "
                                  "objects WHEN NEW.id = 'livre-700' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
                                  "END"));
    auto failed = s.call("convert_and_delete_object_type", convert);
    EXPECT_NE(failed.status, 200) << failed.body;
    type_deletion_expect_commits_as_always(s);
    {
      auto reader = db::Connection::open_read_only(s.fx.dir.path() / "w.db");
      ASSERT_TRUE(reader) << reader.error().display();
      EXPECT_EQ(type_deletion_books_without_value(*reader), "0");
    }
    const auto left = s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'");
    EXPECT_GT(left, 0);
    EXPECT_LT(left, all);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way WHERE object_type_id = 'ty-a'"), 1);
    if (reopened) {
      type_deletion_reopen(s);
    } else {
      ASSERT_TRUE(db::run(s.conn(), "DROP TRIGGER type_deletion_disk_fault"));
      s.ok("convert_and_delete_object_type", convert);
    }
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'page' AND (id LIKE 'livre-%' OR id IN "
                      "('obj-a', 'obj-b', 'o-t'))"),
              all);
    EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'type_change'"), all);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM type_undo_under_way"), 0);
    type_deletion_expect_commits_as_always(s);
    if (reopened) {
      type_deletion_expect_nothing_to_undo(s);
      continue;
    }
    s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-a'"), all);
    EXPECT_EQ(type_deletion_books_without_value(s.conn()), "0");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 2);  // l-t, l-1
  }
}

// An object that joins the Type in the step that takes its last listed
// object goes too: the deletion or the conversion lists the Type's objects
// again before the Type goes.
TEST(TypeDeletionCommands, AnObjectJoiningTheTypeAtTheLastListedOneGoesWithTheRest) {
  struct Case {
    const char* command;
    const char* body;
    const char* when;  // the trigger's event on o-t, the Type's one object
  };
  for (const Case& c : {Case{"trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})",
                             "AFTER DELETE ON objects WHEN OLD.id = 'o-t'"},
                        Case{"convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"ty-b"})",
                             "AFTER UPDATE OF object_type_id ON objects WHEN OLD.id = 'o-t'"}}) {
    SCOPED_TRACE(c.command);
    ModelSession s;
    ASSERT_TRUE(db::run(s.conn(), std::string("CREATE TEMP TRIGGER type_deletion_late ") + c.when +
                                      " BEGIN INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                                      "VALUES ('late', 'ty-a', 'Tard', 1, 1); END"));
    s.ok(c.command, c.body);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 0);
    const bool conversion = std::string_view(c.command) == "convert_and_delete_object_type";
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id IN ('o-t', 'late') AND object_type_id = 'ty-b'"),
              conversion ? 2 : 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE original_entry_id IN ('o-t', 'late')"), conversion ? 0 : 2);
  }
}

TEST(TypeDeletionCommands, TheUndoOfATrashDeletionStillReportsARowEmptiedSince) {
  ModelSession s;
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  const auto trash_id = trash_ids(s);
  s.ok("empty_trash", "{}");
  s.clear_queue();
  s.ok("undo_delete_object_type", R"({"id":"ty-a"})");
  auto queued = s.queued();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.back(), "delete_trash_entry:" + trash_id);
  // Nothing came back from that row: its deletion is no restore.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.restores') IS NOT NULL"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-a'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t'"), 0);
}

TEST(TypeDeletionCommands, TheUndoOfAConversionMovesTheObjectsBack) {
  ModelSession s;
  s.ok("convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"ty-b","changedBy":"p"})");
  auto queued = s.queued();
  ASSERT_GE(queued.size(), 3u);
  EXPECT_EQ(queued.front(), "upsert_object:o-t");
  EXPECT_EQ(queued.back(), "delete_object_type:ty-a");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'ty-b'"), 1);
  s.clear_queue();
  s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
  queued = s.queued();
  ASSERT_GE(queued.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(queued.begin(), queued.begin() + 4),
            (std::vector<std::string>{"upsert_object_type:ty-a", "upsert_property_definition:d-1",
                                      "upsert_property_definition:d-2", "upsert_object_type_view:v-1"}));
  EXPECT_EQ(queued.back(), "set_property_values:o-t");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-t' AND object_type_id = 'ty-a'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t' AND property_definition_id "
                    "IN ('d-1', 'd-2')"),
            2);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id = 'o-t'"), 1);
}

TEST(TypeDeletionCommands, TheUndoOfATrashDeletionReportsAPlacedObjectWithItsPlacement) {
  ModelSession s;
  s.ok("place_object_in_tree", R"({"objectId":"o-t","parentEntryId":null,"position":null})");
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  s.clear_queue();
  s.ok("undo_delete_object_type", R"({"id":"ty-a"})");
  auto queued = s.queued();
  ASSERT_GE(queued.size(), 2u);
  EXPECT_EQ(queued[queued.size() - 2], "set_tree_placement:o-t");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-t'"), 1);
}

// The trash takes each object of the Type alone and lifts its children into
// its place; the undo gives back what it took: P of the Type at the root, C
// of the Type under P and the page G under C stand where they stood.
TEST(TypeDeletionCommands, TheUndoOfATrashDeletionPutsEveryEntryBackUnderItsParent) {
  ModelSession s;
  ASSERT_TRUE(insert_object_row(s.conn(), "p", NewObject{"ty-a", "P", std::nullopt, std::nullopt}));
  ASSERT_TRUE(insert_object_row(s.conn(), "c", NewObject{"ty-a", "C", std::nullopt, std::nullopt}));
  ASSERT_TRUE(insert_object_row(s.conn(), "g", NewObject{"page", "G", std::nullopt, std::nullopt}));
  s.ok("place_object_in_tree", R"({"objectId":"p","parentEntryId":null,"position":1})");
  s.ok("place_object_in_tree", R"({"objectId":"c","parentEntryId":"p","position":7})");
  s.ok("place_object_in_tree", R"({"objectId":"g","parentEntryId":"c","position":3})");
  s.ok("place_object_in_tree", R"({"objectId":"o-x","parentEntryId":"c","position":4})");
  const std::string placements =
      "SELECT group_concat(id || '@' || COALESCE(parent_entry_id, '-') || ':' || position, ' ') FROM "
      "(SELECT * FROM tree_entries WHERE id IN ('p', 'c', 'g', 'o-x') ORDER BY id)";
  auto before = db::read_one_row(s.conn(), placements, {}, db::column_text);
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, "c@p:7 g@c:3 o-x@c:4 p@-:1");
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 3);  // p, c and o-t
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'g' AND parent_entry_id IS NULL"), 1);
  s.clear_queue();
  s.ok("undo_delete_object_type", R"({"id":"ty-a","changedBy":"p"})");
  auto after = db::read_one_row(s.conn(), placements, {}, db::column_text);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  // Each object of the Type reports its subtree, parents before children,
  // each level by position.
  std::vector<std::string> placed;
  for (const auto& op : s.queued())
    if (op.starts_with("set_tree_placement:")) placed.push_back(op.substr(op.find(':') + 1));
  EXPECT_EQ(placed, (std::vector<std::string>{"p", "c", "g", "o-x", "c", "g", "o-x"}));
}

TEST(TypeDeletionCommands, TemplatesOfTheTypeAreConvertedAndReportedToo) {
  ModelSession s;
  auto made =
      json::from_text<Object>(s.ok("save_object_as_template", R"({"sourceObjectId":"o-t","name":"Modèle"})"));
  ASSERT_TRUE(made);
  s.clear_queue();
  s.ok("convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"ty-b"})");
  auto queued = s.queued();
  EXPECT_NE(std::find(queued.begin(), queued.end(), "upsert_object:o-t"), queued.end());
  EXPECT_NE(std::find(queued.begin(), queued.end(), "upsert_object:" + made->id), queued.end());
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = 'ty-b'"), 2);
}

TEST(TypeDeletionCommands, ARefusedDeletionKeepsThePreviousRecord) {
  ModelSession s;
  s.ok("convert_and_delete_object_type", R"({"id":"ty-b","targetTypeId":"ty-a"})");
  EXPECT_EQ(s.call("convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"ty-a"})").status, 400);
  EXPECT_EQ(s.call("trash_objects_and_delete_object_type", R"({"id":"page","deletedBy":"p"})").status, 400);
  s.ok("undo_delete_object_type", R"({"id":"ty-b"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id = 'ty-b'"), 1);
}

TEST(TypeDeletionCommands, OnlyTheLastOfTwoDeletionsCanBeUndone) {
  ModelSession s;
  s.ok("convert_and_delete_object_type", R"({"id":"ty-b","targetTypeId":"page"})");
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  auto refused = s.call("undo_delete_object_type", R"({"id":"ty-b"})");
  EXPECT_EQ(
      refused.body,
      json::to_text(std::string("Plus rien à annuler pour ce Type : « ty-b ».")));
  s.ok("undo_delete_object_type", R"({"id":"ty-a"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_types WHERE id IN ('ty-a', 'ty-b')"), 1);
}

TEST(TypeDeletionCommands, AnotherOpeningStartsWithAnEmptySlot) {
  ModelSession s;
  s.ok("convert_and_delete_object_type", R"({"id":"ty-b","targetTypeId":"ty-a"})");
  EXPECT_FALSE(undo_slot(*s.session()->open).empty());
  // What opening a workspace does: a new OpenWorkspace replaces the old one.
  auto& open = *s.session()->open;
  OpenWorkspace reopened{open.workspace_id, std::move(open.conn), open.remote};
  s.session()->open.emplace(std::move(reopened));
  EXPECT_TRUE(undo_slot(*s.session()->open).empty());
  EXPECT_EQ(s.call("undo_delete_object_type", R"({"id":"ty-b"})").status, 400);
}

TEST(TypeDeletionCommands, ThePreviewCountsWithoutWriting) {
  ModelSession s;
  const auto revision = s.revision();
  EXPECT_EQ(s.ok("preview_type_deletion", R"({"id":"nope","targetTypeId":"ty-b"})"),
            R"({"object_count":0,"carried":[],"localized":[],"emptied":[],"absorbed":[]})");
  EXPECT_EQ(s.ok("preview_type_deletion", R"({"id":"ty-a","targetTypeId":"nope"})"),
            R"({"object_count":1,"carried":[],"localized":[{"name":"d-1","object_count":1},)"
            R"({"name":"d-2","object_count":1}],"emptied":[],"absorbed":[]})");
  EXPECT_EQ(s.revision(), revision);
  EXPECT_TRUE(s.queued().empty());
}

TEST(TypeDeletionCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (auto name : {"convert_and_delete_object_type", "preview_type_deletion",
                    "trash_objects_and_delete_object_type", "undo_delete_object_type"}) {
    auto answer = fx.call(name, R"({"id":"t","targetTypeId":"u","deletedBy":"p"})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
