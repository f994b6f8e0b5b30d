/*
 * Writes workstreams and carries their archiving over to the tasks and test cases inside them.
 * Archiving gives the workstream and its active contents one shared stamp, and restoring brings
 * back just the contents bearing that stamp, so items archived on their own stay archived. A typed
 * name may carry a category before a bar, which validate_workstream_name splits off for creation
 * and update. Functions that issue several statements hold them in a transaction scope, and those
 * that delete or rearrange rows return the affected ids.
 */
#include "core/pm/workstreams.hpp"

#include <algorithm>

#include "core/base/saturating.hpp"
#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/pm/clock.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kBlankName = "le nom du chantier ne peut pas être vide";
constexpr std::string_view kNotFound = kWorkstreamNotFoundText;
constexpr std::string_view kNotEmpty =
    "Ce chantier contient encore des éléments. Videz-le (archive ou suppression des tâches et cas de test) "
    "avant de le supprimer.";

// created_at (?5) and created_by (?6) are missing from the update half, so an existing row keeps
// its origin whatever the supplied row says. The bind order in upsert_workstream_row must follow
// this column list.
constexpr std::string_view kUpsert =
    "INSERT INTO pm_workstreams (id, name, description, archived_at, created_at, created_by, position, "
    "category) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET name = ?2, "
    "description = ?3, archived_at = ?4, position = ?7, category = ?8";

// A category given by a caller: trimmed, blank meaning none.
std::optional<std::string> requested_category(const std::optional<std::string>& category) {
  if (!category) return std::nullopt;
  auto trimmed = trim_unicode_space(*category);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Treats an absent category and an empty text as the same thing. Stored "" against none requested
// is equal and causes no write; stored "Web" against none differs.
bool same_category(const std::optional<std::string>& stored, const std::optional<std::string>& requested) {
  const bool stored_empty = !stored || stored->empty();
  const bool requested_empty = !requested || requested->empty();
  if (stored_empty || requested_empty) return stored_empty == requested_empty;
  return *stored == *requested;
}

// Applies the three outcomes of a typed name to an existing row. Keep must not touch the column,
// otherwise a plain rename would lose the category, while Clear stores NULL rather than an empty
// text.
Status apply_category(db::Connection& conn, std::string_view workstream_id, const WorkstreamName& name) {
  switch (name.category) {
    case WorkstreamName::Category::Keep:
      return {};
    case WorkstreamName::Category::Clear:
      return db::run(conn, "UPDATE pm_workstreams SET category = NULL WHERE id = ?1", {workstream_id});
    case WorkstreamName::Category::Set:
      return db::run(conn, "UPDATE pm_workstreams SET category = ?1 WHERE id = ?2",
                     {name.category_text, workstream_id});
  }
  return {};
}

}  // namespace

// Splits at the first bar only. "Web | Site" gives category "Web" and name "Site", "| Site" clears
// the category, and "A|B|C" gives category "A" and name "B|C". Without a bar the category fields
// keep their defaults. "Web |" is refused, because the name after the bar is blank.
Result<WorkstreamName> validate_workstream_name(std::string_view typed) {
  WorkstreamName out;
  const auto bar = typed.find('|');
  if (bar == std::string_view::npos) {
    out.name = std::string(trim_unicode_space(typed));
  } else {
    out.name = std::string(trim_unicode_space(typed.substr(bar + 1)));
    auto category = trim_unicode_space(typed.substr(0, bar));
    if (category.empty()) {
      out.category = WorkstreamName::Category::Clear;
    } else {
      out.category = WorkstreamName::Category::Set;
      out.category_text = std::string(category);
    }
  }
  if (out.name.empty()) return fail(CoreError::rule(std::string(kBlankName)));
  return out;
}

Result<PmWorkstream> create_workstream(db::Connection& conn, std::string_view typed_name,
                                       const std::optional<std::string>& created_by) {
  auto name = validate_workstream_name(typed_name);
  if (!name) return fail(name.error());
  auto position = next_workstream_position(conn);
  if (!position) return fail(position.error());
  PmWorkstream w;
  w.id = new_uuid_v4();
  w.name = std::move(name->name);
  w.created_at = unix_now_seconds();
  w.created_by = created_by;
  w.position = *position;
  // Clear needs no handling on creation, since a new row has no earlier category to remove.
  if (name->category == WorkstreamName::Category::Set) w.category = std::move(name->category_text);
  if (auto written = upsert_workstream_row(conn, w); !written) return fail(written.error());
  return w;
}

