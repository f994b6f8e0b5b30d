/*
 * Ties each object's stored update log to its row in `content_cache`. A read checks that the
 * object exists, then looks for stored updates, and consults the cache row only when there are
 * none, so a leftover row cannot make a deleted object readable. Appending and marking as
 * synchronised both end in a fresh room mark, numbered by the counter in `metadata_revision`. Only
 * the purge opens a transaction here; the other writers run their statements one after another on
 * the caller's connection.
 */
#include "core/content/content_cache.hpp"

#include "core/content/content_store.hpp"
#include "core/query/objects.hpp"

namespace ombrel {

namespace {

// An object exists when a type id is found for it. A failed lookup stays an error, so callers do
// not mistake it for a missing object.
Result<bool> names_object(db::Connection& conn, std::string_view target_id) {
  auto type = object_type_id_of(conn, target_id);
  if (!type) return fail(type.error());
  return type->has_value();
}

// The document took text from its room, or gave it all it holds: marked
// with the next count until a pull that started after this one covers it
// (see follow_server_run).
Status mark_room_text(db::Connection& conn, std::string_view target_id) {
  // Raised before it is copied: with `content_marks` at 1, the counter becomes 2 and the row below
  // takes 2. In the other order the row would repeat a number already given out.
  if (auto r = db::run(conn, "UPDATE metadata_revision SET content_marks = content_marks + 1 WHERE id = 1"); !r)
    return r;
  // On a conflict only `room_mark` changes, so the synchronisation time, the stamp and the dirty
  // flag survive.
  return db::run(conn,
                 "INSERT INTO content_cache (target_id, room_mark) SELECT ?1, content_marks FROM metadata_revision "
                 "WHERE id = 1 ON CONFLICT(target_id) DO UPDATE SET room_mark = excluded.room_mark",
                 {target_id});
}

// An empty optional means no stored content, which callers keep apart from an error.
Result<std::optional<db::Bytes>> stored_state(db::Connection& conn, std::string_view target_id,
                                              MergedDocuments* merged) {
  return merged != nullptr ? merged->state(conn, target_id) : load_content_doc(conn, target_id);
}

}  // namespace

Result<CachedContent> cached_content_state(db::Connection& conn, std::string_view target_id,
                                           MergedDocuments* merged) {
  auto exists = names_object(conn, target_id);
  if (!exists) return fail(exists.error());
  if (!*exists) return CachedContent::not_loaded();
  auto state = stored_state(conn, target_id, merged);
  if (!state) return fail(state.error());
  // Stored content wins over the cache row: a target never synchronised but holding updates reads
  // as Content.
  if (*state) return CachedContent::content(std::move(**state));
  auto synced = content_cache_synced(conn, target_id);
  if (!synced) return fail(synced.error());
  // With no updates, only the cache row tells a page known to be empty from one never downloaded;
  // an absent answer counts as never synchronised.
  return synced->value_or(false) ? CachedContent::empty() : CachedContent::not_loaded();
}

Result<CachedContent> preview_cached_content(db::Connection& conn, std::string_view target_id,
                                             bool workspace_is_remote, MergedDocuments* merged) {
  if (workspace_is_remote) return cached_content_state(conn, target_id, merged);
  auto exists = names_object(conn, target_id);
  if (!exists) return fail(exists.error());
  if (!*exists) return CachedContent::not_loaded();
  auto state = stored_state(conn, target_id, merged);
  if (!state) return fail(state.error());
  if (*state) return CachedContent::content(std::move(**state));
  return CachedContent::empty();
}

Result<bool> cache_content_update_row(db::Connection& conn, std::string_view target_id,
                                      std::span<const std::uint8_t> update, bool local_unsynced,
                                      const std::function<void()>& after_merge) {
  auto exists = names_object(conn, target_id);
  if (!exists) return fail(exists.error());
  // Tested before the first write, so an unknown id leaves neither a log row nor a cache row.
  if (!*exists) return false;
  if (auto r = db::run(conn,
                       "INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by) "
                       "VALUES (?1, ?2, strftime('%s', 'now'), NULL)",
                       {target_id, db::nonnull_blob(update)});
      !r)
    return fail(r.error());
  // This only ever sets the flag: an update from the host leaves an earlier unsent edit marked
  // dirty.
  if (local_unsynced)
    if (auto r = mark_cached_content_unsent(conn, target_id); !r) return fail(r.error());
  if (auto r = mark_room_text(conn, target_id); !r) return fail(r.error());
  // Counted after the insert, so the new row is included: the 64th row stays as it is, the 65th
  // starts the merge. If that merge fails the count stays above the limit, and the next append
  // tries again.
  auto count = count_content_updates(conn, target_id);
  if (!count) return fail(count.error());
  if (*count > kMaxCachedUpdates) {
    // Merged and replaced under the write lock: an update another connection
    // appends between a plain load and replace would be lost.
    if (auto r = compact_content_log(conn, target_id, after_merge); !r) return fail(r.error());
  }
  return true;
}

// The upsert touches `dirty` alone, so a target synchronised at stamp 40 keeps both its time and
// that stamp.
Status mark_cached_content_unsent(db::Connection& conn, std::string_view target_id) {
  return db::run(conn,
                 "INSERT INTO content_cache (target_id, dirty) VALUES (?1, 1) ON CONFLICT(target_id) DO "
                 "UPDATE SET dirty = 1",
                 {target_id});
}

// `dirty` survives only when `my_role` is 'viewer'. `IS` is false for a NULL role, so a copy
// without a role is cleared like an editor's. A row inserted here starts at 0 whatever the role.
Status mark_cached_content_synced(db::Connection& conn, std::string_view target_id) {
  auto exists = names_object(conn, target_id);
  if (!exists) return fail(exists.error());
  if (!*exists) return {};
  // Copied as it stands now: if `updated_at` moves later, `remote_stamp` keeps the old value until
  // the next synchronisation.
  auto updated_at = object_updated_at(conn, target_id);
  if (!updated_at) return fail(updated_at.error());
  // A reader's room takes nothing from it: what the copy holds unsent
  // stays so (it goes once the role lets it).
  if (auto r = db::run(
          conn,
          "INSERT INTO content_cache (target_id, synced_at, remote_stamp, dirty) VALUES (?1, strftime('%s', "
          "'now'), ?2, 0) ON CONFLICT(target_id) DO UPDATE SET synced_at = excluded.synced_at, "
          "remote_stamp = excluded.remote_stamp, dirty = CASE WHEN (SELECT my_role FROM metadata_revision "
          "WHERE id = 1) IS 'viewer' THEN dirty ELSE 0 END",
          {target_id, *updated_at});
      !r)
    return r;
  // The room now holds what this copy does: covered once a later pull is.
  return mark_room_text(conn, target_id);
}

Result<std::int64_t> purge_cached_content(db::Connection& conn, PurgeScope scope) {
  // Read whole before the first deletion, which would disturb the reading.
  auto targets = list_purge_targets(conn, scope);
  if (!targets) return fail(targets.error());
  // An early return below leaves the scope uncommitted, so targets already deleted in the loop
  // come back.
  auto tx = db::TransactionScope::begin(conn);
  if (!tx) return fail(tx.error());
  for (const auto& id : *targets) {
    if (auto r = db::run(conn, "DELETE FROM object_content_updates WHERE object_id = ?1", {id}); !r)
      return fail(r.error());
    if (auto r = db::run(conn, "DELETE FROM content_cache WHERE target_id = ?1", {id}); !r)
      return fail(r.error());
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  // Counts targets, not deleted rows: an object with two updates and no cache row adds one.
  return static_cast<std::int64_t>(targets->size());
}

}  // namespace ombrel
