/*
 * Stores and moves property definitions: saves whole rows, copies them to a Type, turns local ones
 * into Type ones, and removes them along with or apart from their values. The copies for a Type
 * and the local copies for an object are made alike: load a definition, change its id, owner and
 * position, save it through upsert_property_definition_row. Promotion instead edits the row in
 * place, so values filed under its id stay attached. Lookups answer on two levels: a failed query
 * is an error, an absent row an empty optional. Functions that touch several tables hold a
 * transaction scope and commit it last.
 */
#include "core/model/properties.hpp"

#include "core/base/saturating.hpp"
#include "core/base/uuid.hpp"
#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/journal/erasure_events.hpp"
#include "core/journal/event_recording.hpp"
#include "core/model/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/records/builtin_types.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

// On a known id the existing row is updated rather than deleted and inserted again, so value rows
// that refer to it are left alone. Every other column is overwritten: a caller has to pass a full
// definition, not just the changed fields.
constexpr std::string_view kUpsert =
    "INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, "
    "container_kind, "
    "is_required, is_shown_in_header, default_value, select_options, allowed_object_type_ids, position) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO UPDATE SET "
    "object_type_id = excluded.object_type_id, owner_object_id = excluded.owner_object_id, "
    "name = excluded.name, value_kind = excluded.value_kind, container_kind = excluded.container_kind, "
    "is_required = excluded.is_required, is_shown_in_header = excluded.is_shown_in_header, "
    "default_value = excluded.default_value, select_options = excluded.select_options, "
    "allowed_object_type_ids = excluded.allowed_object_type_ids, position = excluded.position";

}  // namespace

// The comma goes before each item but the first: a and b give ["a","b"], and an empty list skips
// the loop and gives []. Quotes inside an item are escaped by write_string.
std::optional<std::string> definition_list_to_json(const std::optional<std::vector<std::string>>& list) {
  if (!list) return std::nullopt;
  std::string out = "[";
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    json::write_string(out, (*list)[i]);
  }
  out += ']';
  return out;
}

std::optional<std::vector<std::string>> parse_definition_list(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return text_list_or_absent(*text);
}

Status upsert_property_definition_row(db::Connection& conn, const PropertyDefinition& d) {
  const auto options = definition_list_to_json(d.select_options);
  const auto allowed = definition_list_to_json(d.allowed_object_type_ids);
  auto written = db::run(conn, kUpsert,
                         {d.id, d.object_type_id, d.owner_object_id, d.name, d.value_kind, d.container_kind,
                          d.is_required, d.is_shown_in_header, d.default_value, options, allowed, d.position});
  if (written) return written;
  // Only references that are set can break a foreign key, so a NULL owner is not offered as a
  // candidate for the error to name.
  std::vector<db::NamedId> named;
  if (d.object_type_id) named.push_back({db::Named::ObjectType, *d.object_type_id});
  if (d.owner_object_id) named.push_back({db::Named::Object, *d.owner_object_id});
  return fail(db::name_missing_reference(conn, written.error(), named));
}

Result<std::vector<PropertyDefinition>> copy_type_property_definitions(
    db::Connection& conn, std::span<const std::string> definition_ids,
    std::string_view target_object_type_id) {
  auto next = next_type_definition_position(conn, target_object_type_id);
  if (!next) return fail(next.error());
  std::vector<PropertyDefinition> copies;
  for (const auto& id : definition_ids) {
    auto source = find_property_definition(conn, id);
    if (!source) return fail(source.error());
    if (!*source) continue;
    PropertyDefinition copy = std::move(**source);
    copy.id = new_uuid_v4();
    copy.object_type_id = std::string(target_object_type_id);
    // The source may be a local definition; keeping its owner beside the new Type would break the
    // table's check.
    copy.owner_object_id.reset();
    // Counts copies made, not ids given, so skipped ids leave no gap: with next at 5, the ids a,
    // missing, b give 5 and 6. At the top of the int64 range the sum stays there instead of
    // overflowing.
    copy.position = saturating_add(*next, static_cast<std::int64_t>(copies.size()));
    if (auto written = upsert_property_definition_row(conn, copy); !written) return fail(written.error());
    copies.push_back(std::move(copy));
  }
  return copies;
}

