/*
 * Puts the object commands to work on an open workspace: object_commands binds each name to a
 * lambda that unpacks the decoded arguments and calls a function here or a core query. Changes run
 * inside with_change, which hands them the open workspace and a change stamp; the lookups and
 * listings run inside with_workspace_read. A change first checks what its Type allows, then
 * writes, and only then rebuilds search entries and queues what is to be sent, so a refused write
 * reports nothing. Errors travel as values, and the first one met normally ends the function.
 */
#include "app/commands/objects.hpp"

#include "app/commands/search.hpp"
#include "app/commands/sync_push.hpp"
#include "app/state/live_content_rooms.hpp"
#include "core/content/content_cache.hpp"
#include "core/content/content_store.hpp"
#include "core/content/search.hpp"
#include "core/history/versions.hpp"
#include "core/journal/events.hpp"
#include "core/db/statements.hpp"
#include "core/model/retyping.hpp"
#include "core/model/templates.hpp"
#include "core/model/property_values.hpp"
#include "core/query/object_types.hpp"
#include "core/query/properties.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel::app {

// Both variants are function-local statics, built on the first call, so the returned reference
// stays valid for the rest of the run and callers need not copy it. They share `load` and differ
// only in what follows an append.
const TemplateContent& template_content(bool remote) {
  const auto load = [](db::Connection& conn, std::string_view id) { return load_content_doc(conn, id); };
  static const TemplateContent here{load,
                                    [](db::Connection& conn, std::string_view id, const db::Bytes& update) {
                                      return append_content_update(conn, id, update, std::nullopt);
                                    }};
  // The server learns the text from this copy's room, not from its push.
  static const TemplateContent held_on_server{
      load, [](db::Connection& conn, std::string_view id, const db::Bytes& update) -> Status {
        // The append comes first and its failure returns at once, so content is marked unsent only
        // when there is a stored update to send.
        if (auto appended = append_content_update(conn, id, update, std::nullopt); !appended) return appended;
        return mark_cached_content_unsent(conn, id);
      }};
  return remote ? held_on_server : here;
}

namespace {

// The write stays when the search entries cannot be rebuilt; the picture is
// still reported, then the failure answered.
Status reindex_and_push(OpenWorkspace& open, const std::string& id) {
  // The outcome is kept rather than checked here, so that a failed rebuild does not stop the push.
  // When both fail, the push's error is the one answered.
  auto reindexed = reindex_object_and_backlinks(open.conn, id, open.remote);
  if (auto pushed = push_object_with_values(open, id); !pushed) return pushed;
  return reindexed;
}

}  // namespace

// Works in two stages split by the commit: the row, the template's content and the default values
// stand or fall together, then the search entries and pushes follow for an object that is sure to
// exist.
TextResult<Object> create_object_in_session(WorkspaceSession& ws, const NewObjectInput& input) {
  return with_change(ws, input.created_by, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Result<Object> {
    if (auto allowed = ensure_not_native_creation(input.object_type_id); !allowed)
      return std::unexpected(allowed.error());
    // An empty `placement` object still counts as one: `{}` gives a TreePlacement with neither
    // parent nor position, and the placement is pushed at the end. Only a missing placement leaves
    // this unset.
    std::optional<TreePlacement> placement;
    if (input.placement) placement = TreePlacement{input.placement->parent_entry_id, input.placement->position};
    // One transaction: a template that is missing or meant for another Type
    // leaves no unfilled object behind.
    auto scope = db::TransactionScope::begin(open.conn);
    // Every return between here and the commit leaves `scope` uncommitted, which is how a later
    // refusal takes the inserted row away again.
    if (!scope) return std::unexpected(std::move(scope.error()));
    auto created =
        create_object_in_tree(open.conn, NewObject{input.object_type_id, input.name, input.icon, input.created_by},
                              placement);
    if (!created) return created;
    // The template is applied after the insertion because it needs the new object's id to fill.
    if (input.template_id) {
      if (auto filled =
              instantiate_template(open.conn, template_content(open.remote), *input.template_id, created->id, &stamp);
          !filled)
        return std::unexpected(std::move(filled.error()));
    }
    // Still inside the transaction: if the defaults fail, the object and all the template brought
    // are dropped with them.
    if (auto defaults = insert_default_property_value(open.conn, created->id, created->object_type_id, &stamp);
        !defaults)
      return std::unexpected(defaults.error());
    // Must precede the indexing and the pushes, or they could announce an object that is then
    // rolled back.
    if (auto committed = scope->commit(); !committed) return std::unexpected(committed.error());
    // Searchable at once, and the mentions a template brought are backlinks.
    if (auto pushed = reindex_and_push(open, created->id); !pushed) return std::unexpected(pushed.error());
    // The picture is already queued at this point, so the tags follow the object they belong to.
    if (input.template_id) {
      if (auto pushed = push_object_tags(open, created->id); !pushed) return std::unexpected(pushed.error());
      if (auto linked = reindex_returned_objects_in(open, {created->id}); !linked)
        return std::unexpected(linked.error());
    }
    // Comes last: with both a template and a placement the order is picture, tags, picture again,
    // placement.
    if (placement) {
      if (auto pushed = push_tree_placement(open, created->id); !pushed) return std::unexpected(pushed.error());
    }
    return created;
  });
}

