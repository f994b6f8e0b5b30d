#include "core/schema/metadata_revision.hpp"

#include "core/base/uuid.hpp"
#include "core/db/columns.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

namespace {

Result<std::int64_t> read_counter(db::Connection& conn, std::string_view sql, std::int64_t when_missing) {
  auto value = db::absent_when_no_row(db::read_one_row(conn, sql, {}, db::column_integer));
  if (!value) return fail(value.error());
  return value->value_or(when_missing);
}

}  // namespace

Result<std::int64_t> bump_metadata_revision(db::Connection& conn) {
  auto bumped = bump_revision_counter(conn);
  if (!bumped) return bumped;
  if (auto noted = note_revision_lineage(conn); !noted) return fail(noted.error());
  return bumped;
}

Result<std::int64_t> bump_revision_counter(db::Connection& conn) {
  // A missing row counts as the fresh one (revision 1) and comes back
  // bumped: failing here would refuse the workspace at every opening (a
  // migration bumps), and a revision left at 1 would tell every guest that
  // nothing changed. The other columns come back at their fresh values, as
  // their reads already take them.
  if (auto r = db::execute(conn,
                           "INSERT INTO metadata_revision (id, revision) VALUES (1, 2) "
                           "ON CONFLICT(id) DO UPDATE SET revision = revision + 1");
      !r) {
    return fail(r.error());
  }
  return read_metadata_revision(conn);
}

const std::string& this_run_lineage() {
  static const std::string lineage = new_uuid_v4();
  return lineage;
}

Status note_revision_lineage(db::Connection& conn, const std::string& lineage) {
  return db::run(conn,
                 "INSERT OR REPLACE INTO revision_lineages (first_revision, lineage) "
                 "SELECT revision, ?1 FROM metadata_revision WHERE id = 1 AND "
                 "(SELECT lineage FROM revision_lineages ORDER BY first_revision DESC LIMIT 1) IS NOT ?1",
                 {lineage});
}

Result<std::optional<std::string>> lineage_of_revision(db::Connection& conn, std::int64_t revision) {
  auto found = db::absent_when_no_row(db::read_one_row(
      conn, "SELECT lineage FROM revision_lineages WHERE first_revision <= ?1 ORDER BY first_revision DESC LIMIT 1",
      {revision}, db::column_text));
  if (!found) return fail(found.error());
  return *found;
}

Result<std::vector<LineageStretch>> list_revision_lineages(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT first_revision, lineage FROM revision_lineages ORDER BY first_revision", db::Params{},
                           [](const db::Row& row) -> Result<LineageStretch> {
                             auto first = row.integer(0);
                             auto lineage = row.text(1);
                             if (!first || !lineage) return fail(!first ? first.error() : lineage.error());
                             return LineageStretch{*first, std::move(*lineage)};
                           });
}

namespace {

// The lineage and revision two columns hold; none while either is empty.
Result<std::optional<PulledLineage>> read_lineage_pair(db::Connection& conn, const std::string& lineage_column,
                                                       const std::string& revision_column) {
  auto row = db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT " + lineage_column + ", " + revision_column + " FROM metadata_revision WHERE id = 1 AND " +
          lineage_column + " IS NOT NULL AND " + revision_column + " IS NOT NULL",
      {},
      [](const db::Row& r) -> Result<PulledLineage> {
        auto lineage = r.text(0);
        if (!lineage) return fail(lineage.error());
        auto revision = r.integer(1);
        if (!revision) return fail(revision.error());
        return PulledLineage{std::move(*lineage), *revision};
      }));
  if (!row) return fail(row.error());
  return *row;
}

}  // namespace

Result<std::optional<PulledLineage>> read_last_pulled_lineage(db::Connection& conn) {
  return read_lineage_pair(conn, "last_pulled_lineage", "last_pulled_lineage_revision");
}

