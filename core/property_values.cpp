/*
 * Reads and writes the property values and relations of objects, and finds the objects lacking a
 * required one. Writes take an optional `ChangeStamp`: where events need the old state, it is read
 * first, then the rows are written and the change goes to the event recorder. The replace, set and
 * delete functions do this inside one transaction scope, so rows and events are kept or undone
 * together. Relations read with their target fall back on the trash when the target has no
 * `objects` row. Completeness is worked out from the stored rows on each call.
 */
#include "core/property_values.hpp"

#include <map>
#include <utility>

#include "core/erasure_events.hpp"
#include "core/event_recording.hpp"
#include "core/id_list.hpp"
#include "core/model_sql.hpp"
#include "core/record_rows.hpp"
#include "core/rows.hpp"
#include "core/text.hpp"
#include "core/trash_lookups.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

// A plain insert, used once the object's old rows are deleted. A definition listed twice breaks
// the uniqueness on which the upsert's conflict target rests, so the insert fails and the
// replacement is undone.
constexpr std::string_view kInsertValue =
    "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3)";
constexpr std::string_view kUpsertValue =
    "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(object_id, property_definition_id) DO UPDATE SET value = excluded.value";
// `DO NOTHING` keeps a value already stored and brings the affected row count to 0, which tells
// the caller that there is no event to record.
constexpr std::string_view kInsertDefault =
    "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(object_id, property_definition_id) DO NOTHING";
constexpr std::string_view kInsertRelation =
    "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
    "VALUES (?1, ?2, ?3, ?4)";

// The target's columns, and the trash snapshot of a target that has no
// `objects` row (the first trash row holding it), in one statement.
constexpr std::string_view kResolvedColumns =
    "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
    "t.object_type_id, CASE WHEN t.id IS NULL THEN (SELECT snapshot FROM trash WHERE original_entry_id = "
    "r.target_object_id LIMIT 1) END FROM relation_values r ";
// The left join keeps a relation whose target is gone, with null target columns, and `t.id IS
// NULL` then turns on the trash lookup. An inner join would drop such relations from the result.
const std::string kResolvedOfObject =
    std::string(kResolvedColumns) +
    "LEFT JOIN objects t ON t.id = r.target_object_id WHERE r.object_id = ?1 "
    "ORDER BY r.property_definition_id, r.position";
// The source is joined strictly because its type is the filter; the target stays a left join for
// the same reason as above. Ordering by object first keeps the relations of one object together.
const std::string kResolvedOfType =
    std::string(kResolvedColumns) +
    "JOIN objects src ON src.id = r.object_id "
    "LEFT JOIN objects t ON t.id = r.target_object_id WHERE src.object_type_id = ?1 "
    "ORDER BY r.object_id, r.property_definition_id, r.position";

// The shared end of the two queries below. It starts with `AND` and relies on their aliases `o`
// for the object and `d` for the definition, so those names must stay the same in all three texts.
// A row in either table counts as filled, whatever its value.
constexpr std::string_view kMissingRequired =
    "AND NOT EXISTS (SELECT 1 FROM property_values v WHERE v.object_id = o.id AND v.property_definition_id = "
    "d.id) "
    "AND NOT EXISTS (SELECT 1 FROM relation_values r WHERE r.object_id = o.id AND r.property_definition_id = "
    "d.id)";
// A definition applies through the object's type or through `owner_object_id`. The parentheses
// around that `OR` are needed because `AND` binds tighter: without them a definition of the type
// would match even when not required. An unknown id or a template finds no row and gives false.
const std::string kIsIncomplete =
    "SELECT EXISTS (SELECT 1 FROM objects o JOIN property_definitions d ON (d.object_type_id = "
    "o.object_type_id OR "
    "d.owner_object_id = o.id) AND d.is_required = 1 WHERE o.id = ?1 AND o.is_template = 0 " +
    std::string(kMissingRequired) + ")";
// `EXISTS` instead of a join gives one row per object: an object lacking three required values is
// listed once, not three times.
const std::string kIncompleteOfType =
    "SELECT o.id FROM objects o WHERE o.object_type_id = ?1 AND o.is_template = 0 AND EXISTS (SELECT 1 FROM "
    "property_definitions d WHERE (d.object_type_id = o.object_type_id OR d.owner_object_id = o.id) AND "
    "d.is_required = 1 " +
    std::string(kMissingRequired) + ")";

