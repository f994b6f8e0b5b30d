/*
 * Writes tags and their links to objects over one connection, handing the error of a failed step
 * back to the caller. Names go through trim_unicode_space before they are compared or stored, so
 * lookups and rows agree on the same text. The operations that can record events open a
 * transaction scope, so rows and events are committed together. Attaching and detaching share
 * change_tag_link and differ only in their SQL and direction, while replace_object_tags derives
 * its events by comparing the object's tag set before and after its writes.
 */
#include "core/model/tags.hpp"

#include <set>

#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/journal/erasure_events.hpp"
#include "core/journal/event_recording.hpp"
#include "core/model/object_types.hpp"
#include "core/query/tags.hpp"

namespace ombrel {

namespace {

// The ordered set serves the membership tests of replace_object_tags and makes it record events in
// tag id order.
Result<std::set<std::string>> tag_set_of(db::Connection& conn, std::string_view object_id) {
  auto ids = list_tag_ids_of_object(conn, object_id);
  if (!ids) return fail(ids.error());
  return std::set<std::string>(ids->begin(), ids->end());
}

}  // namespace

CoreError require_non_empty_name(std::string_view subject) {
  return make_subject_error(subject, "le nom ne peut pas être vide");
}

Result<Tag> insert_tag(db::Connection& conn, std::string_view name, const std::optional<std::string>& color) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return fail(require_non_empty_name("(tag)"));
  auto existing = find_tag_by_name(conn, trimmed);
  if (!existing) return fail(existing.error());
  // A match comes back as stored and the requested colour is dropped: after "Urgent" in #000000,
  // asking for "URGENT" in #ffffff returns the #000000 tag.
  if (*existing) return std::move(**existing);

  std::string chosen;
  if (color) {
    chosen = *color;
  } else {
    auto count = db::read_one_row(conn, "SELECT COUNT(*) FROM tags", {}, db::column_integer);
    if (!count) return fail(count.error());
    // The count is read before the insert, so the first tag takes index 0 and the ninth takes 8 &
    // 7 = 0 again. The mask fits a palette of exactly eight entries and must change with its size.
    // Deleting tags lowers the count, so a colour can come back early.
    chosen = std::string(kTagPalette[static_cast<std::size_t>(*count & 7)]);
  }
  const std::string id = new_uuid_v4();
  return db::insert_and_find(conn, "INSERT INTO tags (id, name, color) VALUES (?1, ?2, ?3)",
                             {id, trimmed, chosen}, find_tag, id, "tag tout juste inséré");
}

Status rename_tag_row(db::Connection& conn, std::string_view tag_id, std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty()) {
    // The tag by its name, never its id.
    auto tag = find_tag(conn, tag_id);
    if (!tag) return fail(tag.error());
    // An id that finds no tag falls back to the same "(tag)" subject that insert_tag uses.
    return fail(require_non_empty_name(*tag ? (*tag)->name : std::string("(tag)")));
  }
  // As a creation with that name would give the tag that bears it.
  auto bearer = find_tag_by_name(conn, trimmed);
  if (!bearer) return fail(bearer.error());
  // The lookup ignores ASCII case, so it can find the tag being renamed. Comparing ids lets "a"
  // become "A" while still refusing the name of another tag.
  if (*bearer && (*bearer)->id != tag_id)
    return fail(make_subject_error(trimmed, "un tag porte déjà ce nom"));
  return db::run(conn, "UPDATE tags SET name = ?1 WHERE id = ?2", {trimmed, tag_id});
}

Status set_tag_color_row(db::Connection& conn, std::string_view tag_id, std::string_view color) {
  return db::run(conn, "UPDATE tags SET color = ?1 WHERE id = ?2", {color, tag_id});
}

// Unlike insert_tag, this neither refuses an empty name nor looks for a tag of the same name: the
// id alone decides between insert and update. DO UPDATE changes the row in place, where a REPLACE
// would delete it first and disturb the links that refer to it.
Status upsert_tag_row(db::Connection& conn, const Tag& tag) {
  return db::run(conn,
                 "INSERT INTO tags (id, name, color) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color = excluded.color",
                 {tag.id, trim_unicode_space(tag.name), tag.color});
}

Status delete_tag_row(db::Connection& conn, std::string_view tag_id, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Events come first because the links tell which objects carry the tag, and they are gone once
  // the tag is deleted.
  if (auto recorded = record_tag_deletion_events(conn, stamp, tag_id); !recorded)
    return fail(recorded.error());
  if (auto deleted = db::execute(conn, "DELETE FROM tags WHERE id = ?1", {tag_id}); !deleted) {
    return fail(deleted.error());
  }
  return scope->commit();
}

