/*
 * Writes, reads, deletes and prunes the rows of the versions table. The named and automatic paths
 * both take the title from the object's name, load its content, build a fresh record with new_meta
 * and store it through versions_insert, which adds the object's present properties.
 * versions_create_again skips those steps and writes a version exactly as it was handed over. It
 * first consults deleted_versions, the table of ids that versions_delete_for_good and the pruning
 * of restore versions fill, so that a version deleted that way does not return.
 * versions_delete_for_good opens a transaction here; the other functions run their statements
 * directly on the caller's connection.
 */
#include "core/history/versions.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/base/saturating.hpp"
#include "core/base/uuid.hpp"
#include "core/content/content_store.hpp"
#include "core/history/object_properties_snapshot.hpp"
#include "core/history/trash.hpp"
#include "core/query/content.hpp"
#include "core/query/versions.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The id is random and the time has whole seconds, so two versions of one target made within the
// same second are ordered by their ids, not by which was made first.
Result<VersionMeta> new_meta(db::Connection& conn, std::string_view target_id, std::string_view kind,
                             const std::optional<std::string>& label, std::string title,
                             std::vector<std::string> contributors, const std::optional<std::string>& author) {
  auto now = versions_now_secs(conn);
  if (!now) return fail(now.error());
  return VersionMeta{.id = new_uuid_v4(),
                     .target_id = std::string(target_id),
                     .kind = std::string(kind),
                     .label = label,
                     .title = std::move(title),
                     .contributors = std::move(contributors),
                     .created_at = *now,
                     .created_by = author};
}

// Shared by versions_insert, which passes the object's present properties, and
// versions_create_again, which passes those stored with the version. The blob is the sixth column
// here but the ninth in the reads that version_of_row takes, so the two column lists can't be
// swapped for each other.
Status insert_version_row(db::Connection& conn, const VersionMeta& meta, std::span<const std::uint8_t> state,
                          const std::optional<std::string>& properties) {
  const std::string contributors = json::to_text(meta.contributors);
  return db::run(conn,
                 "INSERT INTO versions (id, target_id, version_kind, label, title, snapshot_bytes, contributors, "
                 "created_at, created_by, properties_snapshot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                 {meta.id, meta.target_id, meta.kind, meta.label, meta.title, db::nonnull_blob(state), contributors, meta.created_at,
                  meta.created_by, properties});
}

// Kept whether a row went or not: a copy may send the version again.
Status note_deleted_version(db::Connection& conn, std::string_view version_id) {
  // OR IGNORE lets the deletion of an id already noted succeed instead of failing its whole
  // transaction.
  return db::run(conn,
                 "INSERT OR IGNORE INTO deleted_versions (version_id, deleted_at) "
                 "VALUES (?1, CAST(strftime('%s','now') AS INTEGER))",
                 {version_id});
}

}  // namespace

// from_row takes the first eight columns for VersionMeta, so the blob and the properties follow at
// indexes 8 and 9. A field added to VersionMeta shifts both, and the SELECT in versions_get must
// move with them.
Result<Version> version_of_row(const db::Row& row) {
  auto meta = db::from_row<VersionMeta>(row);
  if (!meta) return fail(meta.error());
  auto data = row.bytes(8);
  if (!data) return fail(data.error());
  auto properties = row.optional_text(9);
  if (!properties) return fail(properties.error());
  return Version{.id = std::move(meta->id),
                 .target_id = std::move(meta->target_id),
                 .kind = std::move(meta->kind),
                 .label = std::move(meta->label),
                 .title = std::move(meta->title),
                 .contributors = std::move(meta->contributors),
                 .created_at = meta->created_at,
                 .created_by = std::move(meta->created_by),
                 .data = std::move(*data),
                 .properties_snapshot = std::move(*properties)};
}

// An id without a row gives a successful, empty result; a failed read stays an error, so callers
// must test both levels.
Result<std::optional<Version>> versions_get(db::Connection& conn, std::string_view version_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT v.id, v.target_id, v.version_kind, v.label, v.title, v.contributors, v.created_at, v.created_by, "
      "v.snapshot_bytes, v.properties_snapshot FROM versions v WHERE v.id = ?1",
      {version_id}, version_of_row));
}

Result<std::vector<VersionMeta>> versions_list_for_target(db::Connection& conn, std::string_view target_id) {
  return list_versions_of_target(conn, target_id);
}

