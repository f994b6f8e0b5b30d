/*
 * Turns object type, view and property definition requests into calls on the core query functions,
 * and queues what was written for synchronisation. A command that writes goes through
 * with_workspace and receives the OpenWorkspace that the push functions need; one that reads goes
 * through with_workspace_read and receives a connection alone, so it has nothing to queue on. In a
 * writing command the order is write, read back where the write yields no row, then queue, so that
 * a refused write leaves before anything is queued and the queued record holds stored values. The
 * table at the end binds these functions to their command names and JSON arguments.
 */
#include "app/commands/object_types.hpp"

#include "app/commands/sync_push.hpp"
#include "core/model/properties.hpp"
#include "core/model/views.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/references.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel::app {

namespace {

// The Type as stored now, reported; "Type introuvable" when it is gone.
Result<ObjectType> report_type(OpenWorkspace& open, const std::string& id) {
  // The result has two layers: the outer one fails when the query itself fails, the inner optional
  // is empty when no row has this id. Both must be tested before the double dereference below.
  auto type = find_object_type(open.conn, id);
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type) return std::unexpected(object_type_not_found_error(id));
  // The push takes its own copy of the Type, and must come before the return, which moves the Type
  // out.
  queue_push(open, MetadataOp::UpsertObjectType{**type});
  return std::move(**type);
}

}  // namespace

TextResult<ObjectType> create_object_type_in_session(WorkspaceSession& ws, const std::string& name) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectType> {
    // The insert hands back the finished row, so no second read is needed here. On a refusal
    // `type` holds the error, the push is skipped and the same result carries the error to the
    // caller.
    auto type = insert_object_type(open.conn, name);
    if (type) queue_push(open, MetadataOp::UpsertObjectType{*type});
    return type;
  });
}

// An `update` with no field given still goes through report_type: it answers with the unchanged
// Type and queues an upsert for it.
TextResult<ObjectType> update_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                     const ObjectTypeUpdateInput& input) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectType> {
    // The values are matched by position, not by name. The first two have the same type, so
    // exchanging name and plural_name here would still compile and would store each in the other's
    // place.
    ObjectTypeUpdate update{input.name, input.plural_name, input.icon, input.color, input.description};
    if (auto updated = update_object_type_fields(open.conn, id, update); !updated)
      return std::unexpected(updated.error());
    return report_type(open, id);
  });
}

TextResult<ObjectType> rename_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                     const std::string& name) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectType> {
    // The refusal for a built-in Type needs only the id, so it is settled before the database is
    // touched. For example `task` stops here, while an unknown id such as `nope` passes and is
    // refused later as not found.
    if (auto editable = ensure_type_is_editable(id); !editable) return std::unexpected(editable.error());
    if (auto renamed = rename_user_object_type(open.conn, id, name); !renamed)
      return std::unexpected(renamed.error());
    return report_type(open, id);
  });
}

// An unknown id is a successful answer holding an empty optional, which reaches the client as JSON
// null, unlike in the writing commands, where it is an error.
TextResult<std::optional<ObjectType>> get_object_type_in_session(WorkspaceSession& ws, const std::string& id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return find_object_type(conn, id); });
}

TextResult<std::vector<ObjectType>> list_object_types_in_session(WorkspaceSession& ws) {
  return with_workspace_read(ws, [](db::Connection& conn) { return list_object_types_ordered(conn); });
}

TextResult<void> reorder_object_types_in_session(WorkspaceSession& ws, const std::vector<std::string>& ordered_ids) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // The positions are written first, because the loop below reads each Type again to queue it
    // with its new position. An empty list queues nothing.
    if (auto reordered = reorder_object_type_rows(open.conn, ordered_ids); !reordered) return reordered;
    // Only the listed ids are queued, in list order. With ["ty-b","nope","ty-a"] the upserts are
    // ty-b then ty-a: the lookup of `nope` succeeds with an empty optional and is passed over. An
    // id listed twice would be looked up and queued twice.
    for (const auto& id : ordered_ids) {
      auto type = find_object_type(open.conn, id);
      if (!type) return std::unexpected(std::move(type.error()));
      // `type` belongs to this turn of the loop and is not used again, so its content can be moved
      // into the operation.
      if (*type) queue_push(open, MetadataOp::UpsertObjectType{std::move(**type)});
    }
    return {};
  });
}

TextResult<std::int64_t> count_objects_of_type_in_session(WorkspaceSession& ws, const std::string& type_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return count_objects_in_type(conn, type_id); });
}

TextResult<std::int64_t> count_references_to_object_type_in_session(WorkspaceSession& ws,
                                                                   const std::string& type_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return count_references_to_type(conn, type_id); });
}

// The answer is a list of strings rather than of Object records, so a client that wants the
// objects themselves has to ask for them separately.
TextResult<std::vector<std::string>> list_incomplete_objects_for_type_in_session(WorkspaceSession& ws,
                                                                                const std::string& type_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return list_incomplete_objects_of_type(conn, type_id); });
}