Result<std::map<std::string, std::vector<std::string>>> list_object_tag_pairs_by_name(db::Connection& conn) {
  auto pairs =
      db::read_all_rows(conn,
                        "SELECT ot.object_id, ot.tag_id FROM object_tags ot JOIN tags t ON t.id = ot.tag_id "
                        "ORDER BY ot.object_id, LOWER(t.name)",
                        {}, db::columns_text_pair);
  if (!pairs) return fail(pairs.error());
  std::map<std::string, std::vector<std::string>> out;
  // Appending in row order keeps each vector sorted by name. An object without tags yields no row
  // from the join and so has no key in the map.
  for (auto& [object_id, tag_id] : *pairs) out[std::move(object_id)].push_back(std::move(tag_id));
  return out;
}

namespace {

// One link added or removed by `sql`; an event only when a row changed.
Status change_tag_link(db::Connection& conn, std::string_view sql, std::string_view object_id,
                       std::string_view tag_id, const ChangeStamp* stamp, bool added) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto changed = db::execute(conn, sql, {object_id, tag_id});
  // SQLite's OR IGNORE covers duplicate links but not foreign key failures, so attaching an
  // unknown tag or object still ends here, where the bare database error is turned into one that
  // names the missing id.
  if (!changed)
    return fail(db::name_missing_reference(conn, changed.error(),
                                           {{db::Named::Object, object_id}, {db::Named::Tag, tag_id}}));
  // Attaching a link that exists, or detaching one that does not, changes 0 rows: the call
  // succeeds and records nothing.
  if (*changed == 1) {
    if (auto recorded = record_tag_events(conn, stamp, object_id, tag_id, added); !recorded) return recorded;
  }
  return scope->commit();
}

}  // namespace

Status attach_tag_to_object(db::Connection& conn, std::string_view object_id, std::string_view tag_id,
                            const ChangeStamp* stamp) {
  return change_tag_link(conn, "INSERT OR IGNORE INTO object_tags (object_id, tag_id) VALUES (?1, ?2)",
                         object_id, tag_id, stamp, true);
}

Status detach_tag_from_object(db::Connection& conn, std::string_view object_id, std::string_view tag_id,
                              const ChangeStamp* stamp) {
  return change_tag_link(conn, "DELETE FROM object_tags WHERE object_id = ?1 AND tag_id = ?2", object_id,
                         tag_id, stamp, false);
}

// Takes the object from its current links to the requested ones in one transaction. With {t2}
// linked and {t1, "nothing", t1} requested, t2 is deleted, t1 is inserted, "nothing" selects no
// row and the second t1 is ignored. The events are then t1 added and t2 removed.
Status replace_object_tags(db::Connection& conn, std::string_view object_id,
                           std::span<const std::string> tag_ids, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto before = tag_set_of(conn, object_id);
  if (!before) return fail(before.error());
  // Only the links that change are written: a link kept as it was is no
  // change of this copy's, which a guest's copy would otherwise send over
  // another member's removal of it.
  const std::set<std::string_view> wanted(tag_ids.begin(), tag_ids.end());
  for (const auto& tag_id : *before) {
    if (wanted.contains(tag_id)) continue;
    if (auto s = db::run(conn, "DELETE FROM object_tags WHERE object_id = ?1 AND tag_id = ?2", {object_id, tag_id});
        !s)
      return s;
  }
  for (const auto& tag_id : tag_ids) {
    if (before->contains(tag_id)) continue;
    // An id that names no tag, or an object that does not exist, links
    // nothing (a link to a missing object would break its foreign key).
    auto linked = db::execute(conn,
                              "INSERT OR IGNORE INTO object_tags (object_id, tag_id) "
                              "SELECT ?1, ?2 WHERE EXISTS(SELECT 1 FROM tags WHERE id = ?2) "
                              "AND EXISTS(SELECT 1 FROM objects WHERE id = ?1)",
                              {object_id, tag_id});
    if (!linked) return fail(linked.error());
  }
  if (stamp) {
    // The set is read again rather than taken from tag_ids, because ids that name no tag were
    // skipped and must not produce events. Additions are recorded before removals.
    auto after = tag_set_of(conn, object_id);
    if (!after) return fail(after.error());
    for (const auto& id : *after) {
      if (before->contains(id)) continue;
      if (auto r = record_tag_events(conn, stamp, object_id, id, true); !r) return fail(r.error());
    }
    for (const auto& id : *before) {
      if (after->contains(id)) continue;
      if (auto r = record_tag_events(conn, stamp, object_id, id, false); !r) return fail(r.error());
    }
  }
  return scope->commit();
}

}  // namespace ombrel