Result<PropertyDefinition> promote_definition_to_type(db::Connection& conn, std::string_view definition_id) {
  auto found = find_property_definition(conn, definition_id);
  if (!found) return fail(found.error());
  if (!*found) return fail(make_subject_error("(définition)", "définition introuvable"));
  // Already a Type's definition: returned as it is, with no write and no new position.
  if (!(*found)->owner_object_id) return std::move(**found);
  auto type = owner_type_of_definition_owner(conn, *(*found)->owner_object_id);
  if (!type) return fail(type.error());
  if (auto accepts = ensure_type_accepts_properties(*type); !accepts) return fail(accepts.error());
  auto next = next_type_definition_position(conn, *type);
  if (!next) return fail(next.error());
  // Both owner columns change in one statement because the check allows neither two owners nor
  // none, even between two updates.
  auto written = db::execute(conn,
                             "UPDATE property_definitions SET object_type_id = ?1, owner_object_id = NULL, "
                             "position = ?2 WHERE id = ?3",
                             {*type, *next, definition_id});
  if (!written) return fail(written.error());
  auto reread = find_property_definition(conn, definition_id);
  if (!reread) return fail(reread.error());
  // An UPDATE that matches no row is not an error in SQL, so a vanished definition shows up only
  // here.
  if (!*reread) {
    return fail(make_subject_error(definition_id, "définition promue introuvable après écriture"));
  }
  return std::move(**reread);
}

Status delete_property_definition_row(db::Connection& conn, std::string_view definition_id,
                                      const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Has to come before the DELETE, which takes the values with it and would leave nothing to list
  // as erased.
  if (auto erased = record_definition_erasure(conn, stamp, definition_id); !erased) return erased;
  if (auto deleted =
          db::run(conn, "DELETE FROM property_definitions WHERE id = ?1", {definition_id});
      !deleted) {
    return deleted;
  }
  return scope->commit();
}

Status remove_property_definition_with_values(db::Connection& conn, std::string_view definition_id,
                                              bool localize, const ChangeStamp* stamp) {
  if (!localize) return delete_property_definition_row(conn, definition_id, stamp);
  auto found = find_property_definition(conn, definition_id);
  if (!found) return fail(found.error());
  if (!*found) return {};
  // Spans all holders: if one is refused, the copies already given to earlier ones are undone.
  // Each transfer opens its own scope inside this one.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto holders = list_objects_using_definition(conn, definition_id);
  if (!holders) return fail(holders.error());
  for (const auto& object_id : *holders) {
    auto moved = transfer_object_values_to_definition(conn, definition_id, object_id, stamp);
    if (!moved) return fail(moved.error());
  }
  // Not done through delete_property_definition_row: the values now live under the copies, so
  // journaling an erasure would be false.
  if (auto deleted =
          db::run(conn, "DELETE FROM property_definitions WHERE id = ?1", {definition_id});
      !deleted) {
    return deleted;
  }
  return scope->commit();
}

Result<std::optional<PropertyDefinition>> transfer_object_values_to_definition(db::Connection& conn,
                                                                               std::string_view definition_id,
                                                                               std::string_view object_id,
                                                                               const ChangeStamp* stamp) {
  auto found = find_property_definition(conn, definition_id);
  if (!found) return fail(found.error());
  if (!*found) return std::optional<PropertyDefinition>();
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  // Checked before looking for values, so a native object is refused even when it holds nothing.
  // An object with no Type id passes this test.
  if (*type && is_native_type_id(**type)) {
    return fail(CoreError::rule(std::string(guard_sentence::kNativeObjectProperty)));
  }
  auto holds = object_holds_definition(conn, object_id, definition_id);
  if (!holds) return fail(holds.error());
  if (!*holds) return std::optional<PropertyDefinition>();

  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto position = next_local_definition_position(conn, object_id);
  if (!position) return fail(position.error());
  PropertyDefinition copy = std::move(**found);
  copy.id = new_uuid_v4();
  copy.object_type_id.reset();
  copy.owner_object_id = std::string(object_id);
  copy.position = *position;
  // The copy has to exist before the value rows are pointed at its id.
  if (auto written = upsert_property_definition_row(conn, copy); !written) return fail(written.error());
  for (std::string_view sql :
       {std::string_view("UPDATE property_values SET property_definition_id = ?1 WHERE object_id = ?2 AND "
                         "property_definition_id = ?3"),
        std::string_view("UPDATE relation_values SET property_definition_id = ?1 WHERE object_id = ?2 AND "
                         "property_definition_id = ?3")}) {
    if (auto moved = db::run(conn, sql, {copy.id, object_id, definition_id}); !moved) {
      return fail(moved.error());
    }
  }
  if (auto recorded = record_rekey_event(conn, stamp, object_id, definition_id, copy.id); !recorded) {
    return fail(recorded.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return std::optional<PropertyDefinition>(std::move(copy));
}

// Positions count from 0 in list order: c, a, b become 0, 1, 2. Definitions not in the list keep
// the position they had.
Status reorder_property_definition_rows(db::Connection& conn, std::span<const std::string> definition_ids) {
  return number_in_list_order(conn, "UPDATE property_definitions SET position = ?1 WHERE id = ?2",
                              definition_ids);
}

}  // namespace ombrel