TextResult<ObjectTypeView> create_object_type_view_in_session(WorkspaceSession& ws, const std::string& type_id,
                                                              const std::string& name, const std::string& view_kind,
                                                              const std::string& config) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectTypeView> {
    // `config` is handed on as plain text and is not parsed on this path: "pas du json" is
    // accepted and comes back unchanged. A reader of the view must therefore be ready for text
    // that is not JSON.
    auto view = insert_object_type_view(open.conn, type_id, name, view_kind, config);
    if (view) queue_push(open, MetadataOp::UpsertObjectTypeView{*view});
    return view;
  });
}

TextResult<ObjectTypeView> rename_object_type_view_in_session(WorkspaceSession& ws, const std::string& id,
                                                              const std::string& name) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectTypeView> {
    if (auto renamed = rename_object_type_view_row(open.conn, id, name); !renamed)
      return std::unexpected(renamed.error());
    // The rename yields only success or an error, while both the caller and the push need the
    // whole view, hence this second query.
    auto view = find_object_type_view(open.conn, id);
    if (!view) return std::unexpected(std::move(view.error()));
    if (!*view) return std::unexpected(object_type_not_found_error(id));
    queue_push(open, MetadataOp::UpsertObjectTypeView{**view});
    return std::move(**view);
  });
}

TextResult<void> update_object_type_view_config_in_session(WorkspaceSession& ws, const std::string& id,
                                                           const std::string& config) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto set = set_object_type_view_config(open.conn, id, config); !set) return set;
    auto view = find_object_type_view(open.conn, id);
    if (!view) return std::unexpected(std::move(view.error()));
    // This command returns no view, so a row missing at this point only means that there is
    // nothing to queue; the command still succeeds.
    if (*view) queue_push(open, MetadataOp::UpsertObjectTypeView{std::move(**view)});
    return {};
  });
}

TextResult<std::optional<ObjectTypeView>> get_object_type_view_in_session(WorkspaceSession& ws,
                                                                          const std::string& id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return find_object_type_view(conn, id); });
}

TextResult<void> delete_object_type_view_in_session(WorkspaceSession& ws, const std::string& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto deleted = delete_object_type_view_row(open.conn, id); !deleted) return deleted;
    // The row is gone by now, so the operation carries the id alone. Queuing it after the deletion
    // keeps a refused deletion from being sent on.
    queue_push(open, MetadataOp::DeleteObjectTypeView{id});
    return {};
  });
}

TextResult<std::vector<ObjectTypeView>> list_object_type_views_in_session(WorkspaceSession& ws,
                                                                          const std::string& type_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return list_type_views(conn, type_id); });
}

// `host_object_id` gives a meaning to filters whose value is the current object. Without a host
// such a filter matches nothing, while literal filters work as usual.
TextResult<std::vector<Object>> query_objects_for_view_in_session(WorkspaceSession& ws,
                                                                  const ObjectQueryFilters& filters,
                                                                  const std::optional<std::string>& host_object_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return query_view_objects(conn, filters, host_object_id); });
}

TextResult<std::vector<PropertyDefinition>> copy_property_definitions_in_session(
    WorkspaceSession& ws, const std::vector<std::string>& definition_ids, const std::string& target_type_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<std::vector<PropertyDefinition>> {
    // The target is checked before any copy is made, so a Type that takes no properties, such as
    // `page`, is refused with no definition written.
    if (auto accepted = ensure_type_accepts_properties(target_type_id); !accepted)
      return std::unexpected(accepted.error());
    // Unknown ids do not fail the call: ["d-2","nope","d-1"] gives two copies. An empty list gives
    // an empty answer and no push.
    auto copies = copy_type_property_definitions(open.conn, definition_ids, target_type_id);
    if (!copies) return copies;
    // The copies alone, as for one definition written (see push_definition_scope).
    for (const auto& copy : *copies) queue_push(open, MetadataOp::UpsertPropertyDefinition{copy});
    return copies;
  });
}

// A definition that already belongs to a Type is accepted too: promoting `d-1` succeeds and queues
// that definition again.
TextResult<PropertyDefinition> promote_property_to_type_in_session(WorkspaceSession& ws, const std::string& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<PropertyDefinition> {
    auto promoted = promote_definition_to_type(open.conn, id);
    if (!promoted) return promoted;
    // Unlike queue_push, this step can fail, and its error then becomes the answer of the command
    // even though the promotion itself succeeded.
    if (auto pushed = push_definition_scope(open, *promoted); !pushed) return std::unexpected(pushed.error());
    return promoted;
  });
}

