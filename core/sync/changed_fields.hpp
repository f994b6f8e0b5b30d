// The fields a guest changed in the rows that two members edit field by
// field (an object's row, a task's facet), so that its push carries only
// those and another member's change to another field of the same row stays.
//
// On a guest's connection, `capture_changed_fields` installs triggers (of
// that connection alone) that note in `sync_changed_fields` each column an
// update changes, and "*" for a row this copy inserts (it is the sender's
// whole); of objects, task facets, values, tags on objects, and of the
// rows `kRowsNotedWhole` names, which go whole but only from a copy that
// changed them when a server put back lacks them. `enqueue_metadata_op` names the noted fields in the op
// (`changed`); once no queued op names the row any more its notes go when
// a pull wrote them, and when the server acknowledged them they stay with
// the revision and lineage it named, so the next change is noted against
// the server's row again and a server put back to a file from before an
// acknowledged change is sent that change again, never the rest of the row.
//
// Each note keeps the time of the field's last change here, and the op
// names it beside the field (`changed_at`).
//
// On the server, `overlay_changed_fields` writes the named fields of the
// pushed record over the row it holds.
//
// Thread safety: functions on the caller's connection, which its owner
// serializes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/metadata_op.hpp"
#include "core/sync/snapshot.hpp"
#include "json/record.hpp"

