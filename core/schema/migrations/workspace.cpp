/*
 * Brings a workspace database up to date when it is opened: copies the file aside if its version
 * lies in a listed range, passes the scripts and the per-version hooks to the runner, then runs
 * the follow-ups still marked pending. The order matters: a copy has to be taken before a script
 * changes the file, and the follow-ups read tables that the scripts leave behind. The stages share
 * their state through the database itself, `schema_migrations` for the version and
 * `migration_notes` for the marks, so a run cut short is taken up again from there. An error in
 * one stage stops the run and is returned.
 */
#include "core/schema/migrations/workspace.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/base/saturating.hpp"
#include "core/db/columns.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/schema/migrations/legacy_tokens.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/schema/migrations/tasks_to_objects.hpp"
#include "core/schema/migrations/whiteboards_to_objects.hpp"
#include "json/record.hpp"

namespace ombrel::migrations {

namespace {

// A half-open range of versions: `from` is included, `before` is not.
struct BackupRange {
  std::int64_t from;
  std::int64_t before;
  std::string_view suffix;
};

// Ranges may overlap, and each one that matches makes its own copy. A file at version 30 gets
// ".pre-folders.db" alone, one at 45 gets both of the last two, one at 50 gets ".pre-tasks.db",
// and one at 51 or later gets none.
constexpr BackupRange kBackupRanges[] = {
    {1, 20, ".pre-model-refacto.db"},
    {20, 44, ".pre-folders.db"},
    {44, 50, ".pre-whiteboards.db"},
    {44, 51, ".pre-tasks.db"},
};

// This list drives both the hooks that set the marks and the loop that runs the follow-ups, in
// this order. The switches below send 45 to their default branch, so a version added here needs a
// case of its own in each.
constexpr std::int64_t kFollowUpVersions[] = {37, 41, kFoldersToPagesVersion, 45};

constexpr std::string_view kMarkPending =
    "INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at) "
    "VALUES (?1, 'pending_follow_up', NULL, 'suivi de migration à exécuter', CAST(strftime('%s','now') AS "
    "INTEGER))";
constexpr std::string_view kIsPending =
    "SELECT EXISTS(SELECT 1 FROM migration_notes WHERE migration_version = ?1 AND note_kind = "
    "'pending_follow_up')";
// The kind is part of the condition because version 44 also has 'folder_to_page' notes, which must
// outlive the mark.
constexpr std::string_view kClearPending =
    "DELETE FROM migration_notes WHERE migration_version = ?1 AND note_kind = 'pending_follow_up'";

void log_line(const std::string& line) { std::fprintf(stderr, "[ombrel] %s\n", line.c_str()); }

Status mark_pending(db::Connection& conn, std::int64_t version) {
  return db::run(conn, kMarkPending, {version});
}

// `updated_at` is in seconds; after_folders_to_pages converts it.
struct PageToIndex {
  std::string id;
  std::int64_t updated_at;
};
constexpr auto describe(std::type_identity<PageToIndex>) {
  return json::record("PageToIndex", json::field("id", &PageToIndex::id),
                      json::field("updated_at", &PageToIndex::updated_at));
}

// The page kept its folder's id, so the note's subject leads straight to the object. The inner
// join leaves out pages deleted since the migration.
Result<std::vector<PageToIndex>> pages_made_from_folders(db::Connection& conn) {
  return db::list_records<PageToIndex>(
      conn,
      "SELECT o.id, o.updated_at FROM migration_notes n JOIN objects o ON o.id = n.subject_id "
      "WHERE n.migration_version = ?1 AND n.note_kind = 'folder_to_page' ORDER BY o.id",
      {kFoldersToPagesVersion});
}

// Whether the follow-up of `version` has any work on this database, for a
// follow-up whose body is not provided.
Result<bool> follow_up_has_work(db::Connection& conn, std::int64_t version) {
  switch (version) {
    case 37:
      return db::read_one_row(
          conn,
          "SELECT EXISTS(SELECT 1 FROM objects o WHERE NOT EXISTS (SELECT 1 FROM object_events e "
          "WHERE e.object_id = o.id AND e.is_baseline = 1))",
          {}, db::column_boolean);
    // Whether a value conforms cannot be told here, so a single stored value counts as work.
    case 41:
      return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM property_values)", {}, db::column_boolean);
    case kFoldersToPagesVersion: {
      auto pages = pages_made_from_folders(conn);
      if (!pages) return fail(pages.error());
      return !pages->empty();
    }
    // Version 45 lands here. The query reads `objects` and not `whiteboards` because follow-ups
    // run after the whole sequence, version 50's conversion included.
    default:
      return db::read_one_row(conn,
                              "SELECT EXISTS(SELECT 1 FROM objects WHERE object_type_id = 'whiteboard')", {},
                              db::column_boolean);
  }
}

// Must be asked before run_follow_up, since calling an empty std::function throws. Version 44
// needs both of its functions.
bool provided(const FollowUps& f, std::int64_t version) {
  switch (version) {
    case 37:
      return static_cast<bool>(f.write_missing_baselines);
    case 41:
      return static_cast<bool>(f.conform_all_values);
    case kFoldersToPagesVersion:
      return f.ensure_object_baseline && f.index_object_search_text;
    default:
      return static_cast<bool>(f.index_all_whiteboards);
  }
}

Status run_follow_up(db::Connection& conn, std::int64_t version, const FollowUps& f) {
  switch (version) {
    case 37:
      return f.write_missing_baselines(conn);
    case 41:
      return f.conform_all_values(conn, "041");
    case kFoldersToPagesVersion:
      return after_folders_to_pages(conn, f);
    default:
      return after_whiteboard_search_migration(conn, f);
  }
}

Status run_pending_follow_ups(db::Connection& conn, const FollowUps& follow_ups) {
  auto has_notes = db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'migration_notes')",
      {}, db::column_boolean);
  if (!has_notes) return fail(has_notes.error());
  // Without the table there can be no mark.
  if (!*has_notes) return {};
  for (std::int64_t version : kFollowUpVersions) {
    auto pending = db::read_one_row(conn, kIsPending, {version}, db::column_boolean);
    if (!pending) return fail(pending.error());
    if (!*pending) continue;
    if (provided(follow_ups, version)) {
      if (auto r = run_follow_up(conn, version, follow_ups); !r) return fail(r.error());
    } else {
      // A follow-up that is not provided but has nothing to do falls through, and its mark is
      // cleared as if it had run.
      auto work = follow_up_has_work(conn, version);
      if (!work) return fail(work.error());
      if (*work) {
        log_line(
            "suivi de la migration " + std::to_string(version) +
            " reporté : cette version ne sait pas encore le faire, il sera repris à une prochaine ouverture");
        continue;
      }
    }
    // Cleared after the work: a stop between the two leaves the mark, so a follow-up must bear
    // being run twice.
    if (auto r = db::execute(conn, kClearPending, {version}); !r) return fail(r.error());
  }
  return {};
}

}  // namespace