Result<PmWorkstream> update_workstream(db::Connection& conn, std::string_view workstream_id,
                                       const std::optional<std::string>& typed_name,
                                       const std::optional<std::string>& description) {
  std::optional<WorkstreamName> name;
  // The name is validated before the transaction starts, so a refused name leaves the description
  // unwritten too. An absent argument means that the field stays as it is, whereas an empty
  // description is written.
  if (typed_name) {
    auto read = validate_workstream_name(*typed_name);
    if (!read) return fail(read.error());
    name = std::move(*read);
  }
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (name) {
    if (auto renamed =
            db::run(conn, "UPDATE pm_workstreams SET name = ?1 WHERE id = ?2", {name->name, workstream_id});
        !renamed) {
      return fail(renamed.error());
    }
    if (auto categorized = apply_category(conn, workstream_id, *name); !categorized) {
      return fail(categorized.error());
    }
  }
  if (description) {
    if (auto described = db::run(conn, "UPDATE pm_workstreams SET description = ?1 WHERE id = ?2",
                                 {*description, workstream_id});
        !described) {
      return fail(described.error());
    }
  }
  // The updates above succeed even when the id matches nothing, so this read detects a missing
  // workstream. It runs before the commit and on the same connection, so it returns the row with
  // the new values and the untouched ones together.
  auto stored = get_workstream(conn, workstream_id);
  if (!stored) return fail(stored.error());
  if (!*stored) return fail(CoreError::rule(std::string(kNotFound)));
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return std::move(**stored);
}

// Yields a stamp later than the latest one given, even if the clock has not advanced or has gone
// back. With latest 100, now 200 gives 200, but now 100 or 90 gives 101. Reusing 100 would make
// restore_workstream take items archived earlier for part of this cascade.
std::int64_t cascade_archive_stamp(std::optional<std::int64_t> latest, std::int64_t now) {
  if (!latest) return now;
  return std::max(now, saturating_add(*latest, 1));
}

Result<std::int64_t> archive_workstream(db::Connection& conn, std::string_view workstream_id) {
  return archive_workstream_at(conn, workstream_id, unix_now_seconds());
}

// Takes the time as an argument, so the caller chooses the clock value; the stamp actually used
// may be later than now, and it is the one returned.
Result<std::int64_t> archive_workstream_at(db::Connection& conn, std::string_view workstream_id,
                                           std::int64_t now) {
  auto latest = latest_archive_stamp(conn, workstream_id);
  if (!latest) return fail(latest.error());
  return archive_workstream_cascade(conn, workstream_id, cascade_archive_stamp(*latest, now));
}

