/*
 * Carries content migrations in two halves: a read that gathers the stored states of objects,
 * versions and trash that a scan asks for, and an apply that writes converted states back in one
 * transaction. The read records per object the highest update id it merged, and the apply can
 * compare that with the log to catch updates appended in between. Content that does not decode
 * becomes a note and the rest goes on, while a database error ends the work. A pass is recorded as
 * applied only when no item failed, so a partly converted one can run again.
 */
#include "core/content/content_migration.hpp"

#include "core/content/content_migration/trash_slots.hpp"
#include "core/content/content_migration/view_templates.hpp"
#include "core/content/content_migration/walk.hpp"
#include "core/content/version_snapshots.hpp"
#include "core/query/content_migration.hpp"
#include "core/query/objects.hpp"
#include "core/records/properties_snapshot.hpp"
#include "core/db/rows.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kWhiteboard = "whiteboard";
constexpr std::string_view kUpdatesTable = "object_content_updates";

// Steps through every row of a statement without parameters, one at a time.
template <class F>
Status for_each_row(db::Connection& conn, std::string_view sql, F&& on_row) {
  // The statement stays open while `on_row` runs, and the row wraps that statement, so it must not
  // be used after the next step. An error from `on_row` ends the loop and is returned as it is.
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  for (;;) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return {};
    if (auto r = on_row(db::Row(stmt->handle())); !r) return r;
  }
}

// Draws the line between damaged content, which is noted and skipped, and other failures, which
// end the read.
bool is_corrupt(const CoreError& e) { return e.kind() == CoreError::Kind::CorruptUpdate; }

// The detail is part of what tells one stored note from another, so rewording it makes a repeated
// pass write the note again.
MigrationNote content_decode_note(std::string_view object_id, const CoreError& e) {
  return {"content_decode_failed", std::string(object_id), std::string(kUpdatesTable) + " : " + e.display()};
}

// Holds what one read gathers. It keeps references to the connection and the scan, which must
// outlive it, and serves for a single `read()`, which moves the batch out.
class BatchFrame {
 public:
  BatchFrame(db::Connection& conn, const BatchScan& scan) : conn_(conn), scan_(scan) {}

  Result<ContentBatch> read() {
    if (auto r = read_objects(); !r) return fail(r.error());
    if (auto r = read_versions(); !r) return fail(r.error());
    if (auto r = read_trash(); !r) return fail(r.error());
    // The decoding notes of live content lead, as when every log is merged
    // before any state is scanned.
    batch_.notes.insert(batch_.notes.begin(), content_notes_.begin(), content_notes_.end());
    // A member is not moved implicitly on return; without `std::move` the whole batch, states
    // included, would be copied.
    return std::move(batch_);
  }

 private:
  Status read_objects() {
    auto ids = list_objects_with_content(conn_);
    if (!ids) return fail(ids.error());
    for (const auto& id : *ids) {
      // The merge gives the document, its bytes and the highest row id together, so the mark
      // recorded below belongs to exactly this state.
      auto merged = merge_content_log(conn_, id);
      if (!merged) {
        if (!is_corrupt(merged.error())) return fail(merged.error());
        // Held apart from `batch_.notes`, which the scan also writes to, until `read()` puts them
        // in front.
        content_notes_.push_back(content_decode_note(id, merged.error()));
        continue;
      }
      if (!*merged) continue;
      auto type = object_type_id_of(conn_, id);
      if (!type) return fail(type.error());
      // Tested after the merge, so a whiteboard whose log is corrupt still gets its note. An
      // object without a type is not skipped.
      if (*type && **type == kWhiteboard) continue;
      auto offered = scan(kObjectState, id, 0, (*merged)->doc);
      if (!offered) return fail(offered.error());
      if (!*offered) continue;
      // Only objects the scan accepts get a mark. If rows up to 12 were merged the mark is 12, and
      // a row 13 found when applying shows that the state is out of date.
      batch_.read_marks[id] = (*merged)->highest_update_id;
      batch_.items.push_back({std::string(kObjectState), id, 0, std::move((*merged)->state)});
    }
    return {};
  }