// With the suffix ".pre-tasks.db", "a.db" gives "a.pre-tasks.db" and "a.data" gives
// "a.data.pre-tasks.db".
std::string backup_path_for(std::string_view db_path, std::string_view suffix) {
  std::string base(db_path);
  if (base.ends_with(".db")) base.resize(base.size() - 3);
  base += suffix;
  return base;
}

CoreError backup_failed_error(std::int64_t before, std::string_view db_path, std::string_view copy_path,
                              std::string_view sqlite_error) {
  return CoreError::migration(
      before, "sauvegarde de " + std::string(db_path) + " vers " + std::string(copy_path) + " impossible (" +
                  std::string(sqlite_error) +
                  ") \u2014 migration interrompue pour ne pas réécrire les données sans filet");
}

Status backup_before_migrations(db::Connection& conn, std::int64_t from, std::int64_t before,
                                std::string_view suffix) {
  auto name = conn.file_name();
  // A database without a file, or whose path is not valid UTF-8, is migrated without a copy, and
  // this is not an error.
  if (!name || *name == ":memory:" || !db::is_valid_utf8(*name)) return {};
  auto present = db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations')",
      {}, db::column_boolean);
  if (!present) return fail(present.error());
  if (!*present) return {};
  auto current = db::read_one_row(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {},
                                  db::column_integer);
  if (!current) return fail(current.error());
  // Version 0 means that no migration was applied yet, so there is no earlier layout to keep.
  if (*current == 0 || *current < from || *current >= before) return {};

  const std::string copy = backup_path_for(*name, suffix);
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link under this name counts as an
  // existing copy. The test is made again under the lock.
  if (std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) return {};
  // Written under a temporary name first: only a complete copy ever bears
  // the final name. The application and its server may copy at the same
  // moment: the partial file is held under an exclusive lock while it is
  // written, and whoever gets it next finds the copy made. A leftover of an
  // interrupted copy (unlocked) is emptied and written again.
  const std::string partial = copy + ".partial";
  const auto io_failure = [&] {
    return fail(
        backup_failed_error(before, *name, copy, os_error_text(errno)));
  };
  for (;;) {
    // No O_TRUNC here: another process may be writing this file until the lock is ours. O_NOFOLLOW
    // refuses a symbolic link under the name.
    const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return io_failure();
    // Closing the descriptor releases the lock on every way out of the loop body, `continue`
    // included.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    if (::flock(fd, LOCK_EX) != 0) return io_failure();
    // The name may have moved on while this connection waited (renamed into
    // the copy, or removed): only the file it still names is ours to write.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) return io_failure();
    const bool current =
        ::stat(partial.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
    if (std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) {
      // If the name now points to another file, that file belongs to whoever created it and is
      // left alone.
      if (current) std::filesystem::remove(partial, ec);
      return {};
    }
    if (!current) continue;
    // VACUUM INTO accepts an existing target only if it is empty.
    if (::ftruncate(fd, 0) != 0) return io_failure();
    auto copied = db::execute(conn, "VACUUM INTO ?1", {partial});
    if (!copied) {
      std::filesystem::remove(partial, ec);
      const auto* e = copied.error().get<CoreError::Sqlite>();
      return fail(backup_failed_error(before, *name, copy, e ? e->error.text() : copied.error().display()));
    }
    // The copy is whole whatever state the file was left in: it does not
    // carry the mark a crash left on the file, so it can be imported.
    if (auto unmarked = db::close_marked_file(partial); !unmarked) {
      std::filesystem::remove(partial, ec);
      return fail(backup_failed_error(before, *name, copy, unmarked.error().display()));
    }
    // Renamed with the lock still held, so a process waiting for it finds the final copy on its
    // next check.
    std::filesystem::rename(partial, copy, ec);
    if (ec) {
      // The reason is read first because the remove below overwrites `ec`.
      const std::string why = os_error_text(ec);
      std::filesystem::remove(partial, ec);
      return fail(backup_failed_error(before, *name, copy, why));
    }
    return {};
  }
}

