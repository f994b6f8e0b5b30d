/*
 * Runs the suggestion commands on the workspace the session has open. Both adopting functions
 * follow one order: note the ids of the objects' own definitions, adopt the proposal in the local
 * database, queue the Type's definitions, queue each object with its values, then queue the
 * deletion of the noted definitions that are gone. An error at a step ends the sequence there and
 * becomes the answer. Listing and dismissing proposals go straight to the core function and queue
 * nothing. The command table at the end ties JSON arguments to these functions and stamps each
 * adoption as it is called.
 */
#include "app/commands/type_suggestions.hpp"

#include <algorithm>

#include "app/commands/sync_push.hpp"
#include "core/query/object_types.hpp"
#include "core/query/properties.hpp"

namespace ombrel::app {

namespace {

// The listed objects' own definitions of the adopted names, read before the
// adoption moves their values onto the Type's definitions and deletes them.
Result<std::vector<std::string>> own_definitions_named(db::Connection& conn,
                                                       const std::vector<std::string>& object_ids,
                                                       const std::vector<std::string>& names) {
  // Ids follow the order of object_ids, and the deletions are later queued in that same order. An
  // id that names no object adds nothing and is no error.
  std::vector<std::string> ids;
  for (const auto& object_id : object_ids) {
    auto own = list_object_property_definitions(conn, object_id);
    if (!own) return std::unexpected(std::move(own.error()));
    // The owner check keeps out definitions the object does not own itself, the name check those
    // the adoption was not asked to take over. The list is local to this pass, so the id can be
    // moved out of it.
    for (auto& d : *own)
      if (d.owner_object_id == object_id && std::find(names.begin(), names.end(), d.name) != names.end())
        ids.push_back(std::move(d.id));
  }
  return ids;
}

// Each object with its values, then the deletion of each own definition the
// adoption took away: without it the other copies would keep an empty
// property of the object's own beside the Type's.
Status push_objects(OpenWorkspace& open, const std::vector<std::string>& object_ids,
                    const std::vector<std::string>& own_before) {
  for (const auto& id : object_ids) {
    if (auto pushed = push_object_with_values(open, id); !pushed) return pushed;
  }
  // Having been noted before the adoption does not prove that a definition was removed, so each id
  // is looked up again and only a missing one is queued for deletion. One that is still stored
  // stays on the other copies too.
  for (const auto& id : own_before) {
    // Two levels to test: the outer result tells whether the lookup ran, the inner optional
    // whether the definition still exists. Testing only the outer one would never queue a
    // deletion.
    auto kept = find_property_definition(open.conn, id);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (!*kept) queue_push(open, MetadataOp::DeletePropertyDefinition{id});
  }
  return {};
}

}  // namespace

TextResult<std::vector<TypeSuggestion>> suggest_object_types_in_session(WorkspaceSession& ws) {
  return with_workspace(ws,
                        [](OpenWorkspace& open) { return suggest_types_from_local_properties(open.conn); });
}

TextResult<ObjectType> create_type_from_suggestion_in_session(WorkspaceSession& ws,
                                                              const std::vector<std::string>& object_ids,
                                                              const std::vector<std::string>& property_names,
                                                              const std::string& new_type_name,
                                                              const ChangeStamp& stamp) {
  // The return type is spelled out because the branches return both std::unexpected and a Result,
  // from which the lambda could not deduce a single type.
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectType> {
    auto own_before = own_definitions_named(open.conn, object_ids, property_names);
    if (!own_before) return std::unexpected(std::move(own_before.error()));
    // With no existing id and a name given, the adoption makes a new Type; the attach function
    // below passes the same two arguments the other way round.
    auto made =
        adopt_type_suggestion(open.conn, object_ids, property_names, std::nullopt, new_type_name, &stamp);
    if (!made) return made;
    // The Type is read back so that the queue gets the row as stored. It goes in ahead of its
    // definitions and of the objects, which refer to it. The move empties only this second copy,
    // so made can still be returned.
    auto stored = find_object_type(open.conn, made->id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored) queue_push(open, MetadataOp::UpsertObjectType{std::move(**stored)});
    if (auto pushed = push_type_property_definitions(open, made->id); !pushed)
      return std::unexpected(pushed.error());
    if (auto pushed = push_objects(open, object_ids, *own_before); !pushed) return std::unexpected(pushed.error());
    return made;
  });
}

TextResult<ObjectType> attach_objects_to_type_from_suggestion_in_session(
    WorkspaceSession& ws, const std::vector<std::string>& object_ids,
    const std::vector<std::string>& property_names, const std::string& existing_type_id,
    const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ObjectType> {
    auto own_before = own_definitions_named(open.conn, object_ids, property_names);
    if (!own_before) return std::unexpected(std::move(own_before.error()));
    auto type =
        adopt_type_suggestion(open.conn, object_ids, property_names, existing_type_id, std::nullopt, &stamp);
    if (!type) return type;
    // The Type row itself is not queued here, since it existed before the call; only its
    // definitions and the listed objects have changed.
    if (auto pushed = push_type_property_definitions(open, existing_type_id); !pushed)
      return std::unexpected(pushed.error());
    if (auto pushed = push_objects(open, object_ids, *own_before); !pushed) return std::unexpected(pushed.error());
    return type;
  });
}

TextResult<void> dismiss_type_suggestion_in_session(WorkspaceSession& ws, const std::string& signature,
                                                    const std::vector<std::string>& object_ids) {
  return with_workspace(
      ws, [&](OpenWorkspace& open) { return dismiss_type_suggestion_key(open.conn, signature, object_ids); });
}

std::vector<CommandEntry> type_suggestion_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Ids = std::vector<std::string>;
  using Author = std::optional<std::string>;
  const arg::State<WorkspaceSession> state{"state"};
  // The descriptors after each handler stand in the order of its parameters. The object ids and
  // the property names share one type, so swapping their two descriptors would still compile and
  // would exchange the lists.
  return {
      command(
          "suggest_object_types", Execution::Sync,
          [](const Ws& ws) { return suggest_object_types_in_session(*ws); }, state),
      command(
          "create_type_from_suggestion", Execution::Sync,
          [](const Ws& ws, const Ids& objects, const Ids& names, const S& type_name, const Author& by) {
            return create_type_from_suggestion_in_session(*ws, objects, names, type_name,
                                                          ChangeStamp::now(by));
          },
          state, arg::Json<Ids>{"objectIds"}, arg::Json<Ids>{"propertyNames"}, arg::Json<S>{"newTypeName"},
          arg::Json<Author>{"changedBy"}),
      command(
          "attach_objects_to_type_from_suggestion", Execution::Sync,
          [](const Ws& ws, const S& type_id, const Ids& objects, const Ids& names, const Author& by) {
            // The handler receives the Type id first, while the session function takes it after
            // the two lists, so the arguments are reordered here.
            return attach_objects_to_type_from_suggestion_in_session(*ws, objects, names, type_id,
                                                                     ChangeStamp::now(by));
          },
          state, arg::Json<S>{"existingTypeId"}, arg::Json<Ids>{"objectIds"}, arg::Json<Ids>{"propertyNames"},
          arg::Json<Author>{"changedBy"}),
      command(
          "dismiss_type_suggestion", Execution::Sync,
          [](const Ws& ws, const S& signature, const Ids& objects) {
            return dismiss_type_suggestion_in_session(*ws, signature, objects);
          },
          state, arg::Json<S>{"signature"}, arg::Json<Ids>{"objectIds"}),
  };
}

}  // namespace ombrel::app
