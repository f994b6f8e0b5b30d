/*
 * Reads thinning instructions in pages and the local progress through them. A caller can turn a
 * revision into an instruction id with the cursor read, then list what follows that id.
 * Instructions store their object ids as JSON text, which is parsed while the row is read.
 */
#include "core/query/history_thinning.hpp"

#include "core/db/columns.hpp"
#include "json/record.hpp"

namespace ombrel {

template <>
Result<HistoryThinning> db::from_row<HistoryThinning>(const db::Row& row) {
  HistoryThinning h;
  std::string ids;
  db::Columns c(row);
  // The JSON column is read and checked first, since parsing needs valid text; id and day follow
  // once the list is known to be good.
  c.read(2, ids);
  if (!c.ok()) return fail(c.error());
  auto list = json::from_text<std::vector<std::string>>(ids);
  if (!list) {
    // Malformed JSON is reported as a conversion error of column 2, so one bad row gives an error
    // and not an empty list.
    return fail(CoreError::sqlite(
        DbError::layer("Conversion error from type Text at index: 2, " + list.error().display())));
  }
  h.object_ids = std::move(*list);
  c.read(0, h.id).read(1, h.day);
  return c.done(std::move(h));
}

Result<ThinningProgress> read_thinning_progress(db::Connection& conn) {
  auto progress = db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT history_thinned_through_day, history_thinned_revision FROM metadata_revision WHERE id = 1", {},
      [](const db::Row& row) -> Result<ThinningProgress> {
        auto day = row.optional_integer(0);
        if (!day) return fail(day.error());
        auto revision = row.integer(1);
        if (!revision) return fail(revision.error());
        return ThinningProgress{*day, *revision};
      }));
  // Only a missing row falls back to the defaults; a failed read is passed on.
  if (!progress) return fail(progress.error());
  return progress->value_or(ThinningProgress{});
}

Result<std::int64_t> history_thinnings_cursor_at(db::Connection& conn, std::int64_t revision) {
  // MAX over no rows is NULL; COALESCE makes it 0, the cursor from which listing starts at the
  // first instruction.
  return db::read_one_row(conn, "SELECT COALESCE(MAX(id), 0) FROM history_thinnings WHERE revision <= ?1",
                          {revision}, db::column_integer);
}

Result<std::vector<HistoryThinning>> list_history_thinnings_after(db::Connection& conn,
                                                                  std::int64_t cursor_id,
                                                                  std::int64_t current,
                                                                  std::int64_t page_size) {
  // A LIMIT of 0 would return nothing, and a caller paging by the last id could not advance.
  return db::read_all_rows(conn,
                           "SELECT id, day, object_ids FROM history_thinnings WHERE id > ?1 AND revision <= "
                           "?2 ORDER BY id LIMIT ?3",
                           {cursor_id, current, page_size == 0 ? std::int64_t{1} : page_size},
                           db::row_reader<HistoryThinning>);
}

}  // namespace ombrel