Result<std::optional<PulledLineage>> read_pushed_lineage(db::Connection& conn) {
  return read_lineage_pair(conn, "pushed_lineage", "pushed_lineage_revision");
}

Result<std::optional<PulledLineage>> read_latest_pushed_lineage(db::Connection& conn) {
  return read_lineage_pair(conn, "latest_pushed_lineage", "latest_pushed_lineage_revision");
}

Result<std::vector<PulledLineage>> list_server_runs_reached(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT lineage, revision FROM server_runs_reached ORDER BY revision, lineage",
                           db::Params{}, [](const db::Row& row) -> Result<PulledLineage> {
                             auto lineage = row.text(0);
                             if (!lineage) return fail(lineage.error());
                             auto revision = row.integer(1);
                             if (!revision) return fail(revision.error());
                             return PulledLineage{std::move(*lineage), *revision};
                           });
}

Status forget_pushed_lineage_up_to(db::Connection& conn, std::int64_t revision) {
  if (auto s = db::run(conn, "DELETE FROM server_runs_reached WHERE revision <= ?1", {revision}); !s) return s;
  if (auto s = db::run(conn,
                       "UPDATE metadata_revision SET pushed_lineage = NULL, pushed_lineage_revision = NULL "
                       "WHERE id = 1 AND pushed_lineage_revision <= ?1",
                       {revision});
      !s)
    return s;
  return db::run(conn,
                 "UPDATE metadata_revision SET latest_pushed_lineage = NULL, latest_pushed_lineage_revision = NULL "
                 "WHERE id = 1 AND latest_pushed_lineage_revision <= ?1",
                 {revision});
}

Status write_last_pulled_lineage(db::Connection& conn, const std::optional<PulledLineage>& pulled) {
  return db::run(conn,
                 "UPDATE metadata_revision SET last_pulled_lineage = ?1, last_pulled_lineage_revision = ?2 "
                 "WHERE id = 1",
                 {pulled ? std::optional<std::string>(pulled->lineage) : std::nullopt,
                  pulled ? std::optional<std::int64_t>(pulled->revision) : std::nullopt});
}

// A revision reached under yet another run leaves the one kept beside as
// it is: that run's revision may be the one a server put back lost, which
// the new run's, the put-back server's own, would no longer show. The new
// run's goes to the latest place, whose own run's the server may have lost
// as well, past the one kept beside.
Status note_server_revision_reached(db::Connection& conn, const PulledLineage& reached) {
  if (auto s = db::run(conn,
                       "INSERT INTO server_runs_reached (lineage, revision) VALUES (?1, ?2) "
                       "ON CONFLICT(lineage) DO UPDATE SET revision = MAX(revision, excluded.revision)",
                       {reached.lineage, reached.revision});
      !s)
    return s;
  // Every pull names the list: past a bound it would outgrow what a
  // request may carry, and a copy whose pulls are refused for it could
  // never pull again. The highest revisions are the ones that can show a
  // server put back.
  if (auto s = db::run(conn,
                       "DELETE FROM server_runs_reached WHERE lineage NOT IN (SELECT lineage FROM server_runs_reached "
                       "ORDER BY revision DESC, lineage DESC LIMIT ?1)",
                       {kServerRunsReachedKept});
      !s)
    return s;
  // A revision reached under yet another run that is not past the latest
  // one shows the server went back since that push: the latest one moves
  // to the pulled place, which no push under another run replaces, or
  // the pushes of later runs would replace it before a pull finds the
  // server put back by it.
  if (auto s = db::run(conn,
                       "UPDATE metadata_revision SET last_pulled_lineage = latest_pushed_lineage, "
                       "last_pulled_lineage_revision = latest_pushed_lineage_revision "
                       "WHERE id = 1 AND latest_pushed_lineage IS NOT NULL AND latest_pushed_lineage IS NOT ?1 "
                       "AND last_pulled_lineage IS NOT ?1 AND latest_pushed_lineage_revision >= ?2",
                       {reached.lineage, reached.revision});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "UPDATE metadata_revision SET latest_pushed_lineage = ?1, latest_pushed_lineage_revision = ?2 "
                       "WHERE id = 1 AND last_pulled_lineage IS NOT ?1 AND last_pulled_lineage_revision IS NOT NULL "
                       "AND pushed_lineage_revision IS NOT NULL AND pushed_lineage IS NOT ?1 "
                       "AND (latest_pushed_lineage_revision IS NULL OR latest_pushed_lineage IS NOT ?1 OR "
                       "latest_pushed_lineage_revision < ?2)",
                       {reached.lineage, reached.revision});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "UPDATE metadata_revision SET pushed_lineage = ?1, pushed_lineage_revision = ?2 "
                       "WHERE id = 1 AND last_pulled_lineage IS NOT ?1 AND last_pulled_lineage_revision IS NOT NULL "
                       "AND (pushed_lineage_revision IS NULL OR "
                       "(pushed_lineage IS ?1 AND pushed_lineage_revision < ?2))",
                       {reached.lineage, reached.revision});
      !s)
    return s;
  return db::run(conn,
                 "UPDATE metadata_revision SET last_pulled_lineage = ?1, last_pulled_lineage_revision = ?2 "
                 "WHERE id = 1 AND (last_pulled_lineage IS NULL OR last_pulled_lineage_revision IS NULL OR "
                 "(last_pulled_lineage = ?1 AND last_pulled_lineage_revision < ?2))",
                 {reached.lineage, reached.revision});
}