Result<std::int64_t> archive_workstream_cascade(db::Connection& conn, std::string_view workstream_id,
                                                std::int64_t stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Uses db::execute rather than db::run because the number of changed rows decides whether the
  // cascade happens.
  auto archived = db::execute(conn, "UPDATE pm_workstreams SET archived_at = ?1 WHERE id = ?2 AND archived_at IS NULL",
                              {stamp, workstream_id});
  if (!archived) return fail(archived.error());
  // Zero rows means that the workstream is unknown or already archived. Its contents are then left
  // alone: stamping them now would give them a value different from the workstream's, and
  // restoring it would not bring them back. The stamp passed in is returned either way.
  if (*archived > 0) {
    // The IS NULL conditions spare tasks and test cases archived earlier, whose own stamps keep
    // them out of a later restore.
    for (std::string_view sql :
         {"UPDATE task_details SET archived_at = ?1 WHERE workstream_id = ?2 AND archived_at IS NULL",
          "UPDATE pm_test_cases SET archived_at = ?1 WHERE workstream_id = ?2 AND archived_at IS NULL"}) {
      if (auto cascaded = db::run(conn, sql, {stamp, workstream_id}); !cascaded) return fail(cascaded.error());
    }
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return stamp;
}

Status restore_workstream(db::Connection& conn, std::string_view workstream_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Read before the next UPDATE clears it, as the stamp is the only thing that tells which
  // contents were archived together with the workstream.
  auto stamp = workstream_archive_stamp(conn, workstream_id);
  if (!stamp) return fail(stamp.error());
  // Without a stamp there is nothing to undo, so this ends in success with no write.
  if (!*stamp) return {};
  if (auto restored = db::run(conn, "UPDATE pm_workstreams SET archived_at = NULL WHERE id = ?1", {workstream_id});
      !restored) {
    return fail(restored.error());
  }
  // Equality on the stamp selects the contents. If the workstream was archived at 101 and one of
  // its test cases alone at 100, that case stays archived while those stamped 101 return.
  for (std::string_view sql :
       {"UPDATE task_details SET archived_at = NULL WHERE workstream_id = ?1 AND archived_at = ?2",
        "UPDATE pm_test_cases SET archived_at = NULL WHERE workstream_id = ?1 AND archived_at = ?2"}) {
    if (auto brought = db::run(conn, sql, {workstream_id, **stamp}); !brought) return fail(brought.error());
  }
  return scope->commit();
}

Result<std::vector<std::string>> delete_workstream(db::Connection& conn, std::string_view workstream_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Checked inside the same transaction as the deletion, so the answer and the deletes belong to
  // one unit.
  auto contents = workstream_has_contents(conn, workstream_id);
  if (!contents) return fail(contents.error());
  if (*contents) return fail(CoreError::rule(std::string(kNotEmpty)));
  // delete_workstream_rows begins its own scope while this one is open, so this code depends on
  // TransactionScope being nestable.
  auto links = delete_workstream_rows(conn, workstream_id);
  if (!links) return fail(links.error());
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return links;
}

// Deletes without looking at the contents; a caller that must keep tasks and test cases from
// losing their workstream has to check first, as delete_workstream does.
Result<std::vector<std::string>> delete_workstream_rows(db::Connection& conn, std::string_view workstream_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The ids are listed before the deletes, because they are the return value and can't be read
  // once the link rows are gone.
  auto links = list_link_ids_of_workstream(conn, workstream_id);
  if (!links) return fail(links.error());
  for (std::string_view sql :
       {"DELETE FROM pm_workstream_links WHERE workstream_id = ?1", "DELETE FROM pm_workstreams WHERE id = ?1"}) {
    if (auto deleted = db::run(conn, sql, {workstream_id}); !deleted) return fail(deleted.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return links;
}

// The place in the span becomes the stored position. An unknown id is skipped but still uses up
// its index: for a, unknown, c the last one gets position 2. Workstreams that are not listed keep
// their old position.
Result<std::vector<std::string>> organize_workstreams(db::Connection& conn,
                                                      std::span<const WorkstreamPlacement> placements) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const auto& item = placements[i];
    const auto index = static_cast<std::int64_t>(i);
    auto wanted = requested_category(item.category);
    auto stored = workstream_placement(conn, item.id);
    if (!stored) return fail(stored.error());
    if (!*stored) continue;
    // Rows already in place are not rewritten, so the returned ids name just the workstreams that
    // an UPDATE was issued for.
    if ((*stored)->first == index && same_category((*stored)->second, wanted)) continue;
    if (auto placed = db::run(conn, "UPDATE pm_workstreams SET position = ?1, category = ?2 WHERE id = ?3",
                              {index, wanted, item.id});
        !placed) {
      return fail(placed.error());
    }
    changed.push_back(item.id);
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return changed;
}

Result<std::vector<std::string>> set_workstreams_category(db::Connection& conn,
                                                          std::span<const std::string> workstream_ids,
                                                          const std::optional<std::string>& category) {
  const auto wanted = requested_category(category);
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::vector<std::string> changed;
  for (const auto& id : workstream_ids) {
    // IS NOT compares NULL as an ordinary value; with <> a row without a category would never
    // match and could not receive one. The count filters the result: an unknown id or an unchanged
    // category yields 0 and is left out, and an id given twice is listed once at most.
    auto n = db::execute(conn, "UPDATE pm_workstreams SET category = ?1 WHERE id = ?2 AND category IS NOT ?1",
                         {wanted, id});
    if (!n) return fail(n.error());
    if (*n > 0) changed.push_back(id);
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return changed;
}

// Writes the row as given, without validating the name; create_workstream does that before calling
// it.
Status upsert_workstream_row(db::Connection& conn, const PmWorkstream& w) {
  return db::run(conn, kUpsert,
                 {w.id, w.name, w.description, w.archived_at, w.created_at, w.created_by, w.position, w.category});
}

}  // namespace ombrel