TextResult<std::optional<Object>> get_object_in_session(WorkspaceSession& ws, const std::string& id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return find_object(conn, id); });
}

// Sets the name alone and leaves the other fields of the ObjectUpdate absent, so they stay as
// stored. An unknown id is refused by update_object_fields, before anything is indexed or pushed.
TextResult<void> rename_object_in_session(WorkspaceSession& ws, const std::string& id, const std::string& name,
                                          const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    ObjectUpdate update;
    update.name = name;
    if (auto updated = update_object_fields(open.conn, id, update, &stamp); !updated) return updated;
    return reindex_and_push(open, id);
  });
}

TextResult<void> update_object_in_session(WorkspaceSession& ws, const std::string& id,
                                          const ObjectUpdateInput& input, const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    auto current = find_object(open.conn, id);
    if (!current) return std::unexpected(std::move(current.error()));
    // For an unknown id both this check and the retyping are skipped; update_object_fields then
    // gives the refusal, even when the update is empty.
    if (*current) {
      // A missing `is_template` is checked as false, so a whiteboard can be updated without it or
      // with false, while true is refused.
      if (auto allowed = ensure_object_update_allowed((*current)->object_type_id, input.object_type_id,
                                                      input.is_template.value_or(false));
          !allowed)
        return allowed;
    }
    ObjectUpdate update;
    update.name = input.name;
    update.object_type_id = input.object_type_id;
    update.is_template = input.is_template;
    update.icon = input.icon;
    update.template_target_type_id = input.template_target_type_id;
    // Another Type goes through the retyping, as set_object_type does: the
    // fields alone would leave the values under definitions the object no
    // longer lists.
    std::vector<std::string> deleted_definitions;
    // Naming the Type the object already has is no retyping; the id then simply stays in `update`.
    if (*current && input.object_type_id && *input.object_type_id != (*current)->object_type_id) {
      // Two failures are told apart: a lookup that fails passes its own error on, while an id no
      // row holds becomes a rule refusal naming that id.
      auto type = find_object_type(open.conn, *input.object_type_id);
      if (!type) return std::unexpected(std::move(type.error()));
      if (!*type)
        return std::unexpected(CoreError::rule(db::missing_row_refusal(db::Named::ObjectType, *input.object_type_id)));
      auto retyped = retype_object(open.conn, id, *input.object_type_id, {}, &stamp);
      if (!retyped) return std::unexpected(std::move(retyped.error()));
      deleted_definitions = std::move(retyped->deleted_definition_ids);
      // The retyping has already set the Type, so it is taken out of the fields written next.
      update.object_type_id.reset();
    }
    if (auto updated = update_object_fields(open.conn, id, update, &stamp); !updated) return updated;
    // Waits until the field update has succeeded, and goes ahead of the object's picture in the
    // queue.
    for (const auto& definition_id : deleted_definitions)
      queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
    // Tests whether a name was given, not whether it differs: sending the current name again also
    // rebuilds the entries.
    if (input.name) return reindex_and_push(open, id);
    return push_object_with_values(open, id);
  });
}