// Stops at the first failure. The mark then stays, and the next opening goes through all the pages
// again, including those already done.
Status after_folders_to_pages(db::Connection& conn, const FollowUps& follow_ups) {
  auto pages = pages_made_from_folders(conn);
  if (!pages) return fail(pages.error());
  for (const auto& page : *pages) {
    if (auto r = follow_ups.ensure_object_baseline(conn, page.id, seconds_to_ms(page.updated_at)); !r)
      return fail(r.error());
    if (auto r = follow_ups.index_object_search_text(conn, page.id); !r) return fail(r.error());
  }
  return {};
}

Status after_whiteboard_search_migration(db::Connection& conn, const FollowUps& follow_ups) {
  auto count = follow_ups.index_all_whiteboards(conn);
  if (!count) return fail(count.error());
  // With no whiteboard indexed, the revision and the pull position stay as they are.
  if (*count == 0) return {};
  // Puts the pull position back to 0, the value it has in a new database.
  if (auto r = db::execute(conn, "UPDATE metadata_revision SET last_pulled_revision = ?1 WHERE id = 1", {0});
      !r) {
    return fail(r.error());
  }
  auto bumped = bump_metadata_revision(conn);
  if (!bumped) return fail(bumped.error());
  return {};
}

Status run_workspace_migrations(db::Connection& conn, const FollowUps& follow_ups) {
  for (const auto& range : kBackupRanges) {
    if (auto r = backup_before_migrations(conn, range.from, range.before, range.suffix); !r) return r;
  }
  // The hooks hold `follow_ups` by reference, which is enough because they are used before this
  // function returns.
  std::vector<MigrationHook> hooks = {
      {50, [&follow_ups](db::Connection& c) { return migrate_whiteboards_to_objects(c, follow_ups); }},
      {51, [&follow_ups](db::Connection& c) { return migrate_tasks_to_objects(c, follow_ups); }},
      {54, migrate_legacy_tokens},
  };
  for (std::int64_t version : kFollowUpVersions) {
    // `version` is captured by value, since the loop variable is gone by the time the hook runs.
    hooks.push_back({version, [version](db::Connection& c) { return mark_pending(c, version); }});
  }
  auto applied = apply_migrations(conn, workspace_scripts(), hooks);
  if (!applied) return fail(applied.error());
  return run_pending_follow_ups(conn, follow_ups);
}

}  // namespace ombrel::migrations
