/*
 * Writes the plain values and the relations of objects to two tables and passes the differences to
 * the journal. Replacing an object's whole set goes through db::replace_set, with PropertyValueSet
 * or RelationValueSet supplying the SQL and the comparison; single-value writes read the previous
 * value, write, then record the pair. Reads turn relation rows into named targets, live or
 * trashed, or gather values into one JSON object by definition name. Writers that open a
 * transaction scope commit it last, so a failed journal write undoes the row change too.
 */
#include "core/model/property_values.hpp"

#include <map>
#include <utility>

#include "core/base/text.hpp"
#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/journal/erasure_events.hpp"
#include "core/journal/event_recording.hpp"
#include "core/query/properties.hpp"
#include "core/query/trash.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

// The three value inserts differ in what happens when the object already has a value for the
// definition: this one fails, kUpsertValue overwrites it, kInsertDefault leaves it.
constexpr std::string_view kInsertValue =
    "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3)";
constexpr std::string_view kUpsertValue =
    "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(object_id, property_definition_id) DO UPDATE SET value = excluded.value";
constexpr std::string_view kInsertDefault =
    "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(object_id, property_definition_id) DO NOTHING";
constexpr std::string_view kInsertRelation =
    "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
    "VALUES (?1, ?2, ?3, ?4)";