// Gives one of three outcomes: a live target, a target named from its trash snapshot, or no target
// when neither source yields a name. The relation is returned in all three, so a caller must test
// `target` before using it.
Result<RelationWithTarget> resolved_from_row(const db::Row& row) {
  auto base = from_row<ResolvedRelation>(row);
  if (!base) return fail(base.error());
  auto snapshot = row.optional_text(7);
  if (!snapshot) return fail(snapshot.error());
  RelationWithTarget out{std::move(base->object_id), std::move(base->property_definition_id),
                         std::move(base->target_object_id), base->position, std::nullopt};
  // Column 7 is null by construction when the target has an `objects` row, so the snapshot is
  // looked at just for a missing one. The last field of `ObjectHit` is true for a target found in
  // the trash, which then has neither icon nor type.
  if (base->target_name) {
    out.target = ObjectHit{std::move(*base->target_name), std::move(base->target_icon),
                           std::move(base->target_object_type_id), false};
  } else if (*snapshot) {
    if (auto name = trash_snapshot_display_name(**snapshot))
      out.target = ObjectHit{std::move(*name), {}, {}, true};
  }
  return out;
}

Result<std::map<std::string, std::string>> values_by_definition(db::Connection& conn,
                                                                std::string_view object_id) {
  auto values = list_property_values_of_object(conn, object_id);
  if (!values) return fail(values.error());
  std::map<std::string, std::string> out;
  for (auto& v : *values) out.emplace(std::move(v.property_definition_id), std::move(v.value));
  return out;
}

using RelationKey = std::pair<std::string, std::string>;  // definition id, target id

// The position is left out of the key, so moving a relation within its list does not count as a
// change. The set also gives events a fixed order, by definition and then target.
Result<std::set<RelationKey>> relation_keys_of(db::Connection& conn, std::string_view object_id) {
  auto relations = list_relation_values_of_object(conn, object_id);
  if (!relations) return fail(relations.error());
  std::set<RelationKey> out;
  for (auto& r : *relations) out.emplace(std::move(r.property_definition_id), std::move(r.target_object_id));
  return out;
}

// Keeps a missing value apart from an empty text, so that events can tell a creation or a removal
// from a change.
std::optional<std::string> lookup(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// A missing row is a success holding an empty optional; an error means that the read itself
// failed. The writers below pass that optional on as the old value.
Result<std::optional<std::string>> read_property_value(db::Connection& conn, std::string_view object_id,
                                                       std::string_view definition_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT value FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
      {object_id, definition_id}, db::column_text));
}

// Value rows hold no type, hence the join. The query sets no order, so callers must not count on
// one.
Result<std::vector<PropertyValue>> list_property_values_of_type(db::Connection& conn,
                                                                std::string_view object_type_id) {
  return db::read_all_rows(conn,
                           "SELECT v.object_id, v.property_definition_id, v.value FROM property_values v "
                           "JOIN objects o ON o.id = v.object_id WHERE o.object_type_id = ?1",
                           {object_type_id}, row_reader<PropertyValue>);
}

// Swaps the whole set: a stored definition absent from `values` loses its value, and an empty span
// clears the object. Rows go under the `object_id` argument; the one carried by each
// `PropertyValue` is not used.
Status replace_property_value_rows(db::Connection& conn, std::string_view object_id,
                                   std::span<const PropertyValue> values, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::map<std::string, std::string> before;
  // The old values have to be read before the delete below. Without a stamp they would serve no
  // event, so the read is skipped.
  if (stamp) {
    auto read = values_by_definition(conn, object_id);
    if (!read) return fail(read.error());
    before = std::move(*read);
  }
  if (auto s = as_status(db::execute(conn, "DELETE FROM property_values WHERE object_id = ?1", {object_id}));
      !s)
    return s;
  for (const auto& v : values) {
    if (auto s = as_status(db::execute(conn, kInsertValue, {object_id, v.property_definition_id, v.value}));
        !s)
      return s;
  }
  if (stamp) {
    std::map<std::string, std::string> after;
    for (const auto& v : values) after.insert_or_assign(v.property_definition_id, v.value);
    // The union of both key sets covers removal, change and creation. With old values a=1, b=2 and
    // new values b=3, c=4, the calls are a from 1 to none, b from 2 to 3 and c from none to 4. An
    // id with the same text on both sides is passed to the recorder as well.
    std::set<std::string> ids;
    for (const auto& [id, _] : before) ids.insert(id);
    for (const auto& [id, _] : after) ids.insert(id);
    for (const auto& id : ids) {
      if (auto s =
              record_property_value_events(conn, stamp, object_id, id, lookup(before, id), lookup(after, id));
          !s) {
        return s;
      }
    }
  }
  return scope->commit();
}

