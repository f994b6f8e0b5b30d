#include "app/commands/properties.hpp"

#include "app/commands/sync_push.hpp"
#include "core/model/properties.hpp"
#include "core/model/value_conformance.hpp"
#include "core/model/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel::app {

TextResult<PropertyDefinition> upsert_property_definition_in_session(WorkspaceSession& ws,
                                                                    const PropertyDefinition& definition,
                                                                    const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Result<PropertyDefinition> {
    auto stored = find_property_definition(open.conn, definition.id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    const bool same_scope = *stored && (*stored)->object_type_id == definition.object_type_id &&
                            (*stored)->owner_object_id == definition.owner_object_id;
    if (!same_scope) {
      if (auto accepted = ensure_definition_target_accepts_properties(object_model_lookup(open.conn), definition);
          !accepted)
        return std::unexpected(accepted.error());
    }
    auto conformed = save_property_definition(open.conn, definition, &stamp);
    if (!conformed) return std::unexpected(std::move(conformed.error()));
    auto read = find_property_definition(open.conn, definition.id);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::unexpected(make_subject_error(definition.id, "définition tout juste écrite introuvable"));
    if (auto pushed = push_definition_scope(open, **read); !pushed) return std::unexpected(pushed.error());
    for (const auto& object_id : *conformed) {
      if (auto pushed = push_object_with_values(open, object_id); !pushed) return std::unexpected(pushed.error());
    }
    return std::move(**read);
  });
}

TextResult<Ids> remove_property_definition_in_session(WorkspaceSession& ws, const std::string& id,
                                                      DefinitionRemoval mode, const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Result<Ids> {
    auto before = find_property_definition(open.conn, id);
    if (!before) return std::unexpected(std::move(before.error()));
    auto holders = list_objects_using_definition(open.conn, id);
    if (!holders) return holders;
    const bool localize = mode == DefinitionRemoval::Localize;
    if (auto removed = remove_property_definition_with_values(open.conn, id, localize, &stamp); !removed)
      return std::unexpected(removed.error());
    if (*before) {
      if (auto pushed = push_definition_scope(open, **before); !pushed) return std::unexpected(pushed.error());
    }
    auto after = find_property_definition(open.conn, id);
    if (!after) return std::unexpected(std::move(after.error()));
    if (!*after) queue_push(open, MetadataOp::DeletePropertyDefinition{id});
    if (localize) {
      for (const auto& object_id : *holders) {
        if (auto pushed = push_object_with_values(open, object_id); !pushed) return std::unexpected(pushed.error());
      }
    }
    return holders;
  });
}

TextResult<void> reorder_property_definitions_in_session(WorkspaceSession& ws, const Ids& ordered_ids) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto reordered = reorder_property_definition_rows(open.conn, ordered_ids); !reordered) return reordered;
    if (ordered_ids.empty()) return {};
    // The page orders the definitions of one Type or one object at a time.
    auto first = find_property_definition(open.conn, ordered_ids.front());
    if (!first) return std::unexpected(std::move(first.error()));
    if (!*first) return {};
    if ((*first)->object_type_id) return push_type_property_definitions(open, *(*first)->object_type_id);
    return push_definition_scope(open, **first);
  });
}

TextResult<std::vector<PropertyDefinition>> list_local_definitions_for_objects_in_session(WorkspaceSession& ws,
                                                                                         const Ids& object_ids) {
  return with_workspace_read(ws, [&](db::Connection& conn) -> Result<std::vector<PropertyDefinition>> {
    if (object_ids.empty()) return std::vector<PropertyDefinition>{};
    return list_local_definitions_of_objects(conn, object_ids);
  });
}

TextResult<void> set_property_value_in_session(WorkspaceSession& ws, const std::string& object_id,
                                               const std::string& definition_id, const std::string& value,
                                               const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    auto set = write_values_that_go_in_a_push(open, object_id, [&] {
      return set_property_value_row(open.conn, object_id, definition_id, value, &stamp);
    });
    if (!set) return set;
    return push_object_with_values(open, object_id);
  });
}

TextResult<void> clear_property_value_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                 const std::string& definition_id, const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    if (auto cleared = delete_property_value_row(open.conn, object_id, definition_id, &stamp); !cleared)
      return cleared;
    return push_object_with_values(open, object_id);
  });
}

TextResult<void> replace_property_values_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                    const std::vector<PropertyValue>& values, const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    auto replaced = write_values_that_go_in_a_push(
        open, object_id, [&] { return replace_property_value_rows(open.conn, object_id, values, &stamp); });
    if (!replaced) return replaced;
    return push_object_with_values(open, object_id);
  });
}

TextResult<void> replace_relation_values_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                    const std::vector<RelationValue>& relations,
                                                    const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    if (auto replaced = replace_relation_value_rows(open.conn, object_id, relations, &stamp); !replaced)
      return replaced;
    return push_object_with_values(open, object_id);
  });
}

namespace {

// A listing: one core read with one argument, its rows as they come.
template <class Read>
auto listing(std::string_view name, std::string_view key, Read read) {
  return command(
      name, Execution::Sync,
      [read](const std::shared_ptr<WorkspaceSession>& ws, const std::string& arg) {
        return with_workspace_read(*ws, [&](db::Connection& conn) { return read(conn, arg); });
      },
      arg::State<WorkspaceSession>{"state"}, arg::Json<std::string>{key});
}

}  // namespace

