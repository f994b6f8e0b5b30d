/*
 * Reads rows back from the workspace database and hands them to `queue_push` as whole-record
 * operations, so that what goes out is the stored state and not what a caller believes it wrote.
 * Callers therefore write first and push afterwards. Tree placements and definition scopes both go
 * through `push_object_with_values`, which puts the object ahead of what refers to it. `values_of`
 * serves both the push and the size check, so the size measured is that of the operation a push
 * would build.
 */
#include "app/commands/sync_push.hpp"

#include "app/commands/frame.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/references.hpp"
#include "core/query/tags.hpp"
#include "core/query/tree.hpp"
#include "core/sync/queue.hpp"

namespace ombrel::app {

namespace {

// The object's values and relations as one operation reports them.
Result<MetadataOp::SetPropertyValues> values_of(db::Connection& conn, std::string_view object_id) {
  auto values = list_property_values_of_object(conn, object_id);
  if (!values) return std::unexpected(std::move(values.error()));
  auto relations = list_relation_values_of_object(conn, object_id);
  if (!relations) return std::unexpected(std::move(relations.error()));
  return MetadataOp::SetPropertyValues{std::string(object_id), std::move(*values), std::move(*relations)};
}

}  // namespace

Status push_object_with_values(OpenWorkspace& open, std::string_view object_id) {
  auto object = find_object(open.conn, object_id);
  if (!object) return std::unexpected(std::move(object.error()));
  // The outer result is a failed read, the inner one a missing row.
  if (!*object) return {};
  queue_push(open, MetadataOp::UpsertObject{std::move(**object)});
  auto definitions = list_local_property_definitions(open.conn, object_id);
  if (!definitions) return std::unexpected(std::move(definitions.error()));
  // Ahead of the values, which name their definition by id. Only the object's own definitions go:
  // a value held under a Type's definition travels without that definition.
  for (auto& definition : *definitions) queue_push(open, MetadataOp::UpsertPropertyDefinition{std::move(definition)});
  auto values = values_of(open.conn, object_id);
  if (!values) return std::unexpected(std::move(values.error()));
  queue_push(open, std::move(*values));
  return {};
}

Status write_values_that_go_in_a_push(OpenWorkspace& open, std::string_view object_id,
                                      const std::function<Status()>& write) {
  // Without a remote the write runs with no scope and no size limit.
  if (!open.remote) return write();
  auto scope = db::TransactionScope::begin(open.conn);
  if (!scope) return std::unexpected(std::move(scope.error()));
  // Returning before the commit also undoes whatever a failed write had already changed.
  if (auto written = write(); !written) return written;
  auto values = values_of(open.conn, object_id);
  if (!values) return std::unexpected(std::move(values.error()));
  // The whole operation is measured as serialized, inside the transaction, so values the write did
  // not touch count too.
  const std::size_t bytes = MetadataOp(std::move(*values)).serialize().size();
  if (!goes_in_a_push_body(bytes)) {
    auto refusal = describe_values_too_large(open.conn, object_id, bytes);
    if (!refusal) return std::unexpected(std::move(refusal.error()));
    return fail(CoreError::rule(std::move(*refusal)));  // the scope's end undoes the write
  }
  // The one path with a remote that keeps the write.
  return scope->commit();
}

Status push_tree_placement(OpenWorkspace& open, std::string_view entry_id) {
  auto entry = find_tree_entry(open.conn, entry_id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!*entry) return {};
  return push_tree_placement(open, std::move(**entry));
}

Status push_tree_placement(OpenWorkspace& open, TreeEntry entry) {
  // The entry bears the id of the object it places; the object travels first.
  if (auto pushed = push_object_with_values(open, entry.id); !pushed) return pushed;
  // Moved only now, since the call above reads `entry.id` through a view. A missing object does
  // not stop the placement.
  queue_push(open, MetadataOp::SetTreePlacement{std::move(entry)});
  return {};
}

Status push_object_tags(OpenWorkspace& open, std::string_view object_id) {
  auto tags = list_tags_of_object(open.conn, object_id);
  if (!tags) return std::unexpected(std::move(tags.error()));
  MetadataOp::SetObjectTags op{std::string(object_id), {}};
  op.tag_ids.reserve(tags->size());
  for (auto& tag : *tags) op.tag_ids.push_back(std::move(tag.id));
  // An empty list is queued too, otherwise the removal of the last tag would go unreported.
  queue_push(open, op);
  return {};
}

Status push_object_references(OpenWorkspace& open, std::string_view object_id) {
  auto object = find_object(open.conn, object_id);
  if (!object) return std::unexpected(std::move(object.error()));
  // An empty target list cannot tell a missing object from one without references, hence the
  // lookup.
  if (!*object) return {};
  auto targets = list_reference_targets(open.conn, object_id);
  if (!targets) return std::unexpected(std::move(targets.error()));
  queue_push(open, MetadataOp::SetObjectReferences{std::string(object_id), std::move(*targets)});
  return {};
}

Status push_type_property_definitions(OpenWorkspace& open, std::string_view object_type_id) {
  auto definitions = list_type_property_definitions(open.conn, object_type_id);
  if (!definitions) return std::unexpected(std::move(definitions.error()));
  for (auto& definition : *definitions) queue_push(open, MetadataOp::UpsertPropertyDefinition{std::move(definition)});
  return {};
}

Status push_definition_scope(OpenWorkspace& open, const PropertyDefinition& definition) {
  // The definition alone: its Type's others are as this copy last had them,
  // which may be before another member deleted one, and would make it again.
  if (definition.object_type_id) {
    auto stored = find_property_definition(open.conn, definition.id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // The argument chooses the scope, the stored row gives the content; a row no longer tied to a
    // Type is skipped.
    if (*stored && (*stored)->object_type_id)
      queue_push(open, MetadataOp::UpsertPropertyDefinition{std::move(**stored)});
  }
  // Runs whether or not the definition was found, as a removed local definition shows only by its
  // absence from the owner's list.
  if (definition.owner_object_id) return push_object_with_values(open, *definition.owner_object_id);
  return {};
}

}  // namespace ombrel::app