  Status read_versions() {
    return for_each_row(conn_, "SELECT id, target_id, snapshot_bytes, properties_snapshot FROM versions",
                        [&](const db::Row& row) -> Status {
                          auto id = row.text(0);
                          if (!id) return fail(id.error());
                          auto target = row.text(1);
                          if (!target) return fail(target.error());
                          auto bytes = row.bytes(2);
                          if (!bytes) return fail(bytes.error());
                          auto properties = row.optional_text(3);
                          if (!properties) return fail(properties.error());
                          // The object may be gone while its version remains, so the type can also
                          // come from the properties saved with the version.
                          auto whiteboard = content_target_is_whiteboard(conn_, *target, *properties);
                          if (!whiteboard) return fail(whiteboard.error());
                          if (*whiteboard) return {};
                          // A version holds a single state, hence slot 0.
                          return offer(kVersionState, *id, 0, std::move(*bytes));
                        });
  }

  Status read_trash() {
    return for_each_row(conn_, "SELECT id, snapshot FROM trash", [&](const db::Row& row) -> Status {
      auto id = row.text(0);
      if (!id) return fail(id.error());
      auto text = row.text(1);
      if (!text) return fail(text.error());
      auto snapshot = json::parse(*text);
      if (!snapshot) {
        // Noted and then reported as success, so that one unreadable snapshot does not stop the
        // walk over the others.
        batch_.notes.push_back({std::string(trash_snapshot_unreadable_item()), *id,
                                "snapshot JSON illisible : " + snapshot.error().display()});
        return {};
      }
      auto slots = trash_snapshot_slots(*snapshot);
      for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        // Empty slots are passed over without renumbering: if only the middle one of three is
        // empty, the items carry 0 and 2. The write uses the same index to find its place again.
        if (slots[slot].empty()) continue;
        if (auto r = offer(kTrashState, *id, slot, std::move(slots[slot])); !r) return r;
      }
      return {};
    });
  }

  // Decodes a version's or trash slot's state, scans it, keeps it when offered.
  Status offer(std::string_view kind, const std::string& id, std::uint64_t slot, db::Bytes state) {
    // Decoding takes no connection, so a failure here concerns the bytes alone and becomes a note,
    // under the kind the scan chose.
    auto doc = decode_content_state(id, state);
    if (!doc) {
      batch_.notes.push_back(
          {std::string(scan_.decode_note_kind), id, std::string(kind) + " : " + doc.error().display()});
      return {};
    }
    auto offered = scan(kind, id, slot, *doc);
    if (!offered) return fail(offered.error());
    // Keeps the stored bytes themselves; the decoded document serves only for the scan.
    if (*offered) batch_.items.push_back({std::string(kind), id, slot, std::move(state)});
    return {};
  }

  // The scan can add notes of its own to the batch, even for a state it does not ask for.
  Result<bool> scan(std::string_view kind, std::string_view id, std::uint64_t slot, const crdt::Doc& doc) {
    return scan_.scan(StateToScan{kind, id, slot, doc}, batch_.notes);
  }

  db::Connection& conn_;
  const BatchScan& scan_;
  ContentBatch batch_;
  std::vector<MigrationNote> content_notes_;
};

// The kind leads the detail, so failures of two states that share an id but not a kind remain
// separate notes.
MigrationNote failed_note(const ContentItemResult& result, std::string_view reason) {
  return {"content_migration_failed", result.id, result.kind + " : " + std::string(reason)};
}

constexpr std::string_view kLogGrew =
    "le contenu a été modifié depuis la lecture du lot : il est laissé tel quel";

// Whether the object's log holds an update the page's state was not built on.
Result<bool> log_grew_since_read(db::Connection& conn, std::string_view object_id, const ContentReadMarks& marks) {
  // `MAX` over no rows still gives one row, holding NULL, which is why the column is read as
  // optional.
  auto highest = db::read_one_row(conn, "SELECT MAX(id) FROM object_content_updates WHERE object_id = ?1",
                                  {object_id}, db::column_optional_integer);
  if (!highest) return fail(highest.error());
  // An empty log holds nothing that the new state could overwrite.
  if (!*highest) return false;
  auto mark = marks.find(object_id);
  // With a mark of 12, a highest id of 12 passes and 13 counts as grown. An object with updates
  // but no mark counts as grown too, since nothing shows which rows its state was built on.
  return mark == marks.end() || **highest > mark->second;
}