// The task check comes before any deletion, and the room and the queue hear of the removal only
// once it has succeeded.
TextResult<void> remove_object_in_session(WorkspaceSession& ws, const std::string& id, const Author& author,
                                          const LiveContentRooms* rooms) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    if (auto allowed = ensure_object_not_task(object_model_lookup(open.conn), id); !allowed) return allowed;
    // The versions' deletion is handed in as a function so that it runs as part of the same write
    // as the object's.
    if (auto deleted = delete_object_for_good(open.conn, id, versions_delete_of, &stamp); !deleted) return deleted;
    if (rooms) rooms->objects_removed(open.workspace_id, {id});
    queue_push(open, MetadataOp::DeleteObject{id});
    queue_push(open, MetadataOp::PurgeVersions{{id}});
    return {};
  });
}

// The argument descriptors follow the lambda's parameters one by one. Order matters: `id` and
// `name` of rename_object are both strings, so swapping their descriptors would still compile and
// exchange the values.
std::vector<CommandEntry> object_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command("create_object", Execution::Sync,
              [](const Ws& ws, const NewObjectInput& input) { return create_object_in_session(*ws, input); }, state,
              arg::Json<NewObjectInput>{"object"}),
      command("get_object", Execution::Sync, [](const Ws& ws, const S& id) { return get_object_in_session(*ws, id); },
              state, arg::Json<S>{"id"}),
      command("rename_object", Execution::Sync,
              [](const Ws& ws, const S& id, const S& name, const Author& by) {
                return rename_object_in_session(*ws, id, name, by);
              },
              state, arg::Json<S>{"id"}, arg::Json<S>{"name"}, arg::Json<Author>{"changedBy"}),
      command("update_object", Execution::Sync,
              [](const Ws& ws, const S& id, const ObjectUpdateInput& update, const Author& by) {
                return update_object_in_session(*ws, id, update, by);
              },
              state, arg::Json<S>{"id"}, arg::Json<ObjectUpdateInput>{"update"}, arg::Json<Author>{"changedBy"}),
      command("list_objects_by_type", Execution::Sync,
              [](const Ws& ws, const S& type_id) {
                return with_workspace_read(*ws, [&](db::Connection& conn) { return list_objects_of_type(conn, type_id); });
              },
              state, arg::Json<S>{"objectTypeId"}),
      // With a limit, one page: after the object named `afterName` with id `afterId` (or from the first).
      command("list_all_objects", Execution::Sync,
              [](const Ws& ws, const std::optional<S>& after_name, const std::optional<S>& after_id,
                 const std::optional<std::int64_t>& limit) {
                return with_workspace_read(*ws, [&](db::Connection& conn) {
                  // Without a limit the whole list is answered, and `afterName` and `afterId` are
                  // ignored.
                  if (!limit) return list_every_object(conn);
                  return list_objects_page(conn, after_name, after_id.value_or(""), *limit);
                });
              },
              state, arg::Json<std::optional<S>>{"afterName"}, arg::Json<std::optional<S>>{"afterId"},
              arg::Json<std::optional<std::int64_t>>{"limit"}),
      command("list_templates", Execution::Sync,
              [](const Ws& ws) {
                return with_workspace_read(*ws, [](db::Connection& conn) { return list_template_objects(conn); });
              },
              state),
      command("is_object_incomplete", Execution::Sync,
              [](const Ws& ws, const S& object_id) {
                return with_workspace(*ws, [&](OpenWorkspace& open) { return object_is_incomplete(open.conn, object_id); });
              },
              state, arg::Json<S>{"objectId"}),
      command("remove_object", Execution::Sync,
              [](App& app, const Ws& ws, const S& id, const Author& by) {
                // What `find` returns is a temporary that lives until the end of this return
                // expression, so the raw pointer holds for the whole call. A null pointer is
                // accepted and means no room is told.
                return remove_object_in_session(*ws, id, by, app.states.find<LiveContentRooms>().get());
              },
              arg::AppHandle{}, state, arg::Json<S>{"id"}, arg::Json<Author>{"changedBy"}),
  };
}

}  // namespace ombrel::app
