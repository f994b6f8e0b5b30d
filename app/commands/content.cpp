/*
 * Carries out the commands that read, cache, purge and migrate document content. Cache commands
 * name a workspace and go through with_cached_workspace, which lends them either the open
 * connection or one opened for that call. The others work on the open workspace through
 * with_workspace. A migration runs in two calls: the read leaves its marks in the open workspace
 * under the pass's name, and the apply finds them there, commits, then rebuilds the indexes in a
 * second run. The list at the end binds the functions to command names and arguments.
 */
#include "app/commands/content.hpp"

#include <memory>
#include <type_traits>

#include "app/commands/frame.hpp"
#include "app/commands/workspaces.hpp"
#include "app/platform/log.hpp"
#include "core/appdb/app_db.hpp"
#include "core/content/board_view.hpp"
#include "core/content/content_migration.hpp"
#include "core/content/content_store.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/query/objects.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/queue.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {

namespace {

using Marks = decltype(OpenWorkspace::content_read_marks)::mapped_type;
// The apply hands a pointer to the session's stored marks directly to the migration code, so both
// must be the same type. A change on one side stops the build here.
static_assert(std::is_same_v<Marks, ContentReadMarks>,
              "the session keeps the passes' read marks as they are");

// Accepts tab and printable ASCII, 0x20 to 0x7e. Other control bytes, DEL and each byte of an
// accented UTF-8 letter are refused.
bool is_header_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }

// Returns a view into the caller's text, so that text must outlive it. For " a b " the first kept
// index is 1 and the last is 3, giving 3 - 1 + 1 = 3 characters, "a b"; the inner blank stays.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kBlanks);
  // With nothing but blanks, first is npos and substr would throw; the early return gives an empty
  // view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The cache frame: the connection of the named workspace, the open one's
// when it is that one, else its own file opened and migrated for this call.
template <class Body>
auto with_cached_workspace(const CacheScope& scope, Body&& body) {
  using R = std::remove_cvref_t<std::invoke_result_t<Body&, db::Connection&>>;
  using T = typename R::value_type;
  using Out = TextResult<T>;
  // Turns a core result into the text result the page receives: an error goes through
  // content_cache_error_text, a value is moved out, and a void success becomes an empty one.
  auto answer = [](R&& result) -> Out {
    if (!result) return std::unexpected(content_cache_error_text(std::move(result.error())));
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*result);
  };
  // Held until the function returns, also while another workspace's file is open, so the open
  // workspace cannot change under the body. The body should work on the connection it is given and
  // not enter the session again.
  auto session = lock_state(scope.ws.mutex);
  if (!session) return Out(std::unexpected(std::move(session.error())));
  if (scope.ws.open && scope.ws.open->workspace_id == scope.workspace_id) {
    // Only a workspace tied to a server has a content cache; a local one is refused here, and the
    // row check below does the same for a workspace that is not open.
    if (!scope.ws.open->remote) return Out(std::unexpected(std::string(kLocalWorkspaceContent)));
    // Checked before the connection is used: the refusal, when there is one, replaces the body's
    // answer.
    if (auto moved = moved_file_refusal(*scope.ws.open)) return Out(std::unexpected(std::move(*moved)));
    return answer(body(scope.ws.open->conn));
  }
  // Stays false both for an unknown id and for a row without a server address, so the two get the
  // same refusal.
  bool held_on_server = false;
  {
    // Inside the session lock, for the read of the rows only (see the header).
    auto app_db = lock_state(scope.app_db.mutex);
    // Lock order is session first, app database second. Code that took them the other way round
    // while this runs could deadlock.
    if (!app_db) return Out(std::unexpected(std::move(app_db.error())));
    auto rows = list_workspaces(scope.app_db.conn, scope.secrets);
    if (!rows) return Out(std::unexpected(rows.error().display()));
    for (const auto& row : *rows)
      if (row.id == scope.workspace_id && row.server_url) held_on_server = true;
  }
  // The app database lock ended with the block above, so opening and migrating a file does not
  // hold up other users of that database.
  if (!held_on_server) return Out(std::unexpected(std::string(kLocalWorkspaceContent)));
  // The path follows from the id; the row's stored path is not trusted.
  auto path = workspace_db_path(scope.app, scope.workspace_id);
  if (!path) return Out(std::unexpected(std::move(path.error())));
  // The connection is local and closes when this function returns. The body's result must
  // therefore own its values and keep nothing that points into the connection.
  auto conn = open_workspace_file(*scope.app_db.listed, scope.workspace_id, *path);
  if (!conn) return Out(std::unexpected(std::move(conn.error())));
  return answer(body(*conn));
}