// Reads the snapshot again for each slot, so that when two slots of one trash entry are converted,
// the second write starts from the result of the first and keeps it.
Status write_trash_slot(db::Connection& conn, const ContentItemResult& result, bool& written) {
  auto text = trash_snapshot(conn, result.id);
  if (!text) return fail(text.error());
  auto snapshot = json::parse(*text);
  // An error here, unlike in the read: it ends the whole pass, because there is no snapshot to put
  // the state back into.
  if (!snapshot) {
    return fail(CoreError::rule("snapshot de corbeille " + result.id +
                                " illisible : " + snapshot.error().display()));
  }
  written = rewrite_trash_snapshot_slot(*snapshot, result.slot, *result.state);
  // When the slot was not rewritten the row is left alone, and the caller counts neither a success
  // nor a failure.
  if (!written) return {};
  // The JSON layer writes every value it holds; only the key order is chosen.
  const std::string out = json::to_text(*snapshot, {.sort_keys = true});
  return db::run(conn, "UPDATE trash SET snapshot = ?1 WHERE id = ?2", {out, result.id});
}

}  // namespace

// Unlike the batch read, this takes every object with content, whiteboards included, and records
// no marks.
Result<std::vector<std::pair<std::string, db::Bytes>>> collect_content_states(
    db::Connection& conn, std::vector<MigrationNote>& notes) {
  auto ids = list_objects_with_content(conn);
  if (!ids) return fail(ids.error());
  std::vector<std::pair<std::string, db::Bytes>> states;
  for (auto& id : *ids) {
    auto state = load_content_doc(conn, id);
    if (!state) {
      if (!is_corrupt(state.error())) return fail(state.error());
      notes.push_back(content_decode_note(id, state.error()));
      continue;
    }
    // The id is moved only here, its last use; the note above still needs it.
    if (*state) states.emplace_back(std::move(id), std::move(**state));
  }
  return states;
}

Result<bool> content_target_is_whiteboard(db::Connection& conn, std::string_view target_id,
                                          const std::optional<std::string>& properties_snapshot) {
  auto type = object_type_id_of(conn, target_id);
  if (!type) return fail(type.error());
  // The living object's type decides, whatever the saved properties say; these count only once the
  // object is gone.
  if (*type) return **type == kWhiteboard;
  auto snapshot = usable_properties_snapshot(properties_snapshot
                                                 ? std::optional<std::string_view>(*properties_snapshot)
                                                 : std::nullopt);
  // Without a usable snapshot the answer is false, so the content is treated as convertible.
  return snapshot && snapshot->object_type_id == kWhiteboard;
}

Result<ContentBatch> read_content_batch(db::Connection& conn, const BatchScan& scan) {
  return BatchFrame(conn, scan).read();
}

