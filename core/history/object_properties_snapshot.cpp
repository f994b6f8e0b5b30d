/*
 * Reads an object's present state, then looks up a display name for each definition, tag and
 * related object that state mentions, and turns both into JSON text. A failed lookup ends the
 * build with its error, while an absent row merely leaves the id without a label. One call does
 * everything on the caller's connection and keeps nothing between calls.
 */
#include "core/history/object_properties_snapshot.hpp"

#include "core/journal/event_replay.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "core/records/properties_snapshot.hpp"
#include "json/record.hpp"

namespace ombrel {

namespace {

// Success does not mean a label was added: an absent row leaves the map untouched and still
// returns ok.
Status label_definition(db::Connection& conn, const std::string& definition_id, SnapshotLabels& labels) {
  auto definition = find_property_definition(conn, definition_id);
  if (!definition) return fail(definition.error());
  if (*definition) labels.definitions.insert_or_assign(definition_id, (*definition)->name);
  return {};
}

}  // namespace

Result<std::string> properties_snapshot_of_object(db::Connection& conn, std::string_view object_id) {
  PropertiesSnapshot snapshot;
  snapshot.format_version = kPropertiesSnapshotFormat;
  auto state = current_object_state(conn, object_id);
  if (!state) return fail(state.error());
  snapshot.state = std::move(*state);
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (*object) snapshot.object_type_id = (*object)->object_type_id;

  SnapshotLabels& labels = snapshot.labels;
  for (const auto& [definition_id, value] : snapshot.state.property_values) {
    if (auto s = label_definition(conn, definition_id, labels); !s) return fail(s.error());
  }
  for (const auto& [definition_id, targets] : snapshot.state.relations) {
    if (labels.definitions.contains(definition_id)) continue;  // same row, same answer
    if (auto s = label_definition(conn, definition_id, labels); !s) return fail(s.error());
  }
  for (const std::string& tag_id : snapshot.state.tag_ids) {
    auto tag = find_tag(conn, tag_id);
    if (!tag) return fail(tag.error());
    if (*tag) labels.tags.insert_or_assign(tag_id, std::move((*tag)->name));
  }
  // A target linked by two definitions is looked up once if it has a name; one without a name
  // never enters the labels, so it is asked for again under the next definition.
  for (const auto& [definition_id, targets] : snapshot.state.relations) {
    for (const std::string& target : targets) {
      if (labels.objects.contains(target)) continue;  // named by an earlier definition
      auto name = object_name_of(conn, target);
      if (!name) return fail(name.error());
      if (*name) labels.objects.insert_or_assign(target, std::move(**name));
    }
  }
  return json::to_text(snapshot);
}

}  // namespace ombrel