// Views the bytes without copying; the string must stay alive while the update is in use.
ContentUpdate as_update(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Exact, lower-case names only. An unknown name is refused and never falls back to a default, so a
// misspelt scope cannot purge more than was asked.
std::expected<PurgeScope, std::string> purge_scope_named(const std::string& text) {
  if (text == "clean") return PurgeScope::Clean;
  if (text == "dirty") return PurgeScope::Dirty;
  if (text == "all") return PurgeScope::Every;
  return std::unexpected("Portée de purge inconnue : « " + text + " ».");
}

// Fills the reply by position, so the order here must follow the order of the fields in
// NodeReferenceResolution. Two swapped fields of the same type would compile. The argument is
// taken by value so that its strings can be moved.
NodeReferenceResolution flatten(NodeResolution r) {
  return {std::move(r.key.node),       std::move(r.key.db_name),  std::move(r.key.slug),
          std::move(r.key.view_name),  std::move(r.key.group_by), std::move(r.object_id),
          std::move(r.object_type_id), std::move(r.template_id),  std::move(r.group_by_property_id)};
}

// A read keeps its marks with the workspace for that pass's apply.
template <class Batch>
void keep_marks(OpenWorkspace& open, std::string_view pass, Batch& batch) {
  // A second read of the same pass replaces the marks of the first, so an apply is checked against
  // the latest read. Only the marks are moved out; the caller still uses the rest of the batch.
  open.content_read_marks.insert_or_assign(std::string(pass), std::move(batch.read_marks));
}

// The rebuild after a commit, in a session run of its own.
TextResult<void> rebuild_after_content_pass(WorkspaceSession& ws, bool references) {
  // Enters the session again, so it must be called after the run that applied the pass has ended.
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // The search index comes first, and a failure there ends the run before the references are
    // touched.
    if (auto rebuilt = rebuild_search_index(open.conn, open.remote); !rebuilt) return rebuilt;
    if (references) return reindex_all_references(open.conn);
    return {};
  });
}

// The open workspace's kept documents, made at the first read that merges one.
MergedDocuments& merged_documents(OpenWorkspace& open) {
  // Kept with the open workspace, so later reads reuse the same documents. The reference is meant
  // for use inside the session run that obtained it.
  if (!open.merged_documents) open.merged_documents = std::make_shared<MergedDocuments>();
  return *open.merged_documents;
}

}  // namespace

// A missing header and one with an unreadable byte each have their own error. A header of blanks
// alone is not refused: it comes back as an empty string, and the caller has to deal with it.
std::expected<std::string, std::string> read_raw_header(const RawRequest& request, std::string_view name) {
  auto value = request.header(name);
  if (!value) return std::unexpected("En-tête « " + std::string(name) + " » manquant.");
  // The bytes are checked before trimming. A tab passes this test and, at either end, is then
  // trimmed away.
  for (unsigned char c : *value)
    if (!is_header_byte(c)) return std::unexpected("En-tête « " + std::string(name) + " » illisible.");
  return std::string(trim_blanks(*value));
}

// One leading byte tells the page which state it got: 0 for not loaded, 1 for empty, 2 for
// content, followed by the content itself. Three bytes of content thus make a reply of four. The
// page reads these numbers, so they cannot change on one side only.
RawBytes encode_content_reply(CachedContent content) {
  switch (content.kind) {
    case CachedContent::State::NotLoaded:
      // Built with an explicit length: the literal "\0" would be read as a C string and give an
      // empty reply.
      return {std::string(1, '\0')};
    case CachedContent::State::Empty:
      return {std::string(1, '\1')};
    case CachedContent::State::Content:
      break;
  }
  RawBytes reply;
  reply.bytes.reserve(content.state.size() + 1);
  reply.bytes.push_back('\2');
  reply.bytes.append(content.state.begin(), content.state.end());
  return reply;
}

