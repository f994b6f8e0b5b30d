// The migration sequence of a workspace database: safety copies of the file
// before the risky ranges, the 59 scripts with the steps of versions 50, 51
// and 54, then the follow-ups of versions 37, 41, 44 and 45.
//
// Safety copies are written by `VACUUM INTO` under a temporary name beside
// the final one and renamed once complete, so a copy interrupted half-way is
// never taken for a finished one. A copy is made once and never overwritten.
//
// Follow-ups need work that SQL alone cannot do (baselines, conformed
// values, search texts). Each applied version that has one leaves a pending
// mark (a `migration_notes` row of kind 'pending_follow_up', written in the
// version's own transaction) that is removed only when the follow-up has
// succeeded: a follow-up lost to a crash or a failure runs at the next
// opening instead of never. The follow-up bodies come from the modules that
// own them (`FollowUps`); one that is not provided is run only when it has
// nothing to do, otherwise it stays pending.
//
// Thread safety: runs on its caller's thread and connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/schema/migrations/migration_checks.hpp"

namespace ombrel::migrations {

inline constexpr std::int64_t kFoldersToPagesVersion = 44;

struct FollowUps {
  // 37: baselines of every object that has none.
  std::function<Status(db::Connection&)> write_missing_baselines;
  // 41: conform stored values to their definitions (migration label given).
  std::function<Status(db::Connection&, std::string_view label)> conform_all_values;
  // 44: the baseline of one page made from a folder (time in milliseconds)...
  std::function<Status(db::Connection&, std::string_view object_id, std::int64_t at_ms)>
      ensure_object_baseline;
  // ...and its search entry, indexed from its stored content.
  std::function<Status(db::Connection&, std::string_view object_id)> index_object_search_text;
  // 45: reindex every whiteboard; returns how many it went through.
  std::function<Result<std::int64_t>(db::Connection&)> index_all_whiteboards;
  // 50: the picture of a content log, and the copy of the legacy whiteboard
  // content; without both a workspace holding whiteboards is refused
  // unchanged (nothing here can verify their content).
  std::function<ContentStateSummary(const std::vector<ContentRow>&)> summarize_content;
  std::function<Result<std::int64_t>(db::Connection&)> copy_whiteboard_content_updates;
  // 51: a task's merged description, and its search entry (title, with the
  // description when there is one); without both (and the summary) a
  // workspace holding tasks is refused unchanged.
  std::function<Result<std::optional<db::Bytes>>(db::Connection&, std::string_view object_id)> load_content_doc;
  std::function<Status(db::Connection&, std::string_view object_id, std::string_view name,
                       const std::optional<db::Bytes>& content)>
      write_object_search_entry;
};

// The whole sequence, as `migrate_workspace_db` runs it at every opening.
Status run_workspace_migrations(db::Connection& conn, const FollowUps& follow_ups = {});

// Makes the copy `<path without .db><suffix>` when the current version lies
// in [from, before).
Status backup_before_migrations(db::Connection& conn, std::int64_t from, std::int64_t before,
                                std::string_view suffix);

CoreError backup_failed_error(std::int64_t before, std::string_view db_path, std::string_view copy_path,
                              std::string_view sqlite_error);

// The copy's path for a database path: ".db" replaced by the suffix, or the
// suffix appended when the path does not end with exactly ".db".
std::string backup_path_for(std::string_view db_path, std::string_view suffix);

Status after_folders_to_pages(db::Connection& conn, const FollowUps& follow_ups);
Status after_whiteboard_search_migration(db::Connection& conn, const FollowUps& follow_ups);

}  // namespace ombrel::migrations