Status set_property_value_row(db::Connection& conn, std::string_view object_id,
                              std::string_view definition_id, std::string_view value,
                              const ChangeStamp* stamp) {
  // A JSON null is kept as the absence of a row; stored as text, it would make a required property
  // count as filled. Surrounding spaces do not matter, but a quoted "null" is an ordinary string
  // and is stored. The check comes before the scope because the deletion opens its own.
  if (trim_unicode_space(value) == "null")
    return delete_property_value_row(conn, object_id, definition_id, stamp);
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Must precede the upsert, which overwrites the text that the event needs as its old value.
  auto previous = read_property_value(conn, object_id, definition_id);
  if (!previous) return fail(previous.error());
  if (auto s = as_status(db::execute(conn, kUpsertValue, {object_id, definition_id, value})); !s) return s;
  if (auto s =
          record_property_value_events(conn, stamp, object_id, definition_id, *previous, std::string(value));
      !s) {
    return s;
  }
  return scope->commit();
}

// Deleting a value that is not there succeeds: the statement affects no row and the recorder
// receives an empty optional on both sides.
Status delete_property_value_row(db::Connection& conn, std::string_view object_id,
                                 std::string_view definition_id, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto previous = read_property_value(conn, object_id, definition_id);
  if (!previous) return fail(previous.error());
  if (auto s = as_status(db::execute(
          conn, "DELETE FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
          {object_id, definition_id}));
      !s) {
    return s;
  }
  if (auto s = record_property_value_events(conn, stamp, object_id, definition_id, *previous, std::nullopt);
      !s) {
    return s;
  }
  return scope->commit();
}

// Fills in the defaults of the type's definitions without touching values already set, so a second
// call inserts nothing and records nothing. Definitions without a default are passed over.
Status insert_default_property_value(db::Connection& conn, std::string_view object_id,
                                     std::string_view object_type_id, const ChangeStamp* stamp) {
  auto definitions = list_type_property_definitions(conn, object_type_id);
  if (!definitions) return fail(definitions.error());
  for (const auto& d : *definitions) {
    if (!d.default_value) continue;
    auto inserted = db::execute(conn, kInsertDefault, {object_id, d.id, *d.default_value});
    if (!inserted) return fail(inserted.error());
    // A count of 0 means that the object already had a value; recording an event here would
    // announce a default that was not written.
    if (*inserted != 1) continue;
    if (auto s = record_property_value_events(conn, stamp, object_id, d.id, std::nullopt, d.default_value);
        !s) {
      return s;
    }
  }
  return {};
}

Result<std::vector<RelationValue>> list_relation_values_of_type(db::Connection& conn,
                                                                std::string_view object_type_id) {
  return db::read_all_rows(
      conn,
      "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position "
      "FROM relation_values r JOIN objects o ON o.id = r.object_id WHERE o.object_type_id = ?1 "
      "ORDER BY r.object_id, r.property_definition_id, r.position",
      {object_type_id}, row_reader<RelationValue>);
}

// Works like the replacement of values, but a relation is identified by its definition and target,
// since one definition can have several targets. A new order alone rewrites the rows with their
// new positions and records no event.
Status replace_relation_value_rows(db::Connection& conn, std::string_view object_id,
                                   std::span<const RelationValue> relations, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::set<RelationKey> before;
  if (stamp) {
    auto read = relation_keys_of(conn, object_id);
    if (!read) return fail(read.error());
    before = std::move(*read);
  }
  if (auto s = as_status(db::execute(conn, "DELETE FROM relation_values WHERE object_id = ?1", {object_id}));
      !s)
    return s;
  for (const auto& r : relations) {
    if (auto s = as_status(db::execute(
            conn, kInsertRelation, {object_id, r.property_definition_id, r.target_object_id, r.position}));
        !s) {
      return s;
    }
  }
  if (stamp) {
    std::set<RelationKey> after;
    for (const auto& r : relations) after.emplace(r.property_definition_id, r.target_object_id);
    // Additions are recorded before removals. If definition d pointed to x and y and now points to
    // y and z, the first loop records z as added, the second records x as removed, and y gives no
    // event.
    for (const auto& key : after) {
      if (before.contains(key)) continue;
      if (auto s = record_relation_events(conn, stamp, object_id, key.first, key.second, true); !s) return s;
    }
    for (const auto& key : before) {
      if (after.contains(key)) continue;
      if (auto s = record_relation_events(conn, stamp, object_id, key.first, key.second, false); !s) return s;
    }
  }
  return scope->commit();
}

namespace properties {
Result<std::vector<RelationWithTarget>> relations_for_object_resolved(db::Connection& conn,
                                                                      std::string_view object_id) {
  return db::read_all_rows(conn, kResolvedOfObject, {object_id}, resolved_from_row);
}
}  // namespace properties

