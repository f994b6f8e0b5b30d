/*
 * Runs the tag commands against the open workspace and records what must be sent on. A write goes
 * to the database through `open.conn` first, and once it has succeeded the matching operation is
 * queued; an error returns early, before that queueing. Creating, renaming and recolouring take no
 * author and run in `with_workspace`, while deleting a tag or changing an object's links runs in
 * `with_change`, whose stamp is handed to the row functions. Listings use `with_workspace_read`
 * and queue nothing. `tag_commands` ties the functions to their command names and JSON keys.
 */
#include "app/commands/tags.hpp"

#include "app/commands/sync_push.hpp"
#include "core/db/statements.hpp"
#include "core/model/tags.hpp"
#include "core/query/objects.hpp"

namespace ombrel::app {

namespace {

// Folds three outcomes into two: a failed query keeps its own error, a query that finds no row
// becomes the not-found error for `id`, and a found tag is returned. The rename and recolour paths
// need it because their row updates give back no tag.
Result<Tag> read_back_tag(db::Connection& conn, const std::string& id) {
  auto tag = find_tag(conn, id);
  if (!tag) return std::unexpected(std::move(tag.error()));
  if (!*tag) return std::unexpected(tag_not_found_error(id));
  // The first star opens the result and the second the optional inside it, so both checks above
  // must come first.
  return std::move(**tag);
}

}  // namespace

TextResult<Tag> create_tag_in_session(WorkspaceSession& ws, const std::string& name,
                                      const std::optional<std::string>& color) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<Tag> {
    auto tag = insert_tag(open.conn, name, color);
    if (!tag) return tag;
    // Queues what `insert_tag` returned, not the arguments. Asking for " rouge " with "#000" when
    // "Rouge" exists yields t-1 with "#6bb5d7", and that stored tag is what must travel. It is
    // copied, since `tag` is still returned below.
    queue_push(open, MetadataOp::UpsertTag{*tag});
    return tag;
  });
}

TextResult<Tag> rename_tag_in_session(WorkspaceSession& ws, const std::string& id, const std::string& name) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<Tag> {
    if (auto renamed = rename_tag_row(open.conn, id, name); !renamed) return std::unexpected(renamed.error());
    auto tag = read_back_tag(open.conn, id);
    // A failed read-back falls through to the return with its error and queues nothing; without
    // the test, `*tag` would be read where no value exists.
    if (tag) queue_push(open, MetadataOp::UpsertTag{*tag});
    return tag;
  });
}

TextResult<Tag> set_tag_color_in_session(WorkspaceSession& ws, const std::string& id, const std::string& color) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<Tag> {
    // The colour is passed on as given, with no check of its format here: the tests recolour with
    // "pas une couleur" and get a normal report.
    if (auto set = set_tag_color_row(open.conn, id, color); !set) return std::unexpected(set.error());
    auto tag = read_back_tag(open.conn, id);
    if (tag) queue_push(open, MetadataOp::UpsertTag{*tag});
    return tag;
  });
}

TextResult<void> delete_tag_in_session(WorkspaceSession& ws, const std::string& id, const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    // Listed before the delete: the links go with the tag.
    auto carriers = list_object_ids_with_tag(open.conn, id);
    // An empty list is no error. For an id no object carries, the loop below does nothing and the
    // tag's deletion is still queued.
    if (!carriers) return std::unexpected(std::move(carriers.error()));
    if (auto deleted = delete_tag_row(open.conn, id, &stamp); !deleted) return deleted;
    // Must follow the delete, so that each report shows what remains: an object with t-1 and t-2
    // is reported with t-2 alone once t-1 is gone.
    for (const auto& object_id : *carriers) {
      if (auto pushed = push_object_tags(open, object_id); !pushed) return pushed;
    }
    // Queued last, after the remaining tags of every former carrier: set_object_tags for o-a and
    // o-b, then delete_tag for t-1.
    queue_push(open, MetadataOp::DeleteTag{id});
    return {};
  });
}

TextResult<void> attach_tag_in_session(WorkspaceSession& ws, const std::string& object_id, const std::string& tag_id,
                                       const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    // No `require_object` here, since attaching already refuses an unknown object or tag.
    // Attaching a tag the object already has succeeds and is reported again.
    if (auto attached = attach_tag_to_object(open.conn, object_id, tag_id, &stamp); !attached) return attached;
    // Only the object id is passed, so the report is built from the stored links and has to come
    // after the write.
    return push_object_tags(open, object_id);
  });
}

