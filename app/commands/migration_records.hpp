// The JSON forms of the content passes' records (core/content/
// content_migration/types.hpp), camelCase keys throughout:
//
//   ContentItem          {kind, id, slot, state}                 written
//   ContentItemResult    {kind, id, slot = 0, state?, failure?}  read; the
//                        array form may stop after id, slot or state
//   MigrationNote        {noteKind, subjectId, detail}           both ways
//   MigrationApplyReport the seven counts                        written
//   WikilinkResolution   {page, objectId}                        written
//   the model pass's resolutions flattened to nine keys          written
// Byte strings are arrays of integers 0 to 255; a 256 or a -1 is refused.
// The read marks of a batch never travel: they stay with the open workspace.
//
// Thread safety: stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/content/content_migration/resolve.hpp"
#include "core/content/content_migration/toggle.hpp"
#include "core/content/content_migration/types.hpp"
#include "core/content/content_migration/wikilink.hpp"
#include "json/record.hpp"

namespace ombrel {

constexpr auto describe(std::type_identity<ContentItem>) {
  using json::field;
  return json::record("ContentItem", field("kind", &ContentItem::kind), field("id", &ContentItem::id),
                      field("slot", &ContentItem::slot), field("state", &ContentItem::state));
}

constexpr auto describe(std::type_identity<ContentItemResult>) {
  using json::field;
  using R = ContentItemResult;
  return json::record("ContentItemResult", field("kind", &R::kind), field("id", &R::id),
                      field("slot", &R::slot).with_default(), field("state", &R::state).with_default(),
                      field("failure", &R::failure).with_default());
}

constexpr auto describe(std::type_identity<MigrationNote>) {
  using json::field;
  using N = MigrationNote;
  return json::record("MigrationNote", field("noteKind", &N::note_kind), field("subjectId", &N::subject_id),
                      field("detail", &N::detail));
}

constexpr auto describe(std::type_identity<MigrationApplyReport>) {
  using json::field;
  using R = MigrationApplyReport;
  return json::record("MigrationApplyReport", field("objectsRewritten", &R::objects_rewritten),
                      field("pmTasksRewritten", &R::pm_tasks_rewritten),
                      field("versionsRewritten", &R::versions_rewritten),
                      field("trashStatesRewritten", &R::trash_states_rewritten),
                      field("viewTemplatesRewritten", &R::view_templates_rewritten),
                      field("failures", &R::failures), field("notesWritten", &R::notes_written));
}

constexpr auto describe(std::type_identity<WikilinkResolution>) {
  using json::field;
  return json::record("WikilinkResolution", field("page", &WikilinkResolution::page),
                      field("objectId", &WikilinkResolution::object_id));
}

}  // namespace ombrel

namespace ombrel::app {

// One resolution of the model pass as the page reads it: the node's
// attributes beside what they resolved to.
struct NodeReferenceResolution {
  std::string node, db_name, slug, view_name, group_by;
  std::optional<std::string> object_id, object_type_id, template_id, group_by_property_id;
};
constexpr auto describe(std::type_identity<NodeReferenceResolution>) {
  using json::field;
  using R = NodeReferenceResolution;
  return json::record("NodeReferenceResolution", field("node", &R::node), field("dbName", &R::db_name),
                      field("slug", &R::slug), field("viewName", &R::view_name),
                      field("groupBy", &R::group_by), field("objectId", &R::object_id),
                      field("objectTypeId", &R::object_type_id), field("templateId", &R::template_id),
                      field("groupByPropertyId", &R::group_by_property_id));
}

template <class Resolution>
struct MigrationBatchReply {
  bool already_done = false;
  std::vector<ContentItem> items;
  std::vector<Resolution> resolutions;
  std::vector<MigrationNote> notes;
};
template <class Resolution>
constexpr auto describe(std::type_identity<MigrationBatchReply<Resolution>>) {
  using json::field;
  using B = MigrationBatchReply<Resolution>;
  return json::record("MigrationBatch", field("alreadyDone", &B::already_done), field("items", &B::items),
                      field("resolutions", &B::resolutions), field("notes", &B::notes));
}
using ModelBatchReply = MigrationBatchReply<NodeReferenceResolution>;
using WikilinkBatchReply = MigrationBatchReply<WikilinkResolution>;

struct ToggleBatchReply {
  bool already_done = false;
  std::vector<ContentItem> items;
  std::vector<MigrationNote> notes;
};
constexpr auto describe(std::type_identity<ToggleBatchReply>) {
  using json::field;
  using B = ToggleBatchReply;
  return json::record("ToggleMigrationBatch", field("alreadyDone", &B::already_done),
                      field("items", &B::items), field("notes", &B::notes));
}

}  // namespace ombrel::app