Result<VersionMeta> versions_create_named(db::Connection& conn, std::string_view target_id, std::string_view kind,
                                          const std::optional<std::string>& label,
                                          const std::optional<std::string>& author,
                                          std::span<const std::string> contributors) {
  // The name does two jobs: its absence refuses the target, and its text becomes the version's
  // title, a copy taken at this moment.
  auto name = versions_target_name(conn, target_id);
  if (!name) return fail(name.error());
  if (!*name) return fail(CoreError::rule(std::string(version_sentence::kUnknownTarget) + std::string(target_id)));
  auto state = load_content_doc(conn, target_id);
  if (!state) return fail(state.error());
  if (!*state) return fail(CoreError::rule(std::string(version_sentence::kNoContent) + std::string(target_id)));
  // Contributors are stored in the order given, repeats included, unlike the sorted set of the
  // automatic path.
  auto meta = new_meta(conn, target_id, kind, label, std::move(**name),
                       std::vector<std::string>(contributors.begin(), contributors.end()), author);
  if (!meta) return fail(meta.error());
  if (auto w = versions_insert(conn, *meta, **state); !w) return fail(w.error());
  return std::move(*meta);
}

// An empty result is a normal outcome with three causes: the object has no row, it has no content,
// or its bytes equal those of the latest version. Errors are kept for failed reads and writes.
Result<std::optional<VersionMeta>> versions_create_auto_if_changed(db::Connection& conn, std::string_view target_id,
                                                                   std::span<const std::string> contributors) {
  auto name = versions_target_name(conn, target_id);
  if (!name) return fail(name.error());
  if (!*name) return std::optional<VersionMeta>();
  auto state = load_content_doc(conn, target_id);
  if (!state) return fail(state.error());
  if (!*state) return std::optional<VersionMeta>();
  // One blob, the latest of any kind.
  auto latest = db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT snapshot_bytes FROM versions WHERE target_id = ?1 ORDER BY created_at DESC, id DESC LIMIT 1",
      {target_id}, [](const db::Row& row) { return row.bytes(0); }));
  if (!latest) return fail(latest.error());
  // The comparison is of raw bytes, so the same content encoded differently counts as a change. A
  // target without any version has no latest blob and always goes on to the write.
  if (*latest && **latest == **state) return std::optional<VersionMeta>();
  auto authors = list_content_authors(conn, target_id);
  if (!authors) return fail(authors.error());
  // The set merges the caller's people with the content's authors, dropping repeats and sorting:
  // p3 and p1 from the caller with p2 from the content give p1, p2, p3.
  std::set<std::string> people(contributors.begin(), contributors.end());
  people.insert(authors->begin(), authors->end());
  auto meta = new_meta(conn, target_id, "auto", std::nullopt, std::move(**name),
                       std::vector<std::string>(people.begin(), people.end()), std::nullopt);
  if (!meta) return fail(meta.error());
  if (auto w = versions_insert(conn, *meta, **state); !w) return fail(w.error());
  return std::optional<VersionMeta>(std::move(*meta));
}

// The properties are read now, while `state` was loaded earlier by the caller. Only a transaction
// around both makes them describe the same moment if another connection writes.
Status versions_insert(db::Connection& conn, const VersionMeta& meta, std::span<const std::uint8_t> state) {
  auto properties = properties_snapshot_of_object(conn, meta.target_id);
  if (!properties) return fail(properties.error());
  return insert_version_row(conn, meta, state, *properties);
}

namespace {

// Whether a trash entry holds the object, alone or under a trashed parent.
Result<bool> target_in_trash(db::Connection& conn, const std::string& target_id) {
  // instr is a cheap first filter on the raw text. The id may also occur there as part of a name
  // or a reference, so the ids parsed from each snapshot decide.
  auto snapshots = db::read_all_rows(conn, "SELECT snapshot FROM trash WHERE instr(snapshot, ?1) > 0", {target_id},
                                     db::column_text);
  if (!snapshots) return fail(snapshots.error());
  for (const auto& snapshot : *snapshots)
    if (std::ranges::count(trash_snapshot_object_ids(snapshot), target_id) > 0) return true;
  return false;
}

}  // namespace

// The order of the checks matters. A held id is returned first, whatever the rest of `version`
// says; a deleted id then gives an empty success, even if its target is unknown; only an id that
// is neither held nor deleted can be refused for its target.
Result<std::optional<VersionMeta>> versions_create_again(db::Connection& conn, const Version& version) {
  auto held = db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT id, target_id, version_kind, label, title, contributors, created_at, created_by FROM versions "
      "WHERE id = ?1",
      {version.id}, [](const db::Row& row) { return db::from_row<VersionMeta>(row); }));
  if (!held) return fail(held.error());
  if (*held) return std::move(*held);
  // EXISTS yields one row holding 0 or 1, so no case for a missing row is needed here.
  auto deleted = db::read_one_row(conn, "SELECT EXISTS (SELECT 1 FROM deleted_versions WHERE version_id = ?1)",
                                  {version.id}, db::column_integer);
  if (!deleted) return fail(deleted.error());
  if (*deleted != 0) return std::optional<VersionMeta>();
  auto name = versions_target_name(conn, version.target_id);
  if (!name) return fail(name.error());
  // A target in the trash keeps its versions: refused, the copy would
  // forget this one for good, and a restore bring the page back without it.
  if (!*name) {
    auto trashed = target_in_trash(conn, version.target_id);
    if (!trashed) return fail(trashed.error());
    if (!*trashed) return fail(CoreError::rule(std::string(version_sentence::kUnknownTarget) + version.target_id));
  }
  // new_meta is not used because it would draw a new id and a new time. Keeping the given id is
  // what lets a second sending find the row already held.
  VersionMeta meta{.id = version.id,
                   .target_id = version.target_id,
                   .kind = version.kind,
                   .label = version.label,
                   .title = version.title,
                   .contributors = version.contributors,
                   .created_at = version.created_at,
                   .created_by = version.created_by};
  if (auto w = insert_version_row(conn, meta, version.data, version.properties_snapshot); !w) return fail(w.error());
  return std::optional<VersionMeta>(std::move(meta));
}