namespace {

// The links of an object that does not exist are refused, as attaching a tag
// to one is: the replacement alone would answer success for nothing.
Status require_object(db::Connection& conn, std::string_view object_id) {
  auto object = find_object(conn, object_id);
  if (!object) return std::unexpected(std::move(object.error()));
  if (!*object) return std::unexpected(CoreError::rule(db::missing_row_refusal(db::Named::Object, object_id)));
  return {};
}

}  // namespace

TextResult<void> detach_tag_in_session(WorkspaceSession& ws, const std::string& object_id, const std::string& tag_id,
                                       const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    if (auto known = require_object(open.conn, object_id); !known) return known;
    if (auto detached = detach_tag_from_object(open.conn, object_id, tag_id, &stamp); !detached) return detached;
    return push_object_tags(open, object_id);
  });
}

TextResult<void> set_object_tags_in_session(WorkspaceSession& ws, const std::string& object_id,
                                            const std::vector<std::string>& tag_ids, const Author& author) {
  return with_change(ws, author, [&](OpenWorkspace& open, const ChangeStamp& stamp) -> Status {
    if (auto known = require_object(open.conn, object_id); !known) return known;
    // The list replaces the whole set: an empty one clears it, and a repeated id or one that names
    // no tag does not fail the call.
    if (auto replaced = replace_object_tags(open.conn, object_id, tag_ids, &stamp); !replaced) return replaced;
    return push_object_tags(open, object_id);
  });
}

TextResult<std::vector<Tag>> list_tags_in_session(WorkspaceSession& ws) {
  // The order ignores case: "bleu" comes before "Rouge", although a plain byte comparison would
  // put the capital first.
  return with_workspace_read(ws, [](db::Connection& conn) { return list_tags_ordered(conn); });
}

TextResult<std::vector<Tag>> list_object_tags_in_session(WorkspaceSession& ws, const std::string& object_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return list_tags_of_object(conn, object_id); });
}

TextResult<std::map<std::string, std::vector<std::string>>> list_tags_by_object_in_session(WorkspaceSession& ws) {
  return with_workspace_read(ws, [](db::Connection& conn) { return list_object_tag_pairs_by_name(conn); });
}

// The descriptors after each lambda match its parameters by position. Several are plain strings,
// so swapping "objectId" and "tagId" would still compile and pass the ids the wrong way round.
// "changedBy" may be null or left out.
std::vector<CommandEntry> tag_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command("create_tag", Execution::Sync,
              [](const Ws& ws, const S& name, const std::optional<S>& color) {
                return create_tag_in_session(*ws, name, color);
              },
              state, arg::Json<S>{"name"}, arg::Json<std::optional<S>>{"color"}),
      command("rename_tag", Execution::Sync,
              [](const Ws& ws, const S& id, const S& name) { return rename_tag_in_session(*ws, id, name); }, state,
              arg::Json<S>{"id"}, arg::Json<S>{"name"}),
      command("set_tag_color", Execution::Sync,
              [](const Ws& ws, const S& id, const S& color) { return set_tag_color_in_session(*ws, id, color); },
              state, arg::Json<S>{"id"}, arg::Json<S>{"color"}),
      command("delete_tag", Execution::Sync,
              [](const Ws& ws, const S& id, const Author& by) { return delete_tag_in_session(*ws, id, by); }, state,
              arg::Json<S>{"id"}, arg::Json<Author>{"changedBy"}),
      command("attach_tag", Execution::Sync,
              [](const Ws& ws, const S& object_id, const S& tag_id, const Author& by) {
                return attach_tag_in_session(*ws, object_id, tag_id, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<S>{"tagId"}, arg::Json<Author>{"changedBy"}),
      command("detach_tag", Execution::Sync,
              [](const Ws& ws, const S& object_id, const S& tag_id, const Author& by) {
                return detach_tag_in_session(*ws, object_id, tag_id, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<S>{"tagId"}, arg::Json<Author>{"changedBy"}),
      command("set_object_tags", Execution::Sync,
              [](const Ws& ws, const S& object_id, const std::vector<S>& tag_ids, const Author& by) {
                return set_object_tags_in_session(*ws, object_id, tag_ids, by);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<std::vector<S>>{"tagIds"}, arg::Json<Author>{"changedBy"}),
      command("list_tags", Execution::Sync, [](const Ws& ws) { return list_tags_in_session(*ws); }, state),
      command("list_object_tags", Execution::Sync,
              [](const Ws& ws, const S& object_id) { return list_object_tags_in_session(*ws, object_id); }, state,
              arg::Json<S>{"objectId"}),
      command("list_tags_by_object", Execution::Sync,
              [](const Ws& ws) { return list_tags_by_object_in_session(*ws); }, state),
  };
}

}  // namespace ombrel::app