// Unsent work sits in two places: rows waiting in the queue and cached content marked dirty. With
// 3 queued rows and 2 dirty ones the answer is 5. If either read fails, its error is returned and
// no partial count.
Result<std::int64_t> count_pending_changes(db::Connection& conn) {
  auto queued = count_queued_rows(conn);
  if (!queued) return queued;
  auto dirty =
      db::read_one_row(conn, "SELECT COUNT(*) FROM content_cache WHERE dirty = 1", {}, db::column_integer);
  if (!dirty) return dirty;
  return *queued + *dirty;
}

TextResult<std::int64_t> count_unsent_changes_in_workspace_db(const CacheScope& scope) {
  return with_cached_workspace(scope, [](db::Connection& conn) { return count_pending_changes(conn); });
}

TextResult<bool> cache_content_update_in_workspace_db(const CacheScope& scope, const std::string& target_id,
                                                      const std::string& update, bool local_unsynced) {
  // Set inside the body and read after it. The body can only fail with a core error, whose text
  // would be reworked on the way out; the flag lets the refusal keep its exact text.
  bool readers_edit = false;
  auto cached = with_cached_workspace(scope, [&](db::Connection& conn) -> Result<bool> {
    // Bytes that do not form a readable update are refused first, before the role is read or a row
    // is written.
    if (auto readable = check_content_update(as_update(update)); !readable)
      return std::unexpected(std::move(readable.error()));
    // The role matters only for an edit made here. An update without this flag skips the check, so
    // a viewer's copy can still receive content.
    if (local_unsynced) {
      // A reader's own edit would wait as unsent, be dropped by the server
      // and purged with the role: refused before it is taken.
      auto role = read_copy_role(conn);
      if (!role) return fail(role.error());
      // The role is optional: a copy with none recorded compares unequal to "viewer" and may edit.
      readers_edit = *role == std::optional<std::string>("viewer");
      // The false only ends the body without writing; it never reaches the page, because the flag
      // is tested below.
      if (readers_edit) return false;
    }
    return cache_content_update_row(conn, target_id, as_update(update), local_unsynced);
  });
  // Must come before cached is returned, as that result would read as a success holding false.
  if (readers_edit) return std::unexpected(std::string(kReadOnlyCopy));
  return cached;
}

TextResult<void> reindex_cached_objects_in_workspace_db(const CacheScope& scope,
                                                        const std::vector<std::string>& target_ids) {
  return with_cached_workspace(scope, [&](db::Connection& conn) -> Status {
    for (const auto& id : target_ids) {
      // An object that cannot be indexed is logged and skipped, so one bad id does not keep the
      // others out of the search. The command then still reports success; only the checks on the
      // workspace itself can make it fail.
      if (auto indexed = index_object_search_text(conn, id, true); !indexed) {
        // The ids come from the page: escaped in the line.
        platform::write_log_line("[cache de contenu] ",
                                 {"réindexation de ", platform::outside(id),
                                  " ignorée : ", platform::outside(indexed.error().display())});
      }
    }
    return {};
  });
}

TextResult<std::int64_t> purge_content_cache_in_workspace_db(const CacheScope& scope, PurgeScope purge) {
  return with_cached_workspace(scope,
                               [&](db::Connection& conn) { return purge_cached_content(conn, purge); });
}

TextResult<std::vector<ContentTargetReply>> list_content_targets_in_workspace_db(const CacheScope& scope) {
  return with_cached_workspace(scope, [](db::Connection& conn) -> Result<std::vector<ContentTargetReply>> {
    auto targets = list_content_cache_targets(conn);
    if (!targets) return std::unexpected(std::move(targets.error()));
    std::vector<ContentTargetReply> out;
    out.reserve(targets->size());
    // Taken by non-const reference so the ids can be moved into the reply. Each target is reported
    // with the kind Object.
    for (auto& t : *targets)
      out.push_back(
          {std::move(t.id), ContentTargetKind::Object, t.updated_at, t.synced_at, t.remote_stamp, t.dirty});
    return out;
  });
}

TextResult<RawBytes> read_cached_content_in_workspace_db(const CacheScope& scope,
                                                         const std::string& target_id) {
  return with_cached_workspace(scope, [&](db::Connection& conn) -> Result<RawBytes> {
    // The state is encoded inside the body, so what leaves it is a plain byte string that no
    // longer depends on the connection.
    auto state = cached_content_state(conn, target_id);
    if (!state) return std::unexpected(std::move(state.error()));
    return encode_content_reply(std::move(*state));
  });
}

