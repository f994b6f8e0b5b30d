/*
 * Changes an object's Type and makes or applies templates, then queues the resulting state of the
 * object concerned. The write comes first, and the pushes that follow take just an object id, so
 * they depend on the rows already being stored. Callers supply the `ChangeStamp`, which the
 * command lambdas build from the author, so these functions use plain `with_workspace`. Applying a
 * template has two further effects when text was copied: the object's live room is told and its
 * links are reindexed.
 */
#include "app/commands/templates.hpp"

#include "app/commands/objects.hpp"
#include "app/commands/search.hpp"
#include "app/commands/sync_push.hpp"
#include "app/state/live_content_rooms.hpp"

namespace ombrel::app {

TextResult<RetypingOutcome> set_object_type_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                       const std::string& object_type_id,
                                                       const std::vector<std::string>& conversions,
                                                       const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<RetypingOutcome> {
    // `conversions` and the stamp go straight to the retyping, which decides what is carried,
    // converted or absorbed. A refusal returns before anything is queued.
    auto outcome = retype_object(open.conn, object_id, object_type_id, conversions, &stamp);
    if (!outcome) return outcome;
    if (auto pushed = push_object_with_values(open, object_id); !pushed)
      return std::unexpected(pushed.error());
    // These deletions follow the picture, in which an absorbed value already sits under the Type's
    // own definition. Retyping o-x queues its object, then its values, then the deletion of l-x.
    // With nothing absorbed the loop is empty.
    for (const auto& id : outcome->deleted_definition_ids)
      queue_push(open, MetadataOp::DeletePropertyDefinition{id});
    return outcome;
  });
}

TextResult<RetypingPlan> plan_type_change_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                     const std::string& target_type_id) {
  // Only the connection is used: the plan is returned as computed and nothing is queued.
  return with_workspace(
      ws, [&](OpenWorkspace& open) { return plan_object_retype(open.conn, object_id, target_type_id); });
}

TextResult<Object> save_object_as_template_in_session(WorkspaceSession& ws, const std::string& source_id,
                                                      const std::string& name, const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<Object> {
    auto made =
        save_object_as_template_copy(open.conn, template_content(open.remote), source_id, name, &stamp);
    if (!made) return made;
    // The pushes use the id of the new template, not `source_id`: the source is not reported.
    if (auto pushed = push_object_with_values(open, made->id); !pushed)
      return std::unexpected(pushed.error());
    if (auto pushed = push_object_tags(open, made->id); !pushed) return std::unexpected(pushed.error());
    return made;
  });
}

TextResult<ApplyTemplateResult> apply_template_in_session(WorkspaceSession& ws,
                                                          const std::string& template_id,
                                                          const std::string& target_id,
                                                          const ChangeStamp& stamp,
                                                          const LiveContentRooms* rooms) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<ApplyTemplateResult> {
    auto applied =
        instantiate_template(open.conn, template_content(open.remote), template_id, target_id, &stamp);
    // A refusal, such as a template made for another Type, leaves here, before the room is told or
    // anything is queued.
    if (!applied) return applied;
    // The object's sheet may be open: its room takes the text now, so its
    // peers see it and its compaction keeps it.
    if (applied->content_applied && rooms) rooms->content_stored(open.workspace_id, target_id);
    // Runs even when the template added nothing, so applying it twice reports the target twice.
    if (auto pushed = push_object_with_values(open, target_id); !pushed)
      return std::unexpected(pushed.error());
    // Tags are a separate operation from the picture, so tags gained from the template would go
    // unreported without this call.
    if (auto pushed = push_object_tags(open, target_id); !pushed) return std::unexpected(pushed.error());
    // The mentions the text brought are backlinks at once.
    if (applied->content_applied)
      if (auto linked = reindex_returned_objects_in(open, {target_id}); !linked)
        return std::unexpected(linked.error());
    return applied;
  });
}

std::vector<CommandEntry> template_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Ids = std::vector<std::string>;
  // One descriptor serves all four commands and supplies the session pointer each lambda receives.
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command(
          "set_object_type", Execution::Sync,
          [](const Ws& ws, const S& object_id, const S& type_id, const Ids& conversions, const Author& by) {
            return set_object_type_in_session(*ws, object_id, type_id, conversions, ChangeStamp::now(by));
          },
          state, arg::Json<S>{"objectId"}, arg::Json<S>{"objectTypeId"}, arg::Json<Ids>{"conversions"},
          arg::Json<Author>{"changedBy"}),
      command(
          "plan_type_change", Execution::Sync,
          [](const Ws& ws, const S& object_id, const S& target_type_id) {
            return plan_type_change_in_session(*ws, object_id, target_type_id);
          },
          state, arg::Json<S>{"objectId"}, arg::Json<S>{"targetTypeId"}),
      command(
          "save_object_as_template", Execution::Sync,
          [](const Ws& ws, const S& source_id, const S& name, const Author& by) {
            return save_object_as_template_in_session(*ws, source_id, name, ChangeStamp::now(by));
          },
          state, arg::Json<S>{"sourceObjectId"}, arg::Json<S>{"name"}, arg::Json<Author>{"changedBy"}),
      command(
          "apply_template", Execution::Sync,
          [](App& app, const Ws& ws, const S& template_id, const S& target_id, const Author& by) {
            // Looked up at each call, so rooms registered after the commands were built are still
            // found. The local handle keeps them alive while the raw pointer is in use; a null
            // pointer just skips telling the room.
            const auto rooms = app.states.find<LiveContentRooms>();
            return apply_template_in_session(*ws, template_id, target_id, ChangeStamp::now(by), rooms.get());
          },
          arg::AppHandle{}, state, arg::Json<S>{"templateId"}, arg::Json<S>{"targetObjectId"}, arg::Json<Author>{"changedBy"}),
  };
}

}  // namespace ombrel::app
