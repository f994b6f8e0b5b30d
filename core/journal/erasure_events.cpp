/*
 * Reads what a coming deletion will carry off and writes it to the journals of the objects that
 * hold it. A Type fans out to its definitions, a definition to its holders, and each holder to its
 * value and relation targets; removed targets and tags go straight to their holders. Every path
 * ends in record_erasure_event, which passes one event to record_object_event. No transaction is
 * opened here and the first failure ends the work, so events already written are undone only if
 * the caller rolls back.
 */
#include "core/journal/erasure_events.hpp"

#include <functional>
#include <map>

#include "core/query/events.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"

namespace ombrel {

namespace {

// The erasure of one holder's values of one definition whose name is known.
Status erase_values(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                    std::string_view definition_id, const std::optional<std::string>& definition_name) {
  const std::optional<std::string> definition{std::string(definition_id)};
  auto value = erased_value(conn, object_id, definition_id);
  if (!value) return fail(value.error());
  // Tests whether a value is stored, not whether its text is empty: a stored empty text would
  // still get its event.
  if (*value) {
    if (auto s = record_erasure_event(conn, stamp, object_id, definition, definition_name, std::nullopt, *value); !s)
      return s;
  }
  auto targets = erased_relation_targets(conn, object_id, definition_id);
  if (!targets) return fail(targets.error());
  // Without this return, an object with no relation targets would get an event whose vanished
  // value is an empty list.
  if (targets->empty()) return {};
  // Builds one array text for all targets, in the order they were read: texts A and B give [A,B],
  // and a single target gives [A].
  std::string list = "[";
  for (std::size_t i = 0; i < targets->size(); ++i) {
    if (i > 0) list += ',';
    list += reference_value((*targets)[i].first, (*targets)[i].second);
  }
  list += ']';
  return record_erasure_event(conn, stamp, object_id, definition, definition_name, std::nullopt, list);
}

}  // namespace

Status record_erasure_event(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                            const std::optional<std::string>& definition_id,
                            const std::optional<std::string>& property_name,
                            const std::optional<std::string>& element_id,
                            const std::optional<std::string>& vanished_value) {
  ObjectEvent e;
  e.object_id = std::string(object_id);
  e.event_kind = std::string(event_kind::kErasure);
  e.property_definition_id = definition_id;
  e.property_name = property_name;
  e.element_id = element_id;
  e.previous_value = vanished_value;
  // The id of the new event is dropped; callers here need only success or the error.
  auto id = record_object_event(conn, stamp, std::move(e));
  if (!id) return fail(id.error());
  return {};
}

Status record_value_erasure(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                            std::string_view definition_id) {
  // Checked before the name lookup, so that a call without a stamp costs no query.
  if (stamp == nullptr) return {};
  auto name = property_definition_name(conn, definition_id);
  if (!name) return fail(name.error());
  return erase_values(conn, stamp, object_id, definition_id, *name);
}

Status record_definition_erasure(db::Connection& conn, const ChangeStamp* stamp, std::string_view definition_id) {
  if (stamp == nullptr) return {};
  auto holders = list_objects_using_definition(conn, definition_id);
  if (!holders) return fail(holders.error());
  if (holders->empty()) return {};
  // Read once and shared by all holders, and only after the empty check, so an unused definition
  // costs just the holder query.
  auto name = property_definition_name(conn, definition_id);
  if (!name) return fail(name.error());
  for (const std::string& holder : *holders) {
    if (auto s = erase_values(conn, stamp, holder, definition_id, *name); !s) return s;
  }
  return {};
}

Status record_type_definitions_erasure(db::Connection& conn, const ChangeStamp* stamp,
                                       std::string_view object_type_id) {
  if (stamp == nullptr) return {};
  auto definitions = list_type_property_definitions(conn, object_type_id);
  if (!definitions) return fail(definitions.error());
  for (const PropertyDefinition& d : *definitions) {
    if (auto s = record_definition_erasure(conn, stamp, d.id); !s) return s;
  }
  return {};
}

Status record_relation_target_erasures(db::Connection& conn, const ChangeStamp* stamp,
                                       std::span<const std::string> target_object_ids) {
  if (stamp == nullptr || target_object_ids.empty()) return {};
  auto relations = list_relations_to_vanished(conn, target_object_ids);
  if (!relations) return fail(relations.error());
  // Many holders may point at one vanished target: its name is read once.
  std::map<std::string, std::string, std::less<>> vanished_values;
  for (const RelationToVanished& r : *relations) {
    // Three relations to the same target cause one name lookup and three events. The map lives for
    // this call only, so a name is never carried over to a later deletion.
    auto known = vanished_values.find(r.target_object_id);
    if (known == vanished_values.end()) {
      auto target_name = object_name_of(conn, r.target_object_id);
      if (!target_name) return fail(target_name.error());
      std::string value = reference_value(r.target_object_id, *target_name);
      known = vanished_values.emplace(r.target_object_id, std::move(value)).first;
    }
    const std::string& vanished = known->second;
    // The event goes to the object that holds the relation, not to the target. Unlike
    // erase_values, which lists all targets in one event, this names a single target as the
    // element, since the holder's other relations remain.
    if (auto s = record_erasure_event(conn, stamp, r.object_id, r.property_definition_id, r.definition_name,
                                      r.target_object_id, vanished);
        !s)
      return s;
  }
  return {};
}

Status record_tag_deletion_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view tag_id) {
  if (stamp == nullptr) return {};
  auto name = tag_name_of(conn, tag_id);
  if (!name) return fail(name.error());
  // The tag's reference text is the same for every holder, so it is built once before the loop.
  const std::string vanished = reference_value(tag_id, *name);
  auto holders = list_object_ids_with_tag(conn, tag_id);
  if (!holders) return fail(holders.error());
  const std::optional<std::string> element{std::string(tag_id)};
  for (const std::string& holder : *holders) {
    // A tag belongs to no property, so definition and name stay absent and the element alone tells
    // which tag vanished.
    if (auto s = record_erasure_event(conn, stamp, holder, std::nullopt, std::nullopt, element, vanished); !s)
      return s;
  }
  return {};
}

}  // namespace ombrel