TextResult<void> mark_content_synced_in_workspace_db(const CacheScope& scope, const std::string& target_id) {
  return with_cached_workspace(
      scope, [&](db::Connection& conn) { return mark_cached_content_synced(conn, target_id); });
}

// Takes no workspace id: it always asks the open workspace, unlike the cache functions, which can
// reach one that is closed.
TextResult<bool> has_content_in_session(WorkspaceSession& ws, const std::string& target_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) { return has_stored_content(open.conn, target_id); });
}

TextResult<void> insert_content_update_in_session(WorkspaceSession& ws, const std::string& target_id,
                                                  const std::vector<std::uint8_t>& update) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Checked before the object lookup, so unreadable bytes are refused with their own error even
    // when the id is unknown too.
    if (auto readable = check_content_update(update); !readable) return readable;
    // Content follows its object: for an unknown id it would make an untitled page.
    auto type = object_type_id_of(open.conn, target_id);
    // Two levels: the outer result fails when the read itself fails, while an empty value inside
    // means that no such object exists. The next line turns the latter into a refusal naming the
    // id.
    if (!type) return std::unexpected(std::move(type.error()));
    if (!*type) return std::unexpected(CoreError::rule(db::missing_row_refusal(db::Named::Object, target_id)));
    return app_append_content_update(open.conn, target_id, update);
  });
}

TextResult<RawBytes> read_preview_state_in_session(WorkspaceSession& ws, const std::string& target_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<RawBytes> {
    // The kept documents are passed along so that the preview can share them with the board reads,
    // which use the same set.
    auto state = preview_cached_content(open.conn, target_id, open.remote, &merged_documents(open));
    if (!state) return std::unexpected(std::move(state.error()));
    return encode_content_reply(std::move(*state));
  });
}

TextResult<std::vector<StoredBoardElement>> read_stored_board_elements_in_session(WorkspaceSession& ws,
                                                                                 const std::string& target_id,
                                                                                 const BoardArea& area) {
  return with_workspace(ws, [&](OpenWorkspace& open) {
    // Uses the documents kept with the workspace, so that repeated reads around a moving area can
    // reuse them.
    return stored_board_elements_near(open.conn, merged_documents(open), target_id, area);
  });
}

TextResult<ModelBatchReply> read_content_migration_batch_in_session(WorkspaceSession& ws) {
  return with_workspace(ws, [](OpenWorkspace& open) -> Result<ModelBatchReply> {
    auto batch = read_model_refacto_batch(open.conn);
    if (!batch) return std::unexpected(std::move(batch.error()));
    // Kept under the pass's name, which is also the key the apply looks up. Without this step the
    // apply would receive no marks.
    keep_marks(open, kModelRefactoPass.name, *batch);
    // The resolutions start empty in the third position and are filled just below, because each
    // one has to be flattened first.
    ModelBatchReply reply{batch->already_done, std::move(batch->items), {}, std::move(batch->notes)};
    reply.resolutions.reserve(batch->resolutions.size());
    for (auto& r : batch->resolutions) reply.resolutions.push_back(flatten(std::move(r)));
    return reply;
  });
}

TextResult<WikilinkBatchReply> read_wikilink_migration_batch_in_session(WorkspaceSession& ws) {
  return with_workspace(ws, [](OpenWorkspace& open) -> Result<WikilinkBatchReply> {
    auto batch = read_wikilink_migration_items(open.conn);
    if (!batch) return std::unexpected(std::move(batch.error()));
    // This pass has a key of its own, so reading it leaves the marks of the other passes alone.
    keep_marks(open, kWikilinkPass.name, *batch);
    return WikilinkBatchReply{batch->already_done, std::move(batch->items), std::move(batch->resolutions),
                              std::move(batch->notes)};
  });
}

TextResult<ToggleBatchReply> read_toggle_migration_batch_in_session(WorkspaceSession& ws) {
  return with_workspace(ws, [](OpenWorkspace& open) -> Result<ToggleBatchReply> {
    auto batch = read_toggle_migration_items(open.conn);
    if (!batch) return std::unexpected(std::move(batch.error()));
    keep_marks(open, kTogglePass.name, *batch);
    // Toggles refer to no other object, so this reply has no resolutions.
    return ToggleBatchReply{batch->already_done, std::move(batch->items), std::move(batch->notes)};
  });
}