namespace ombrel {

// The present time in Unix ms, as SQL: when a note's change was made, and
// when the server applied a push that deleted a row it lists deleted, so
// that the two compare.
inline constexpr std::string_view kSqlNowMs = "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";

// The kinds of rows that go whole after a put-back of the server only from
// a copy that changed them or pulled them from a revision the server lost,
// each with its table; all but a place are rows a push's deletion leaves
// listed deleted on the server (`listed_deleted`), which a copy that still
// holds one sends again only as one sent again.
struct RowNotedWhole {
  std::string_view entity_kind;
  std::string_view table;
  bool listed_deleted;
};
inline constexpr RowNotedWhole kRowsNotedWhole[] = {
    {"tag", "tags", true},
    {"object_type", "object_types", true},
    {"property_definition", "property_definitions", true},
    {"object_type_view", "object_type_views", true},
    {"pm_task_type", "pm_task_types", true},
    {"pm_discipline", "pm_disciplines", true},
    {"tree_entry", "tree_entries", false},
};

// Those kinds (only those listed deleted, when `listed_deleted_only`) as an
// SQL list of texts: 'tag', 'object_type', …
std::string rows_noted_whole_sql(bool listed_deleted_only);

// Installs the noting triggers on this connection (again: no change).
Status capture_changed_fields(db::Connection& conn);

// The fields noted for the row the queue names (entity_kind, entity_id)
// that wait to be sent: absent for a row this copy made and changed no further ("*" alone) or
// when the kind is not noted, an empty list when nothing was noted (the row
// travels again unchanged), else the fields changed since it was made.
Result<std::optional<std::vector<std::string>>> noted_changed_fields(db::Connection& conn,
                                                                     std::string_view entity_kind,
                                                                     std::string_view entity_id);

// What `noted_changed_fields` answers of each row of `entity_kind` that
// holds a waiting note, in one read (a row without one: an empty list);
// absent on a connection that notes nothing.
using NotedByRow = std::map<std::string, std::optional<std::vector<std::string>>, std::less<>>;
Result<std::optional<NotedByRow>> noted_changed_fields_by_row(db::Connection& conn, std::string_view entity_kind);

// The same with the time of each field's last change here (Unix ms; 0
// for a note from before the times were kept), in the fields' order.
struct NotedChanges {
  std::vector<std::string> fields;
  std::vector<std::int64_t> changed_at;
};
Result<std::optional<NotedChanges>> noted_changes(db::Connection& conn, std::string_view entity_kind,
                                                  std::string_view entity_id);

// The rows of `entity_kind` this copy made, or brought back, whose making
// waits to be sent ("*" noted and not acknowledged).
Result<std::vector<std::string>> rows_made_unsent(db::Connection& conn, std::string_view entity_kind);

// The rows of `entity_kind` this copy made or changed whose change waits
// to be sent (a deletion's note aside).
Result<std::vector<std::string>> rows_changed_unsent(db::Connection& conn, std::string_view entity_kind);

// The rows of `entity_kind` whose deletion this copy noted, sent or not.
Result<std::vector<std::string>> rows_deleted_here(db::Connection& conn, std::string_view entity_kind);

// Notes that this copy deleted the row the queue names (entity_kind,
// entity_id), a row other than an object (the trash keeps those), an
// object deleted for good outside the trash or a trash row it restored,
// with the row as it held it (its record's JSON, on a connection that
// captures; none for a trash row): the note is acknowledged with the
// deletion's push, and waits again when the server is found put back to
// before it.
Status note_deletion(db::Connection& conn, std::string_view entity_kind, std::string_view entity_id);

// A deletion this copy made that waits to be sent.
struct DeletionNote {
  std::string entity_kind;
  std::string entity_id;
  std::optional<std::string> row;  // as this copy held it; none from before rows were kept
  // The server's revision is one the run that acknowledged the deletion
  // wrote before it: the server wrote nothing since it went back.
  bool server_wrote_nothing_since = false;
};
// The deletions that wait to be sent, or that a server found put back at
// `revision` of `lineage` lost (see note_again_what_the_server_lost), read
// before that makes them wait.
Result<std::vector<DeletionNote>> deletions_the_server_lost(
    db::Connection& conn, std::int64_t revision, const std::optional<std::string>& lineage,
    const std::optional<std::vector<LineageStretch>>& stretches = std::nullopt);
// The deletions a push of this copy had acknowledged, each with the row it took.
Result<std::vector<DeletionNote>> deletions_acknowledged(db::Connection& conn);

// Whether this connection notes what it changes.
Result<bool> notes_changed_fields(db::Connection& conn);

// Drops the rows this connection kept of what it deleted that no note took;
// run at the end of a pull, when every deletion made before it is noted.
Status forget_kept_deleted_rows(db::Connection& conn);

// The notes waiting in rows no queued op names any more: kept as
// acknowledged at `acknowledged` (a push's reply that named it), else
// forgotten (a pull wrote them, or a server names no revision).
Status forget_sent_changed_fields(db::Connection& conn, const std::optional<PulledLineage>& acknowledged = std::nullopt);

// A server found put back, at `revision` of `lineage`, lacks what it
// acknowledged later or under another lineage than the one that wrote that
// revision there (another run of it, whose revisions it lost): those notes
// wait again, to go again. `stretches`, the runs that wrote each revision
// the server's file passed through; without them any lineage but `lineage`
// counts as lost. A field acknowledged under `lineage` waits again too
// when this copy last pulled under another (`last_pulled_lineage`): it
// never saw that run keep it.
Status note_again_what_the_server_lost(db::Connection& conn, std::int64_t revision,
                                       const std::optional<std::string>& lineage,
                                       const std::optional<std::vector<LineageStretch>>& stretches = std::nullopt,
                                       const std::optional<std::string>& last_pulled_lineage = std::nullopt);

// Notes that the pull at `revision` of `lineage` saw the server hold the
// rows it made here, of the kinds whose rows go again after a put-back only
// from a copy that changed them (tags, Types, definitions, views, places),
// and every such row this copy holds when `new_run` (the pull before named
// another run): the first revision of each run that listed a row. Run
// within the pull, before its notes are forgotten: the rows it made are
// those noted whole that no queued op names. So are the fields it wrote of
// objects' rows, facets, values and tags it did not make, each with the
// time of the change that made it (`pulled`: the objects as the server
// sent them, with its stamps; `field_times`, the times it keeps of the
// fields no journal orders, where it sends them). A new run lists again
// only the rows and fields the server (with the runs of its file, `stretches`)
// holds at no listing.
Status note_pulled_rows(db::Connection& conn, std::int64_t revision, std::string_view lineage, bool new_run,
                        std::span<const Object> pulled,
                        const std::optional<std::vector<LineageStretch>>& stretches = std::nullopt,
                        const std::optional<std::vector<FieldChangeTime>>& field_times = std::nullopt);

// The kind under which `sync_pulled_rows` keeps the objects a pull saw the
// server list as deleted for good.
inline constexpr std::string_view kPulledPurge = "purged_object";

// Notes that the pull at `revision` of `lineage` saw the server list as
// deleted for good those of `purged` this copy keeps so, each listed once
// for the runs of a file that holds it (`stretches`), as note_pulled_rows
// lists a new run's rows.
Status note_pulled_purges(db::Connection& conn, std::span<const std::string> purged, std::int64_t revision,
                          std::string_view lineage,
                          const std::optional<std::vector<LineageStretch>>& stretches = std::nullopt);

// The rows of `entity_kind` that pulls saw the server hold only at
// revisions the server, found put back at `revision` of `lineage`, no
// longer holds (as note_again_what_the_server_lost reads `stretches`): the
// server lost them, whoever made them, and its maker's copy may have lost
// them too.
Result<std::vector<std::string>> rows_pulled_from_what_the_server_lost(
    db::Connection& conn, std::string_view entity_kind, std::int64_t revision,
    const std::optional<std::string>& lineage, const std::optional<std::vector<LineageStretch>>& stretches);

// The rows of `entity_kind` the server, found put back at `revision` of
// `lineage`, is known to have held at a revision it still keeps: made here
// and acknowledged there, or listed by a pull (read as
// rows_pulled_from_what_the_server_lost reads them). One it lacks now was
// deleted there since.
Result<std::vector<std::string>> rows_the_server_kept(
    db::Connection& conn, std::string_view entity_kind, std::int64_t revision,
    const std::optional<std::string>& lineage, const std::optional<std::vector<LineageStretch>>& stretches);

// The fields of the row (entity_kind, entity_id) that pulls wrote here and
// saw the server hold only at revisions it lost (read as
// rows_pulled_from_what_the_server_lost reads them), each with the time of
// the change that made it: a later change the server holds of one stays.
Result<std::vector<std::pair<std::string, std::int64_t>>> fields_pulled_from_what_the_server_lost(
    db::Connection& conn, std::string_view entity_kind, std::string_view entity_id, std::int64_t revision,
    const std::optional<std::string>& lineage, const std::optional<std::vector<LineageStretch>>& stretches);

// The rows (entity_kind, entity_id) with a field that
// fields_pulled_from_what_the_server_lost lists, once each.
Result<std::vector<std::pair<std::string, std::string>>> rows_with_fields_pulled_from_what_the_server_lost(
    db::Connection& conn, std::int64_t revision, const std::optional<std::string>& lineage,
    const std::optional<std::vector<LineageStretch>>& stretches);

// Forgets where the rows the queue names came from: the server takes them
// from this copy's push, under its own run.
Status forget_pulled_rows_queued(db::Connection& conn);

// The rows of those kinds that the queue's ops up to `max_queue_id` sent,
// of which this copy holds the row and made none of it, noted as the
// server's at `reached`: a row a copy sent again for a server that lost it
// is held there from that push on, and a later put-back of the server to
// before it is found by the same notes as one of a pull. So are the fields
// of objects' rows, facets, values and tags those ops named that this copy
// did not change, each with the time the op gave it.
Status note_rows_sent_for_others(db::Connection& conn, std::int64_t max_queue_id, const PulledLineage& reached);

// `stored` with the fields named in `fields` taken from `pushed`; a name no
// field has is passed over.
template <json::Described T>
T overlay_changed_fields(T stored, const T& pushed, std::span<const std::string> fields) {
  std::apply(
      [&](const auto&... field) {
        ((std::ranges::find(fields, field.name) != fields.end() ? (void)(stored.*field.member = pushed.*field.member)
                                                                : void()),
         ...);
      },
      json::description<T>.fields);
  return stored;
}

// The pushed rows of one batch that name their changed fields, merged with
// the rows the server holds: an object's row, a task's facet, an object's
// values and relations by definition, and its tags one by one. A row the
// server does not hold, or holds only as the empty page that early text
// left, is written whole. Names and values are journaled:
// when the server's
// journal holds a change of the same name or definition later than every
// change of it the batch carries, or, where it carries none (its journal
// lines go in a later push), than the time the op names for it (another
// member changed it after this one, in the journal's order), the stored one
// stays, so that on every copy the
// row says what the journal's last change says. The other fields of an
// object's row or a task's facet, and its tags, go by the time of their
// change that the push names: the server keeps that of each it writes
// (`field_change_stamps`, with the values its effect writes: see
// `keep_change_times`), and a field or tag pushed older than the one it
// holds stays as it is (an object's stamp, `updated_at` and `updated_by`,
// pushed no later than the second it names, whenever its sender noted it);
// a link of a tag whose change the batch's lines or the server's journal
// order after the push's (as a name's) goes as that later line says, the time kept of it lost by a put-back that the
// journal line came back from. A whole row or facet over one the server holds (a
// making sent again after a put-back) leaves each field it holds a time
// for, changed after that making. The op to apply names the fields it
// writes, with their times.
// On the server, as the effect of an op that names `changed` writes their
// values: the time of each (`changed_at`, in their order) kept with it, so
// that a later push older than it leaves it; forgotten where the sender
// gives none (0, or no times), and for those `unwritten` (a link to an
// object or a tag it lacks, a facet of what is no task here), as no value
// of the server's holds off a push then. Nothing else keeps these times.
Status keep_change_times(db::Connection& conn, std::string_view kind, std::string_view id,
                         const std::vector<std::string>& changed,
                         const json::Boxed<std::vector<std::int64_t>>& changed_at,
                         std::span<const std::string> unwritten = {});

// The times `keep_change_times` kept of the fields of objects' rows and
// tasks' facets that no journal orders (the name and the row's own stamp
// aside), for a snapshot to send.
Result<std::vector<FieldChangeTime>> list_field_change_times(db::Connection& conn);

class StoredRowMerge {
 public:
  explicit StoredRowMerge(std::span<const MetadataOp> batch);
  // The op to apply in place of `op`; none when `op` goes as it is.
  Result<std::optional<MetadataOp>> merged(db::Connection& conn, const MetadataOp& op) const;
  // The ids of the lines of `lines` that the server's journal lacks: of
  // links no op of the batch sets, and of names; asked before `lines` go
  // in, for `set_links_as_their_last_lines_say` and
  // `rows_renamed_as_their_last_lines_say`.
  Result<std::set<std::string>> lines_unheld(db::Connection& conn, const MetadataOp::AppendObjectEvents& lines) const;
  // Once `lines` are in the journal: each link of an object and a tag that
  // one of the lines `unheld` names is now the journal's last line of goes
  // as that line says. A line can come back to a server put back without
  // the change it tells (the copy that sends it again holds the link
  // otherwise since, or no longer holds the tag), and the server's row
  // would then show an older change on every copy while every journal
  // shows the later. A line the server held already left the link as the
  // server has it since; a link an op of the batch sets goes with that
  // op's merge (see `merged`).
  Status set_links_as_their_last_lines_say(db::Connection& conn, const MetadataOp::AppendObjectEvents& lines,
                                           const std::set<std::string>& unheld) const;
  // Once `lines` are in the journal, the same for names: each object whose
  // journal's last rename is one of the lines `unheld` and whose row holds
  // another name: its row, with the name that line gives, to write. A row
  // made again from a copy that never saw a rename, over a server put back
  // without it, would otherwise keep the older name on every copy once the
  // rename's line came back to every journal.
  Result<std::vector<Object>> rows_renamed_as_their_last_lines_say(db::Connection& conn,
                                                                   const MetadataOp::AppendObjectEvents& lines,
                                                                   const std::set<std::string>& unheld) const;