// In an entry the argument descriptors follow the order of the lambda's parameters, and the text
// in a descriptor is the JSON key clients send. Many parameters are plain strings, so two
// descriptors in the wrong order would compile and silently exchange their values. Renaming a C++
// parameter is harmless; changing a key or a command name breaks callers.
std::vector<CommandEntry> object_type_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Ids = std::vector<S>;
  // One descriptor serves every entry: it supplies the session as the first lambda parameter and
  // is not read from the client's JSON.
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command("create_object_type", Execution::Sync,
              [](const Ws& ws, const S& name) { return create_object_type_in_session(*ws, name); }, state,
              arg::Json<S>{"name"}),
      command("update_object_type", Execution::Sync,
              [](const Ws& ws, const S& id, const ObjectTypeUpdateInput& update) {
                return update_object_type_in_session(*ws, id, update);
              },
              state, arg::Json<S>{"id"}, arg::Json<ObjectTypeUpdateInput>{"update"}),
      command("rename_object_type", Execution::Sync,
              [](const Ws& ws, const S& id, const S& name) { return rename_object_type_in_session(*ws, id, name); },
              state, arg::Json<S>{"id"}, arg::Json<S>{"name"}),
      command("get_object_type", Execution::Sync,
              [](const Ws& ws, const S& id) { return get_object_type_in_session(*ws, id); }, state,
              arg::Json<S>{"id"}),
      command("list_object_types", Execution::Sync, [](const Ws& ws) { return list_object_types_in_session(*ws); },
              state),
      command("reorder_object_types", Execution::Sync,
              [](const Ws& ws, const Ids& ids) { return reorder_object_types_in_session(*ws, ids); }, state,
              arg::Json<Ids>{"orderedIds"}),
      command("count_objects_of_type", Execution::Sync,
              [](const Ws& ws, const S& type_id) { return count_objects_of_type_in_session(*ws, type_id); }, state,
              arg::Json<S>{"objectTypeId"}),
      command("count_references_to_object_type", Execution::Sync,
              [](const Ws& ws, const S& type_id) { return count_references_to_object_type_in_session(*ws, type_id); },
              state, arg::Json<S>{"objectTypeId"}),
      command("list_incomplete_objects_for_type", Execution::Sync,
              [](const Ws& ws, const S& type_id) {
                return list_incomplete_objects_for_type_in_session(*ws, type_id);
              },
              state, arg::Json<S>{"objectTypeId"}),
      command("create_object_type_view", Execution::Sync,
              [](const Ws& ws, const S& type_id, const S& name, const S& kind, const S& config) {
                // Four strings in a row: type, name, kind, config. Their order has to agree in the
                // lambda, in this call and in the descriptors below.
                return create_object_type_view_in_session(*ws, type_id, name, kind, config);
              },
              state, arg::Json<S>{"objectTypeId"}, arg::Json<S>{"name"}, arg::Json<S>{"viewKind"},
              arg::Json<S>{"config"}),
      command("rename_object_type_view", Execution::Sync,
              [](const Ws& ws, const S& id, const S& name) { return rename_object_type_view_in_session(*ws, id, name); },
              state, arg::Json<S>{"id"}, arg::Json<S>{"name"}),
      command("update_object_type_view_config", Execution::Sync,
              [](const Ws& ws, const S& id, const S& config) {
                return update_object_type_view_config_in_session(*ws, id, config);
              },
              state, arg::Json<S>{"id"}, arg::Json<S>{"config"}),
      command("get_object_type_view", Execution::Sync,
              [](const Ws& ws, const S& id) { return get_object_type_view_in_session(*ws, id); }, state,
              arg::Json<S>{"id"}),
      command("delete_object_type_view", Execution::Sync,
              [](const Ws& ws, const S& id) { return delete_object_type_view_in_session(*ws, id); }, state,
              arg::Json<S>{"id"}),
      command("list_object_type_views", Execution::Sync,
              [](const Ws& ws, const S& type_id) { return list_object_type_views_in_session(*ws, type_id); }, state,
              arg::Json<S>{"objectTypeId"}),
      command("query_objects_for_view", Execution::Sync,
              [](const Ws& ws, const ObjectQueryFilters& filters, const std::optional<S>& host) {
                // `host` is optional in the JSON as well: a request may leave out hostObjectId or
                // send null, and both arrive as an empty optional.
                return query_objects_for_view_in_session(*ws, filters, host);
              },
              state, arg::Json<ObjectQueryFilters>{"filters"}, arg::Json<std::optional<S>>{"hostObjectId"}),
      command("copy_property_definitions", Execution::Sync,
              [](const Ws& ws, const Ids& ids, const S& target) {
                return copy_property_definitions_in_session(*ws, ids, target);
              },
              state, arg::Json<Ids>{"definitionIds"}, arg::Json<S>{"targetTypeId"}),
      command("promote_property_to_type", Execution::Sync,
              [](const Ws& ws, const S& id) { return promote_property_to_type_in_session(*ws, id); }, state,
              arg::Json<S>{"id"}),
  };
}

}  // namespace ombrel::app