// Applies one pass and records it. It does not rebuild the indexes, so a caller that stops here
// leaves them as they were.
TextResult<MigrationApplyReport> record_content_pass_in_session(WorkspaceSession& ws,
                                                                const ContentMigrationPass& pass,
                                                                const std::vector<ContentItemResult>& results,
                                                                const std::vector<MigrationNote>& notes) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<MigrationApplyReport> {
    // The iterator is used again after the apply to erase the entry, so nothing may be added to
    // this map in between. The entry goes only on success: after a failed apply the marks are
    // still there for another try.
    auto marks = open.content_read_marks.find(pass.name);
    // Null when this open workspace has no marks for the pass, for example when the apply comes
    // without an earlier read. The migration code is told so and does not get an empty set that
    // looks real.
    const ContentReadMarks* read_marks = marks == open.content_read_marks.end() ? nullptr : &marks->second;
    auto report = apply_content_migration_pass(open.conn, pass, results, notes, read_marks);
    // Committed: the marks have served; a later apply finds the pass recorded.
    if (report && marks != open.content_read_marks.end()) open.content_read_marks.erase(marks);
    return report;
  });
}

TextResult<MigrationApplyReport> apply_content_pass_command(WorkspaceSession& ws,
                                                            const ContentMigrationPass& pass,
                                                            const std::vector<ContentItemResult>& results,
                                                            const std::vector<MigrationNote>& notes) {
  // The first run: when it returns successfully the pass is committed and the session is free
  // again, which the rebuild needs in order to enter it.
  auto report = record_content_pass_in_session(ws, pass, results, notes);
  if (!report) return report;
  // The lock is free between the two runs; the toggle pass touches no link.
  if (auto rebuilt = rebuild_after_content_pass(ws, pass.name != kTogglePass.name); !rebuilt)
    return std::unexpected(std::move(rebuilt.error()));
  // Reached only when the rebuild worked too. An error from the rebuild does not undo the pass,
  // which was committed before it.
  return report;
}

