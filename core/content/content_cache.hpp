// The guest's content cache: a guest keeps its copy of a remote workspace's
// content in the usual log (`object_content_updates`), and `content_cache`
// says per target whether that copy was ever downloaded whole
// (`synced_at`), which host metadata it matched (`remote_stamp`, the
// object's `updated_at` then), whether it holds local edits the host has
// not had yet (`dirty`) and whether it took text from a room since a pull
// last covered it (`room_mark`, see follow_server_run). Hosts and servers
// leave the table empty.
//
// A target that names no object reads as not loaded, caches nothing and is
// not marked; none of these is an error. A stored log that does not merge
// fails a read with `CorruptUpdate`; database failures are `Sqlite`.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/uuid.hpp"
#include "core/content/content_store.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/query/content_cache.hpp"

namespace ombrel {

// What a read of the cache finds for a target.
struct CachedContent {
  enum class State {
    NotLoaded,  // nothing usable: no object, or no content and never synchronised
    Empty,      // synchronised, and the content is empty
    Content,    // the merged state of the stored updates
  };
  State kind = State::NotLoaded;
  db::Bytes state;  // for Content: one update holding the whole document

  static CachedContent not_loaded() { return {}; }
  static CachedContent empty() { return {State::Empty, {}}; }
  static CachedContent content(db::Bytes bytes) { return {State::Content, std::move(bytes)}; }
  friend bool operator==(const CachedContent&, const CachedContent&) = default;
};

// Updates cached beyond this count are merged into one.
inline constexpr std::int64_t kMaxCachedUpdates = 64;

// `merged`, when given, keeps the large documents it merges for the next
// reads of the same rows (content_store.hpp).
Result<CachedContent> cached_content_state(db::Connection& conn, std::string_view target_id,
                                           MergedDocuments* merged = nullptr);
// On a local workspace the database is the reference: an existing object
// without content is empty rather than not loaded.
Result<CachedContent> preview_cached_content(db::Connection& conn, std::string_view target_id,
                                             bool workspace_is_remote, MergedDocuments* merged = nullptr);

// Appends one update as received (not decoded), marks the target dirty
// when the edit was made here and as holding room text in any case, and
// merges the log once it holds more than `kMaxCachedUpdates` rows (without
// losing rows another connection appends meanwhile). False, with nothing
// written, when no object has the id. A
// merge failure comes after the append and the mark, which stay.
// `after_merge` is handed to the compaction (a seam for tests of concurrent
// writers).
Result<bool> cache_content_update_row(db::Connection& conn, std::string_view target_id,
                                      std::span<const std::uint8_t> update, bool local_unsynced,
                                      const std::function<void()>& after_merge = {});

// The target holds text this copy wrote and the server has not received:
// counted unsent, kept by a purge of clean targets, and sent first.
Status mark_cached_content_unsent(db::Connection& conn, std::string_view target_id);

// Records a complete synchronisation: now, the object's `updated_at`, not
// dirty (on a reader's copy what is dirty stays so: its room took none of
// it), and marks the target.
Status mark_cached_content_synced(db::Connection& conn, std::string_view target_id);

// Drops the cached content and cache rows of every target of the scope (an
// object with content but no cache row counts as clean), in one transaction
// (joined when the caller has one); the number of targets.
Result<std::int64_t> purge_cached_content(db::Connection& conn, PurgeScope scope);

// `list_content_cache_targets` is the read of core/query/content_cache, and
// `generate_secret_token` (core/base/uuid) makes the token of a workspace
// created on a remote server.

}  // namespace ombrel