std::vector<CommandEntry> property_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command("upsert_property_definition", Execution::Sync,
              [](const Ws& ws, const PropertyDefinition& definition, const Author& by) {
                return upsert_property_definition_in_session(*ws, definition, by);
              },
              state, arg::Json<PropertyDefinition>{"definition"}, arg::Json<Author>{"changedBy"}),
      command("remove_property_definition", Execution::Sync,
              [](const Ws& ws, const S& id, DefinitionRemoval mode, const Author& by) {
                return remove_property_definition_in_session(*ws, id, mode, by);
              },
              state, arg::Json<S>{"id"}, arg::Json<DefinitionRemoval>{"mode"}, arg::Json<Author>{"changedBy"}),
      command("reorder_property_definitions", Execution::Sync,
              [](const Ws& ws, const Ids& ids) { return reorder_property_definitions_in_session(*ws, ids); }, state,
              arg::Json<Ids>{"orderedIds"}),
      command("list_local_definitions_for_objects", Execution::Sync,
              [](const Ws& ws, const Ids& ids) { return list_local_definitions_for_objects_in_session(*ws, ids); },
              state, arg::Json<Ids>{"objectIds"}),
      command("set_property_value", Execution::Sync,
              [](const Ws& ws, const S& object_id, const S& definition_id, const S& value, const Author& by) {
                return set_property_value_in_session(*ws, object_id, definition_id, value, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<S>{"propertyDefinitionId"}, arg::Json<S>{"value"},
              arg::Json<Author>{"changedBy"}),
      command("clear_property_value", Execution::Sync,
              [](const Ws& ws, const S& object_id, const S& definition_id, const Author& by) {
                return clear_property_value_in_session(*ws, object_id, definition_id, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<S>{"propertyDefinitionId"}, arg::Json<Author>{"changedBy"}),
      command("replace_property_values", Execution::Sync,
              [](const Ws& ws, const S& object_id, const std::vector<PropertyValue>& values, const Author& by) {
                return replace_property_values_in_session(*ws, object_id, values, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<std::vector<PropertyValue>>{"values"},
              arg::Json<Author>{"changedBy"}),
      command("replace_relation_values", Execution::Sync,
              [](const Ws& ws, const S& object_id, const std::vector<RelationValue>& relations, const Author& by) {
                return replace_relation_values_in_session(*ws, object_id, relations, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<std::vector<RelationValue>>{"relations"},
              arg::Json<Author>{"changedBy"}),
      listing("list_property_values", "objectId",
              [](db::Connection& c, const S& id) { return list_property_values_of_object(c, id); }),
      listing("list_relation_values", "objectId",
              [](db::Connection& c, const S& id) { return list_relation_values_of_object(c, id); }),
      listing("list_relation_values_by_type", "objectTypeId",
              [](db::Connection& c, const S& id) { return list_relation_values_of_type(c, id); }),
      listing("list_relations_resolved_by_type", "objectTypeId",
              [](db::Connection& c, const S& id) { return list_relations_with_targets_of_type(c, id); }),
      listing("list_relations_resolved_for_object", "objectId",
              [](db::Connection& c, const S& id) { return relations_for_object_resolved(c, id); }),
      // With a limit, one page: after the value of object `afterObjectId` and definition `afterDefinitionId`.
      command("list_property_values_by_type", Execution::Sync,
              [](const Ws& ws, const S& type_id, const std::optional<S>& after_object_id,
                 const std::optional<S>& after_definition_id, const std::optional<std::int64_t>& limit) {
                return with_workspace_read(*ws, [&](db::Connection& conn) {
                  if (!limit) return list_property_values_of_type(conn, type_id);
                  return list_property_values_of_type_page(conn, type_id, after_object_id,
                                                           after_definition_id.value_or(""), *limit);
                });
              },
              state, arg::Json<S>{"objectTypeId"}, arg::Json<std::optional<S>>{"afterObjectId"},
              arg::Json<std::optional<S>>{"afterDefinitionId"}, arg::Json<std::optional<std::int64_t>>{"limit"}),
      listing("list_property_definitions_for_object", "objectId",
              [](db::Connection& c, const S& id) { return list_object_property_definitions(c, id); }),
      listing("list_property_definitions_for_type", "objectTypeId",
              [](db::Connection& c, const S& id) { return list_type_property_definitions(c, id); }),
      command("count_property_values_to_conform", Execution::Sync,
              [](const Ws& ws, const S& id, const S& value_kind, const S& container_kind) {
                return with_workspace_read(*ws, [&](db::Connection& conn) {
                  return tally_values_to_conform(conn, id, value_kind, container_kind);
                });
              },
              state, arg::Json<S>{"id"}, arg::Json<S>{"valueKind"}, arg::Json<S>{"containerKind"}),
      listing("count_property_definition_usage", "id",
              [](db::Connection& c, const S& id) { return count_definition_usage(c, id); }),
      command("list_all_property_definitions", Execution::Sync,
              [](const Ws& ws) {
                return with_workspace_read(*ws, [](db::Connection& conn) { return list_every_property_definition(conn); });
              },
              state),
  };
}

}  // namespace ombrel::app