// A null `read_marks` turns off the check for logs that grew; states then replace whatever the log
// holds. An error returned at any point leaves the scope uncommitted, so items already written are
// undone with it.
Result<MigrationApplyReport> apply_content_migration_pass(db::Connection& conn, const ContentMigrationPass& pass,
                                                          const std::vector<ContentItemResult>& results,
                                                          const std::vector<MigrationNote>& notes,
                                                          const ContentReadMarks* read_marks) {
  // A first look without the write lock, so that a pass already done costs one read and returns a
  // report of zeros.
  auto applied = content_pass_applied(conn, pass.name);
  if (!applied) return fail(applied.error());
  if (*applied) return MigrationApplyReport{};
  // IMMEDIATE: the log checks below and the writes after them must see the
  // same database, while the server may append to it.
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  // When the caller already has a transaction, the scope joins it, and the check above has already
  // run inside it.
  if (!scope) return fail(scope.error());
  // Read again under the lock: a pass recorded meanwhile is not applied twice.
  if (scope->owns_transaction()) {
    applied = content_pass_applied(conn, pass.name);
    if (!applied) return fail(applied.error());
    if (*applied) return MigrationApplyReport{};
  }

  MigrationApplyReport report;
  // A copy of the caller's notes, to which the failures and the template rewrite add theirs before
  // all are written together.
  std::vector<MigrationNote> to_write = notes;
  for (const auto& result : results) {
    if (result.failure) {
      to_write.push_back(failed_note(result, *result.failure));
      ++report.failures;
      continue;
    }
    // Neither a failure nor a state: the item needed no change and is not counted.
    if (!result.state) continue;
    const bool known = result.kind == kObjectState || result.kind == kPmTaskState ||
                       result.kind == kVersionState || result.kind == kTrashState;
    // An unknown kind ends the pass instead of counting as a failed item, and conversions already
    // made in this loop are rolled back.
    if (!known) return fail(CoreError::rule("nature d'état inconnue dans le lot de migration : " + result.kind));
    // The state replaces what is stored: bytes that do not decode would make
    // the document unreadable, so the item stays as it is and is counted.
    if (!check_content_update(*result.state)) {
      to_write.push_back(failed_note(result, kUnreadableContentUpdate));
      ++report.failures;
      continue;
    }
    // Both kinds live in the update log and are replaced the same way; only the counter differs.
    if (result.kind == kObjectState || result.kind == kPmTaskState) {
      if (read_marks != nullptr) {
        auto grew = log_grew_since_read(conn, result.id, *read_marks);
        if (!grew) return fail(grew.error());
        // Replacing now would drop the update that arrived since the read, so the item counts as
        // failed and the pass stays open for another run.
        if (*grew) {
          to_write.push_back(failed_note(result, kLogGrew));
          ++report.failures;
          continue;
        }
      }
      if (auto r = replace_content_updates(conn, result.id, *result.state); !r) return fail(r.error());
      ++(result.kind == kObjectState ? report.objects_rewritten : report.pm_tasks_rewritten);
    } else if (result.kind == kVersionState) {
      auto r = versions_set_snapshot_bytes(conn, result.id, *result.state);
      if (!r) return fail(r.error());
      ++report.versions_rewritten;
    } else {
      bool written = false;
      if (auto r = write_trash_slot(conn, result, written); !r) return fail(r.error());
      if (written) ++report.trash_states_rewritten;
    }
  }
  // Must come before the notes are written, because the rewrite can add to `to_write`.
  if (pass.rewrites_view_templates) {
    auto rewritten = rewrite_view_templates(conn, to_write);
    if (!rewritten) return fail(rewritten.error());
    report.view_templates_rewritten = *rewritten;
  }
  // A pass that left items unconverted runs again, so a note it wrote
  // already is not written twice.
  for (const auto& note : to_write) {
    // The result is the number of rows inserted: 1 for a new note, 0 for one already stored. Equal
    // notes within this same run are also written once, as each insert sees those before it.
    auto r = db::execute(conn,
                         "INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)\n"
                         "  SELECT ?1, ?2, ?3, ?4, CAST(strftime('%s','now') AS INTEGER)\n"
                         "  WHERE NOT EXISTS (SELECT 1 FROM migration_notes WHERE migration_version = ?1\n"
                         "                    AND note_kind = ?2 AND subject_id = ?3 AND detail = ?4)",
                         {kContentPassNoteVersion, note.note_kind, note.subject_id, note.detail});
    if (!r) return fail(r.error());
    report.notes_written += *r;
  }
  // Only a pass that converted every item is done: an item left unconverted
  // (the page's failure, a log that grew since the read) is offered again.
  if (report.failures == 0) {
    if (auto r = db::run(conn,
                         "INSERT OR REPLACE INTO content_migrations (name, applied_at) VALUES (?1, "
                         "CAST(strftime('%s','now') AS INTEGER))",
                         {pass.name});
        !r)
      return fail(r.error());
  }
  // Commits with failures too: of ten states with one failure, nine stay converted and the note is
  // kept, while the missing `content_migrations` row lets the pass run again.
  if (auto r = scope->commit(); !r) return fail(r.error());
  return report;
}

}  // namespace ombrel