Result<std::vector<RelationWithTarget>> list_relations_with_targets_of_type(db::Connection& conn,
                                                                            std::string_view object_type_id) {
  return db::read_all_rows(conn, kResolvedOfType, {object_type_id}, resolved_from_row);
}

// Gives one entry per relation, not per object: an object pointing to the target through two
// definitions appears twice, once under each definition name.
Result<std::vector<RelatingObject>> list_objects_relating_to(db::Connection& conn,
                                                             std::string_view target_object_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.name, d.name FROM relation_values r JOIN objects o ON o.id = r.object_id "
      "JOIN property_definitions d ON d.id = r.property_definition_id "
      "WHERE r.target_object_id = ?1 ORDER BY LOWER(o.name), d.position",
      {target_object_id}, [](const db::Row& row) -> Result<RelatingObject> {
        RelatingObject out;
        // The numbers are column positions in the SELECT above, so the query and these pairs have
        // to change together.
        for (auto [index, field] : {std::pair{0, &out.object_id}, std::pair{1, &out.object_name},
                                    std::pair{2, &out.definition_name}}) {
          auto text = row.text(index);
          if (!text) return fail(text.error());
          *field = std::move(*text);
        }
        return out;
      });
}

Status delete_relations_to_targets(db::Connection& conn, std::span<const std::string> target_object_ids,
                                   const ChangeStamp* stamp) {
  // With no target there is nothing to delete or record, so no transaction is opened.
  if (target_object_ids.empty()) return {};
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The erasures are recorded while the relation rows still exist; after the delete, the table
  // could no longer tell which objects pointed to these targets.
  if (auto s = record_relation_target_erasures(conn, stamp, target_object_ids); !s) return s;
  // The ids travel as one JSON parameter that `json_each` unfolds, so the statement text and its
  // parameter count stay the same however many ids there are.
  const std::string ids = db::id_list_param(target_object_ids);
  if (auto s = as_status(db::execute(
          conn, "DELETE FROM relation_values WHERE target_object_id IN (SELECT value FROM json_each(?1))",
          {ids}));
      !s) {
    return s;
  }
  return scope->commit();
}

// Returns the subset of the given ids that have a definition; it deletes nothing, and dropping the
// other values is left to the caller. Duplicates collapse in the set, and an id already found is
// not queried again.
Result<std::set<std::string>> retain_values_with_known_definition(
    db::Connection& conn, std::span<const std::string> definition_ids) {
  std::set<std::string> known;
  for (const auto& id : definition_ids) {
    if (known.contains(id)) continue;
    auto exists = db::read_one_row(conn, "SELECT EXISTS (SELECT 1 FROM property_definitions WHERE id = ?1)",
                                   {id}, db::column_boolean);
    if (!exists) return fail(exists.error());
    if (*exists) known.insert(id);
  }
  return known;
}

// Builds a JSON object keyed by definition name, not id. Two definitions sharing a name therefore
// end up as one member, holding the value of the row read last.
Result<std::string> list_named_values_of_object(db::Connection& conn, std::string_view object_id) {
  auto rows =
      db::read_all_rows(conn,
                        "SELECT d.name, v.value FROM property_values v JOIN property_definitions d ON "
                        "d.id = v.property_definition_id WHERE v.object_id = ?1",
                        {object_id}, text_pair_row);
  if (!rows) return fail(rows.error());
  std::map<std::string, json::Value> named;
  for (auto& [name, text] : *rows) {
    auto parsed = json::parse(text);
    // A stored text that does not parse becomes a default `json::Value`, so one bad value does not
    // make the whole read fail.
    named.insert_or_assign(std::move(name), parsed ? std::move(*parsed) : json::Value());
  }
  json::Value out = json::Value::object();
  for (auto& [name, value] : named) out.push_member(name, std::move(value));
  // Compact output with sorted keys gives the same text for the same values, whatever order the
  // rows came in.
  return json::to_text(out, json::WriteOptions{.pretty = false, .sort_keys = true});
}

Result<bool> object_is_incomplete(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, kIsIncomplete, {object_id}, db::column_boolean);
}

// Applies the same rule as `object_is_incomplete` to a whole type in one query; templates are left
// out there too. Both share the missing-value test, but the choice of definitions is written in
// each query and has to be changed in both.
Result<std::vector<std::string>> list_incomplete_objects_of_type(db::Connection& conn,
                                                                 std::string_view object_type_id) {
  return db::read_all_rows(conn, kIncompleteOfType, {object_type_id}, db::column_text);
}

}  // namespace ombrel