 private:
  // A journal event's place in the journal's order.
  struct EventPlace {
    std::int64_t changed_at_ms = 0;
    std::int64_t ordinal = 0;
    std::string id;
    friend auto operator<=>(const EventPlace&, const EventPlace&) = default;
  };
  // (object id, definition id; empty for the name)
  using Subject = std::pair<std::string, std::string>;
  // Whether the server's journal holds a change of the subject later than
  // the batch's last one, or, when the batch carries none, than `sent_at`
  // (the sender's time of its change; false when it names none). `pushed`:
  // the name or value pushed, as the journal writes it. Where the batch's
  // last line gives another (a line sent again beside an older name or
  // value its sender's row still held), that line is a later change, unless
  // the batch carries none to the one pushed and the time sent is later.
  Result<bool> stored_change_is_later(db::Connection& conn, const Subject& subject, std::int64_t sent_at = 0,
                                      const std::string* pushed = nullptr) const;
  // What the journal orders a field of `to_write` by: the name (any other
  // field of the row is written), or a definition's value.
  enum class Journaled { Name, Definition };
  // `changed` less the subjects whose stored change is later; `changed_at`,
  // the sender's times of them in their order (none: not named);
  // `pushed`, what the row pushed carries of each field, as the journal
  // writes it (the name, a definition's value; none: not compared).
  Result<std::vector<std::string>> to_write(db::Connection& conn, std::string_view object_id,
                                            const std::vector<std::string>& changed,
                                            std::span<const std::int64_t> changed_at, Journaled journaled,
                                            const std::map<std::string, std::string>& pushed = {}) const;
  // A link of an object and a tag as a tag's journal line leaves it.
  struct LinkLine {
    EventPlace place;
    bool on = false;
  };
  // The server's journal's last line of the link.
  static Result<std::optional<LinkLine>> last_stored_link_line(db::Connection& conn, const Subject& link);
  // A line of the server's journal, as the reads of last lines take it:
  // its object, its place and what it gives.
  struct StoredLine {
    std::string object_id;
    EventPlace place;
    std::optional<std::string> next_value;
  };
  // Its columns: changed_at_ms, ordinal, id, next_value, object_id.
  static Result<StoredLine> stored_line(const db::Row& row);
  // The server's journal's last name line of each of `objects` that has
  // one, in one read; `valued_only`: of those that give a name.
  static Result<std::vector<StoredLine>> last_stored_name_lines(db::Connection& conn,
                                                                const std::vector<std::string>& objects,
                                                                bool valued_only = false);
  // How the link ends once the batch is applied: none when as pushed (`on`
  // at `sent_at`, 0 when the sender names no time), else as the later line
  // of it that the batch or the server's journal holds says.
  Result<std::optional<bool>> link_set_by_a_later_line(db::Connection& conn, const Subject& subject, bool on,
                                                      std::int64_t sent_at) const;
  std::map<Subject, EventPlace> last_changes_;
  std::map<Subject, LinkLine> last_link_lines_;  // (object id, tag id)
  // Set by an op of the batch: links it names, objects whose tags it sets
  // whole.
  std::set<Subject> links_set_;
  std::set<std::string> objects_tagged_whole_;
  // The names and values the batch's lines give each subject (as the
  // journal writes them), and the one its last line gives it.
  std::set<std::pair<Subject, std::string>> lines_to_;
  std::map<Subject, std::string> last_line_to_;
};

}  // namespace ombrel