Result<bool> versions_delete_for_good(db::Connection& conn, std::string_view version_id) {
  // The row and the note of its id must go together. If the row went and the note failed,
  // versions_create_again would find neither and write the version anew.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto deleted = versions_delete(conn, version_id);
  if (!deleted) return fail(deleted.error());
  if (auto s = note_deleted_version(conn, version_id); !s) return fail(s.error());
  if (auto s = scope->commit(); !s) return fail(s.error());
  return *deleted;
}

// Leaves no note in deleted_versions, so a version deleted through here alone can still be written
// again by versions_create_again.
Result<bool> versions_delete(db::Connection& conn, std::string_view version_id) {
  auto n = db::execute(conn, "DELETE FROM versions WHERE id = ?1", {version_id});
  if (!n) return fail(n.error());
  return *n > 0;
}

// An id repeated in the list adds nothing the second time. A failure part way returns an error
// without the count, and the targets already done stay deleted unless the caller's transaction
// undoes them. No ids are noted as deleted.
Result<std::int64_t> versions_delete_for_target(db::Connection& conn, std::span<const std::string> target_ids) {
  std::int64_t total = 0;
  for (const auto& id : target_ids) {
    auto n = db::execute(conn, "DELETE FROM versions WHERE target_id = ?1", {id});
    if (!n) return fail(n.error());
    total += *n;
  }
  return total;
}

Status versions_delete_of(db::Connection& conn, std::span<const std::string> target_ids) {
  auto deleted = versions_delete_for_target(conn, target_ids);
  if (!deleted) return fail(deleted.error());
  return {};
}

Result<std::int64_t> versions_prune_older_than(db::Connection& conn, std::int64_t last_day) {
  // The limit is the first second after last_day: day 1 gives (1 + 1) * 86400 = 172800, so 172799
  // can be pruned and 172800 can't. Saturating keeps the largest day at the top of the range
  // instead of wrapping to a negative limit.
  const std::int64_t limit = saturating_mul(saturating_add(last_day, 1), kSecondsPerDay);
  auto rows = list_versions_older_than(conn, limit);
  if (!rows) return fail(rows.error());
  // The views in these three containers point into the strings of `rows`, which must stay alive
  // and unchanged until the last loop ends.
  std::set<std::string_view> seen_targets;
  // The day is found with floor_div so that times before the epoch round down: -86401 belongs to
  // day -2 and -86400 to day -1. Truncation would put both in day -1 and lose one of them.
  std::map<std::pair<std::string_view, std::int64_t>, std::string_view> latest_of_day;
  std::set<std::string_view> kept;
  for (const auto& v : *rows) {
    // Rows come oldest first, so the first one met for a target is its oldest and stays, even when
    // a later version wins the same day.
    if (seen_targets.insert(v.target_id).second) kept.insert(v.id);
    if (v.version_kind == "milestone") kept.insert(v.id);
    // Rows come by time then id, so the last one seen wins the day.
    latest_of_day[{v.target_id, floor_div(v.created_at, kSecondsPerDay)}] = v.id;
  }
  // The winner of a day is known only once every row has been seen, so deleting waits for a second
  // pass.
  for (const auto& [key, id] : latest_of_day) kept.insert(id);
  std::int64_t deleted = 0;
  for (const auto& v : *rows) {
    if (kept.contains(v.id)) continue;
    auto n = db::execute(conn, "DELETE FROM versions WHERE id = ?1", {v.id});
    if (!n) return fail(n.error());
    deleted += *n;
    // Its maker's copy keeps a restore version as its own: pruned, it is
    // never made again.
    if (v.version_kind == "restore")
      if (auto s = note_deleted_version(conn, v.id); !s) return fail(s.error());
  }
  return deleted;
}

Result<std::optional<std::string>> versions_target_name(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT name FROM objects WHERE id = ?1", {object_id}, db::column_text));
}

// Read from SQLite rather than the process clock, as deleted_at is, so both columns follow one
// clock.
Result<std::int64_t> versions_now_secs(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT CAST(strftime('%s','now') AS INTEGER)", {}, db::column_integer);
}

}  // namespace ombrel