// Each entry gives a name, a way of running, a function, then one descriptor per parameter.
// Descriptors are matched to the parameters by position, so the two lists must keep the same
// order. The command names and the quoted JSON keys are what the page sends.
std::vector<CommandEntry> content_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Db = std::shared_ptr<AppDb>;
  using Secrets = std::shared_ptr<SecretStore>;
  using Results = std::vector<ContentItemResult>;
  using Notes = std::vector<MigrationNote>;
  const arg::State<WorkspaceSession> state{"state"};
  const arg::State<AppDb> app_state{"appState"};
  const arg::State<SecretStore> secrets{"secrets"};
  // Captured by copy in the handlers below, since they are kept after this function returns. It
  // has no captures itself, so the copies hold nothing that could go stale.
  auto scope = [](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id) {
    return CacheScope{app, *db, *keys, *ws, id};
  };
  // Builds one handler per pass. The handler keeps a reference to the pass, so only an object that
  // lives as long as the commands may be given, such as the named pass constants used below.
  auto apply = [](const ContentMigrationPass& pass) {
    return [&pass](const Ws& ws, const Results& results, const Notes& notes) {
      return apply_content_pass_command(*ws, pass, results, notes);
    };
  };
  return {
      command(
          "has_content", Execution::Sync,
          [](const Ws& ws, const S& target) { return has_content_in_session(*ws, target); }, state,
          arg::Json<S>{"targetId"}),
      command(
          "insert_content_update", Execution::Sync,
          [](const Ws& ws, const S& target, const std::vector<std::uint8_t>& bytes) {
            // The bytes arrive here as a JSON array of numbers, unlike cache_content_update, which
            // takes them as a raw body.
            return insert_content_update_in_session(*ws, target, bytes);
          },
          state, arg::Json<S>{"targetId"}, arg::Json<std::vector<std::uint8_t>>{"updateBytes"}),
      command(
          "read_preview_state", Execution::Async,
          [](const Ws& ws, const S& target) { return read_preview_state_in_session(*ws, target); }, state,
          arg::Json<S>{"targetId"}),
      command(
          "read_stored_board_elements", Execution::Async,
          [](const Ws& ws, const S& target, const BoardArea& area) {
            return read_stored_board_elements_in_session(*ws, target, area);
          },
          state, arg::Json<S>{"targetId"}, arg::Json<BoardArea>{"area"}),
      command(
          "count_unsent_changes", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id) {
            return count_unsent_changes_in_workspace_db(scope(app, db, keys, ws, id));
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Json<S>{"workspaceId"}),
      command(
          "cache_content_update", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws,
                  const RawRequest& request) -> TextResult<bool> {
            // There is no body when the request did not bring raw bytes; this has to be tested
            // before it is dereferenced below.
            if (!request.body)
              return std::unexpected(std::string("Update Yjs manquant : un corps binaire brut est attendu."));
            auto workspace = read_raw_header(request, "x-workspace-id");
            if (!workspace) return std::unexpected(std::move(workspace.error()));
            auto target = read_raw_header(request, "x-target-id");
            if (!target) return std::unexpected(std::move(target.error()));
            // The header is required even for an update that is not local: leaving it out is an
            // error, not a false.
            auto unsynced = read_raw_header(request, "x-local-unsynced");
            if (!unsynced) return std::unexpected(std::move(unsynced.error()));
            // Exactly "1", once blanks are trimmed, marks a local edit. Anything else, such as
            // "0", "true" or an empty value, counts as not local and therefore skips the role
            // check.
            return cache_content_update_in_workspace_db(scope(app, db, keys, ws, *workspace), *target,
                                                        *request.body, *unsynced == "1");
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Raw{}),
      command(
          "reindex_cached_objects", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id,
                  const std::vector<S>& targets) {
            // An empty list of ids still goes through the checks on the workspace, so a local
            // workspace is refused even with nothing to index.
            return reindex_cached_objects_in_workspace_db(scope(app, db, keys, ws, id), targets);
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Json<S>{"workspaceId"},
          arg::Json<std::vector<S>>{"targetIds"}),
      command(
          "purge_content_cache", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id,
                  const S& scope_name) -> TextResult<std::int64_t> {
            // Checked before anything is locked or touched.
            auto purge = purge_scope_named(scope_name);
            if (!purge) return std::unexpected(std::move(purge.error()));
            // The page's key is "scope", but the parameter is scope_name because scope already
            // names the captured helper.
            return purge_content_cache_in_workspace_db(scope(app, db, keys, ws, id), *purge);
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Json<S>{"workspaceId"}, arg::Json<S>{"scope"}),
      command(
          "list_content_targets", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id) {
            return list_content_targets_in_workspace_db(scope(app, db, keys, ws, id));
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Json<S>{"workspaceId"}),
      command(
          "read_cached_content", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id, const S& target) {
            // The answer is raw bytes led by the state byte, not JSON, so content is not inflated
            // into a list of numbers.
            return read_cached_content_in_workspace_db(scope(app, db, keys, ws, id), target);
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Json<S>{"workspaceId"}, arg::Json<S>{"targetId"}),
      command(
          "mark_content_synced", Execution::Async,
          [scope](App& app, const Db& db, const Secrets& keys, const Ws& ws, const S& id, const S& target) {
            // The workspace id comes with the target, so the mark lands in the right file even if
            // another workspace was opened while the content was being sent.
            return mark_content_synced_in_workspace_db(scope(app, db, keys, ws, id), target);
          },
          arg::AppHandle{}, app_state, secrets, state, arg::Json<S>{"workspaceId"}, arg::Json<S>{"targetId"}),
      command(
          "read_content_migration_batch", Execution::Sync,
          [](const Ws& ws) { return read_content_migration_batch_in_session(*ws); }, state),
      command(
          "read_wikilink_migration_batch", Execution::Sync,
          [](const Ws& ws) { return read_wikilink_migration_batch_in_session(*ws); }, state),
      command(
          "read_toggle_migration_batch", Execution::Sync,
          [](const Ws& ws) { return read_toggle_migration_batch_in_session(*ws); }, state),
      command("apply_content_migration_batch", Execution::Sync, apply(kModelRefactoPass), state,
              arg::Json<Results>{"results"}, arg::Json<Notes>{"notes"}),
      command("apply_wikilink_migration_batch", Execution::Sync, apply(kWikilinkPass), state,
              arg::Json<Results>{"results"}, arg::Json<Notes>{"notes"}),
      command("apply_toggle_migration_batch", Execution::Sync, apply(kTogglePass), state,
              arg::Json<Results>{"results"}, arg::Json<Notes>{"notes"}),
  };
}

}  // namespace ombrel::app