Result<std::int64_t> read_metadata_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT revision FROM metadata_revision WHERE id = 1", 1);
}

Result<std::int64_t> read_peer_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT peer_revision FROM metadata_revision WHERE id = 1", 0);
}

Result<std::int64_t> read_last_pulled_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT last_pulled_revision FROM metadata_revision WHERE id = 1", 0);
}

Result<std::int64_t> read_last_pushed_event_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT last_pushed_event_revision FROM metadata_revision WHERE id = 1", 0);
}

Result<std::int64_t> read_last_pulled_thinning_id(db::Connection& conn) {
  return read_counter(conn, "SELECT last_pulled_thinning_id FROM metadata_revision WHERE id = 1", 0);
}

Result<EventCursor> read_last_pulled_event_cursor(db::Connection& conn) {
  auto cursor = db::find_record<EventCursor>(
      conn, "SELECT last_pulled_event_revision, last_pulled_event_id FROM metadata_revision WHERE id = 1",
      {});
  if (!cursor) return fail(cursor.error());
  return cursor->value_or(EventCursor{});
}

Result<std::int64_t> read_content_marks(db::Connection& conn) {
  return read_counter(conn, "SELECT content_marks FROM metadata_revision WHERE id = 1", 0);
}

Result<std::optional<std::string>> read_last_server_run(db::Connection& conn) {
  auto run = db::absent_when_no_row(db::read_one_row(conn, "SELECT last_server_run FROM metadata_revision WHERE id = 1",
                                                     {}, db::column_optional_text));
  if (!run) return fail(run.error());
  return run->value_or(std::nullopt);
}

Status write_last_server_run(db::Connection& conn, std::string_view run) {
  return db::run(conn, "UPDATE metadata_revision SET last_server_run = ?1 WHERE id = 1", {run});
}

Result<std::optional<std::string>> read_copy_role(db::Connection& conn) {
  auto role = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT my_role FROM metadata_revision WHERE id = 1", {}, db::column_optional_text));
  if (!role) return fail(role.error());
  return role->value_or(std::nullopt);
}

Status write_copy_role(db::Connection& conn, const std::optional<std::string>& role) {
  return db::run(conn, "UPDATE metadata_revision SET my_role = ?1 WHERE id = 1", {role});
}

}  // namespace ombrel