// Each row's target: the live object, else the trashed entry's name (no
// icon, no Type), else nothing. Only targets without an object row cost a
// lookup of their own.
Result<std::vector<ResolvedRelation>> resolve_targets(db::Connection& conn,
                                                        Result<std::vector<RelationTargetRow>> rows) {
  // Takes the query's Result as it is, so both callers can pass a listing straight in and its
  // error comes out here.
  if (!rows) return fail(rows.error());
  std::vector<ResolvedRelation> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    ResolvedRelation r{std::move(row.object_id), std::move(row.property_definition_id),
                         std::move(row.target_object_id), row.position, std::nullopt};
    // A name is what marks a target with an object row; the last field of the hit, false here and
    // true below, tells live from trashed.
    if (row.target_name) {
      r.target = ObjectHit{std::move(*row.target_name), std::move(row.target_icon),
                           std::move(row.target_object_type_id), false};
    } else {
      // Uses the id held by r, as the row's own was moved there above.
      auto snapshot = trashed_target_snapshot(conn, r.target_object_id);
      if (!snapshot) return fail(snapshot.error());
      if (*snapshot) {
        // A snapshot that yields no name leaves the target empty; the relation itself is still
        // returned.
        if (auto name = trash_snapshot_display_name(**snapshot))
          r.target = ObjectHit{std::move(*name), {}, {}, true};
      }
    }
    out.push_back(std::move(r));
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

Result<std::set<RelationKey>> relation_keys_of(db::Connection& conn, std::string_view object_id) {
  auto relations = list_relation_values_of_object(conn, object_id);
  if (!relations) return fail(relations.error());
  std::set<RelationKey> out;
  for (auto& r : *relations) out.emplace(std::move(r.property_definition_id), std::move(r.target_object_id));
  return out;
}

std::optional<std::string> lookup(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The values of an object, compared by definition: one "property" event per
// definition whose value changed, in definition id order.
struct PropertyValueSet {
  using Row = PropertyValue;
  using Snapshot = std::map<std::string, std::string>;
  static constexpr std::string_view kDeleteAll = "DELETE FROM property_values WHERE object_id = ?1";

  static Result<Snapshot> read(db::Connection& conn, std::string_view object_id) {
    return values_by_definition(conn, object_id);
  }
  // Writes the text as given: the rule of set_property_value_row that null means deletion is not
  // applied here.
  static Status insert(db::Connection& conn, std::string_view object_id, const Row& v) {
    return db::run(conn, kInsertValue, {object_id, v.property_definition_id, v.value});
  }
  static void add(Snapshot& set, const Row& v) { set.insert_or_assign(v.property_definition_id, v.value); }
  // Goes through the ids of both sides: from {a: 1, b: 2} to {b: 3, c: 4}, a goes from 1 to
  // absent, b from 2 to 3, and c from absent to 4. Equal pairs are passed on too, so leaving them
  // out is up to record_property_value_events.
  static Status record_difference(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                                  const Snapshot& before, const Snapshot& after) {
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
    return {};
  }
};

// The relations of an object, compared by (definition, target): the added
// targets first, then the removed ones; a change of position alone is none.
struct RelationValueSet {
  using Row = RelationValue;
  using Snapshot = std::set<RelationKey>;
  static constexpr std::string_view kDeleteAll = "DELETE FROM relation_values WHERE object_id = ?1";

  static Result<Snapshot> read(db::Connection& conn, std::string_view object_id) {
    return relation_keys_of(conn, object_id);
  }
  static Status insert(db::Connection& conn, std::string_view object_id, const Row& r) {
    return db::run(conn, kInsertRelation,
                   {object_id, r.property_definition_id, r.target_object_id, r.position});
  }
  // The key has no position, so a pure reorder gives equal sets, and a target listed twice counts
  // once.
  static void add(Snapshot& set, const Row& r) { set.emplace(r.property_definition_id, r.target_object_id); }
  // From targets {x, y} to {y, z} under one definition, z is recorded as added, then x as removed;
  // y is in both and skipped.
  static Status record_difference(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                                  const Snapshot& before, const Snapshot& after) {
    for (const auto& key : after) {
      if (before.contains(key)) continue;
      if (auto s = record_relation_events(conn, stamp, object_id, key.first, key.second, true); !s) return s;
    }
    for (const auto& key : before) {
      if (after.contains(key)) continue;
      if (auto s = record_relation_events(conn, stamp, object_id, key.first, key.second, false); !s) return s;
    }
    return {};
  }
};

// A replacement the foreign keys refused names its object or the first
// definition that does not exist.
template <class Row>
Status naming_missing_rows(db::Connection& conn, Status written, std::string_view object_id,
                           std::span<const Row> rows) {
  if (written) return written;
  // The object goes first, then the definitions in the order given, so a missing object is named
  // before a missing definition.
  std::vector<db::NamedId> named{{db::Named::Object, object_id}};
  for (const auto& row : rows) named.push_back({db::Named::PropertyDefinition, row.property_definition_id});
  return fail(db::name_missing_reference(conn, written.error(), named));
}

}  // namespace

// Replaces the object's whole set: kDeleteAll covers every definition, so one left out of the
// given values loses its value. The write is tried first, and the ids are looked into only if it
// fails.
Status replace_property_value_rows(db::Connection& conn, std::string_view object_id,
                                   std::span<const PropertyValue> values, const ChangeStamp* stamp) {
  return naming_missing_rows(conn, db::replace_set<PropertyValueSet>(conn, object_id, values, stamp), object_id,
                             values);
}

Status set_property_value_row(db::Connection& conn, std::string_view object_id,
                              std::string_view definition_id, std::string_view value,
                              const ChangeStamp* stamp) {
  // JSON null stands for no value, so it deletes the row instead of storing the text. Spaces
  // around it make no difference, while the string "null" in its own quotes is kept as a value.
  if (trim_unicode_space(value) == "null")
    return delete_property_value_row(conn, object_id, definition_id, stamp);
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Read before the write, which overwrites the only copy of the old value that the journal entry
  // needs.
  auto previous = read_property_value(conn, object_id, definition_id);
  if (!previous) return fail(previous.error());
  if (auto s = db::run(conn, kUpsertValue, {object_id, definition_id, value}); !s)
    return fail(db::name_missing_reference(
        conn, s.error(), {{db::Named::Object, object_id}, {db::Named::PropertyDefinition, definition_id}}));
  if (auto s =
          record_property_value_events(conn, stamp, object_id, definition_id, *previous, std::string(value));
      !s) {
    return s;
  }
  return scope->commit();
}

// Deleting a value that is not there succeeds; the journal call then gets absent on both sides.
Status delete_property_value_row(db::Connection& conn, std::string_view object_id,
                                 std::string_view definition_id, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto previous = read_property_value(conn, object_id, definition_id);
  if (!previous) return fail(previous.error());
  if (auto s = db::run(
          conn, "DELETE FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
          {object_id, definition_id});
      !s) {
    return s;
  }
  if (auto s = record_property_value_events(conn, stamp, object_id, definition_id, *previous, std::nullopt);
      !s) {
    return s;
  }
  return scope->commit();
}

// Fills in the Type's defaults without touching values the object already has. Opens no scope of
// its own, so undoing earlier rows after a failure is up to the caller's transaction.
Status insert_default_property_value(db::Connection& conn, std::string_view object_id,
                                     std::string_view object_type_id, const ChangeStamp* stamp) {
  auto definitions = list_type_property_definitions(conn, object_type_id);
  if (!definitions) return fail(definitions.error());
  for (const auto& d : *definitions) {
    if (!d.default_value) continue;
    // The count of inserted rows is needed here: 0 means a value was already there, so nothing
    // changed and no event is due.
    auto inserted = db::execute(conn, kInsertDefault, {object_id, d.id, *d.default_value});
    if (!inserted) return fail(inserted.error());
    if (*inserted != 1) continue;
    if (auto s = record_property_value_events(conn, stamp, object_id, d.id, std::nullopt, d.default_value);
        !s) {
      return s;
    }
  }
  return {};
}

// The list has to be complete, as with values: relations left out are deleted and count as
// removed.
Status replace_relation_value_rows(db::Connection& conn, std::string_view object_id,
                                   std::span<const RelationValue> relations, const ChangeStamp* stamp) {
  return naming_missing_rows(conn, db::replace_set<RelationValueSet>(conn, object_id, relations, stamp), object_id,
                             relations);
}

Result<std::vector<ResolvedRelation>> relations_for_object_resolved(db::Connection& conn,
                                                                      std::string_view object_id) {
  return resolve_targets(conn, list_relation_target_rows_of_object(conn, object_id));
}

Result<std::vector<ResolvedRelation>> list_relations_with_targets_of_type(db::Connection& conn,
                                                                    std::string_view object_type_id) {
  return resolve_targets(conn, list_relation_target_rows_of_type(conn, object_type_id));
}

Status delete_relations_of_definition(db::Connection& conn, std::string_view definition_id,
                                      const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The rows are read only to write events, so without a stamp the query is skipped. With one it
  // has to come before the DELETE, since the holders and targets are known from these rows alone.
  if (stamp) {
    auto rows = list_relation_values_of_definition(conn, definition_id);
    if (!rows) return fail(rows.error());
    for (const auto& row : *rows) {
      if (auto s = record_relation_events(conn, stamp, row.object_id, definition_id, row.target_object_id, false);
          !s)
        return s;
    }
  }
  if (auto s = db::run(conn, "DELETE FROM relation_values WHERE property_definition_id = ?1", {definition_id}); !s)
    return s;
  return scope->commit();
}

Status delete_relations_to_targets(db::Connection& conn, std::span<const std::string> target_object_ids,
                                   const ChangeStamp* stamp) {
  if (target_object_ids.empty()) return {};
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Gets only the target ids, not the objects that point to them, so it runs while the relation
  // rows still exist.
  if (auto s = record_relation_target_erasures(conn, stamp, target_object_ids); !s) return s;
  // One JSON text carries all the ids, so the SQL stays the same and takes one parameter however
  // many there are.
  const std::string ids = db::id_list_param(target_object_ids);
  if (auto s = db::run(
          conn, "DELETE FROM relation_values WHERE target_object_id IN (SELECT value FROM json_each(?1))",
          {ids});
      !s) {
    return s;
  }
  return scope->commit();
}

// Only reads: returns those of the given ids that have a definition row, each once, and leaves the
// dropping of other values to the caller.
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

// Builds one JSON object from definition name to value. Names are not ids: when two definitions
// share a name, the row read later wins.
Result<std::string> list_named_values_of_object(db::Connection& conn, std::string_view object_id) {
  auto rows =
      db::read_all_rows(conn,
                        "SELECT d.name, v.value FROM property_values v JOIN property_definitions d ON "
                        "d.id = v.property_definition_id WHERE v.object_id = ?1",
                        {object_id}, db::columns_text_pair);
  if (!rows) return fail(rows.error());
  std::map<std::string, json::Value> named;
  for (auto& [name, text] : *rows) {
    auto parsed = json::parse(text);
    // Stored text that does not parse becomes a default-built json::Value, so one bad row does not
    // fail the whole object.
    named.insert_or_assign(std::move(name), parsed ? std::move(*parsed) : json::Value());
  }
  json::Value out = json::Value::object();
  for (auto& [name, value] : named) out.push_member(name, std::move(value));
  return json::to_text(out, json::WriteOptions{.pretty = false, .sort_keys = true});
}

}  // namespace ombrel
