// Content commands: the stored content of the open workspace, the local
// content cache of a workspace held on a server, and the content passes'
// batches.
//
// On the open workspace (session frame):
//   has_content            `targetId`                  true when updates are stored
//   insert_content_update  `targetId`, `updateBytes`   null; refused for an unknown object
//   read_preview_state     `targetId`                  content reply
//   read_stored_board_elements `targetId`, `area` {x, y, width, height}
//                          the stored elements near the area, as the page draws
//                          a board's first frame from them (core/content/board_view.hpp)
// On a named workspace held on a server, open or not (the cache frame below):
//   count_unsent_changes   `workspaceId`               queued operations + dirty targets
//   cache_content_update   raw body, headers x-workspace-id, x-target-id, x-local-unsynced
//                                                      true, or false for an unknown target
// Both refuse bytes that do not decode as one update, storing nothing.
//   reindex_cached_objects `workspaceId`, `targetIds`  null; failures logged per id
//   purge_content_cache    `workspaceId`, `scope`      the number of targets purged
//   list_content_targets   `workspaceId`               ContentTarget rows
//   read_cached_content    `workspaceId`, `targetId`   content reply
//   mark_content_synced    `workspaceId`, `targetId`   null
// The content passes (one read and one apply each):
//   read_content_migration_batch / apply_content_migration_batch    model_refacto_v2
//   read_wikilink_migration_batch / apply_wikilink_migration_batch  wikilink_to_reference_v1
//   read_toggle_migration_batch / apply_toggle_migration_batch      toggle_to_heading_v1
// An apply commits in one session run and rebuilds the indexes in a second
// (search, and references for the two first passes); a failed commit skips
// the rebuild. None of these commands reports a metadata operation.
//
// The content reply (raw bytes): 0 nothing known, 1 known to be empty, or 2
// followed by the merged content.
//
// Lock order: the cache frame holds the WorkspaceSession lock for the whole
// body and, for a workspace that is not the open one, takes the AppDb lock
// inside it just to read the workspace rows, releasing it before the
// database file is opened. This is the one place the two nest, so the order
// is always WorkspaceSession then AppDb: code that holds AppDb must never
// wait for the session lock.
//
// Thread safety: every body under the session lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/commands/migration_records.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/dispatch/invocation.hpp"
#include "app/state/app_db.hpp"
#include "core/appdb/secret_store.hpp"
#include "core/content/board_view.hpp"
#include "core/content/content_cache.hpp"
#include "core/records/content.hpp"

namespace ombrel::app {

inline constexpr std::string_view kLocalWorkspaceContent =
    "Workspace local : son contenu est déjà écrit par le serveur embarqué.";

// A header of a raw request, trimmed of white space: "En-tête « name »
// manquant." when absent, "… illisible." for a byte other than tab and
// 0x20-0x7E. Shared by every raw-body command.
std::expected<std::string, std::string> read_raw_header(const RawRequest& request, std::string_view name);

RawBytes encode_content_reply(CachedContent content);

// Queued metadata operations plus dirty cache targets.
Result<std::int64_t> count_pending_changes(db::Connection& conn);

// A content-cache target as the page reads it: the row with its kind.
struct ContentTargetReply {
  std::string id;
  ContentTargetKind kind = ContentTargetKind::Object;
  std::optional<std::int64_t> updated_at;
  std::optional<std::int64_t> synced_at;
  std::optional<std::int64_t> remote_stamp;
  bool dirty = false;
};
constexpr auto describe(std::type_identity<ContentTargetReply>) {
  using json::field;
  using T = ContentTargetReply;
  return json::record("ContentTarget", field("id", &T::id), field("kind", &T::kind),
                      field("updated_at", &T::updated_at), field("synced_at", &T::synced_at),
                      field("remote_stamp", &T::remote_stamp), field("dirty", &T::dirty));
}

// What a content-cache body is handed besides its own arguments.
struct CacheScope {
  const App& app;
  AppDb& app_db;
  const SecretStore& secrets;
  WorkspaceSession& ws;
  std::string workspace_id;
};

TextResult<std::int64_t> count_unsent_changes_in_workspace_db(const CacheScope& scope);
// A local edit (`local_unsynced`) on a reader's copy is refused with
// kReadOnlyCopy and nothing is stored; the server's updates are always kept.
TextResult<bool> cache_content_update_in_workspace_db(const CacheScope& scope, const std::string& target_id,
                                                      const std::string& update, bool local_unsynced);
TextResult<void> reindex_cached_objects_in_workspace_db(const CacheScope& scope,
                                                        const std::vector<std::string>& target_ids);
TextResult<std::int64_t> purge_content_cache_in_workspace_db(const CacheScope& scope, PurgeScope purge);
TextResult<std::vector<ContentTargetReply>> list_content_targets_in_workspace_db(const CacheScope& scope);
TextResult<RawBytes> read_cached_content_in_workspace_db(const CacheScope& scope,
                                                         const std::string& target_id);
TextResult<void> mark_content_synced_in_workspace_db(const CacheScope& scope, const std::string& target_id);

TextResult<bool> has_content_in_session(WorkspaceSession& ws, const std::string& target_id);
TextResult<void> insert_content_update_in_session(WorkspaceSession& ws, const std::string& target_id,
                                                  const std::vector<std::uint8_t>& update);
TextResult<RawBytes> read_preview_state_in_session(WorkspaceSession& ws, const std::string& target_id);
TextResult<std::vector<StoredBoardElement>> read_stored_board_elements_in_session(WorkspaceSession& ws,
                                                                                 const std::string& target_id,
                                                                                 const BoardArea& area);

TextResult<ModelBatchReply> read_content_migration_batch_in_session(WorkspaceSession& ws);
TextResult<WikilinkBatchReply> read_wikilink_migration_batch_in_session(WorkspaceSession& ws);
TextResult<ToggleBatchReply> read_toggle_migration_batch_in_session(WorkspaceSession& ws);
// The commit step of a pass alone (the apply commands run it, then the rebuild).
TextResult<MigrationApplyReport> record_content_pass_in_session(WorkspaceSession& ws,
                                                                const ContentMigrationPass& pass,
                                                                const std::vector<ContentItemResult>& results,
                                                                const std::vector<MigrationNote>& notes);
TextResult<MigrationApplyReport> apply_content_pass_command(WorkspaceSession& ws,
                                                            const ContentMigrationPass& pass,
                                                            const std::vector<ContentItemResult>& results,
                                                            const std::vector<MigrationNote>& notes);

std::vector<CommandEntry> content_commands();

}  // namespace ombrel::app
