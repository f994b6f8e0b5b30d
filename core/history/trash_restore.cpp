// Restoring a trash row: every form and shape of snapshot comes back in
// today's model under its old ids.
#include <variant>

#include "core/base/saturating.hpp"
#include "core/content/content_store.hpp"
#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/journal/baselines.hpp"
#include "core/journal/erasure_events.hpp"
#include "core/journal/event_recording.hpp"
#include "core/journal/events.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/tags.hpp"
#include "core/query/tree.hpp"

namespace ombrel {
namespace {

// Turns one trash row back into live rows under the write lock taken here at the start. The
// snapshot is parsed, or taken from the caller, then refused when its content is pending or its
// object is already in place. A recorded parent that the tree no longer accepts is dropped, and
// the nodes are written one by one, each parent before its children. Within a node the object row
// comes first, then its place, values and baseline, then the changes its journal holds, and the
// content last. The trash row is deleted just before the commit, so a failure on the way leaves
// both the trash and the live tables as they were.
constexpr db::ScopeOptions kWriteLockNow{.mode = db::TransactionMode::Immediate};

// Looks at the row alone, so text already waiting in the object's content log does not stop the
// row from counting as empty. A single character in the name, another Type or the template flag
// does.
bool is_empty_placeholder(const Object& o) {
  return o.object_type_id == "page" && o.name.empty() && !o.is_template;
}

// A row under a trashed object's id is that object: an empty placeholder
// page that content arriving early left, or the object brought back half
// alive by an edit that reached an older server after its deletion. The
// restored row takes it over, as the trash holds it; the content stays.
Status insert_or_adopt_row(db::Connection& conn, std::string_view id, const NewObject& row) {
  auto existing = find_object(conn, id);
  if (!existing) return fail(existing.error());
  if (*existing) {
    // The template fields are cleared because NewObject is given none here; restore_object sets
    // them again when the snapshot has them. The times are left alone: callers holding recorded
    // times write them right after.
    return db::run(conn,
                   "UPDATE objects SET object_type_id = ?2, name = ?3, icon = ?4, is_template = 0, "
                   "template_target_type_id = NULL, created_by = ?5, updated_by = ?5 WHERE id = ?1",
                   {id, row.object_type_id, row.name, row.icon, row.created_by});
  }
  auto inserted = insert_object_row(conn, id, row);
  if (!inserted) return fail(inserted.error());
  return {};
}

// A sibling placed since at the recorded position keeps it: two entries at
// one position have no order, so the restored one goes after the last.
Status place(db::Connection& conn, std::string_view id, const std::optional<std::string>& parent,
             std::int64_t position) {
  // IS, unlike =, also matches a null parent, so siblings at the root are compared too. Leaving
  // out the entry's own id keeps an entry already at that position from counting as its own rival.
  auto taken = db::read_one_row(conn,
                                "SELECT EXISTS (SELECT 1 FROM tree_entries WHERE parent_entry_id IS ?1 "
                                "AND position = ?2 AND id <> ?3)",
                                {parent, position, id}, db::column_boolean);
  if (!taken) return fail(taken.error());
  // With a sibling already at position 3, no position is passed and the entry goes last; with 3
  // free, it gets 3 back.
  auto placed = place_tree_entry(conn, id, "object", parent, *taken ? std::nullopt : std::optional(position));
  if (!placed) return fail(placed.error());
  return {};
}

// A folder of an older snapshot comes back as an object of Type "page" under the folder's id. The
// second write clears updated_by, which adopting an existing row would have set to the creator.
Status restore_folder(db::Connection& conn, const Folder& f, const TreeEntry& entry) {
  if (auto r = insert_or_adopt_row(
          conn, f.id, NewObject{.object_type_id = "page", .name = f.name, .icon = f.icon, .created_by = f.created_by});
      !r)
    return r;
  if (auto r = db::run(conn, "UPDATE objects SET created_at = ?2, updated_at = ?3, updated_by = NULL WHERE id = ?1",
                       {f.id, f.created_at, f.updated_at});
      !r)
    return r;
  if (auto r = place(conn, f.id, entry.parent_entry_id, entry.position); !r) return r;
  return ensure_object_baseline(conn, f.id, seconds_to_ms(f.updated_at));
}

// Relation targets deleted for good while the object was in the trash: such
// a relation cannot come back.
Result<std::set<std::string>> purged_targets_of(db::Connection& conn, const std::vector<RelationValue>& relations) {
  std::vector<std::string> targets;
  for (const auto& r : relations) targets.push_back(r.target_object_id);
  // The ids travel as one list parameter, so a single query serves any number of relations. An
  // empty list gives an empty set, and targets named twice count once.
  auto rows = db::read_all_rows(conn,
                                "SELECT object_id FROM purged_objects WHERE object_id IN "
                                "(SELECT value FROM json_each(?1))",
                                {db::id_list_param(targets)}, db::column_text);
  if (!rows) return fail(rows.error());
  return std::set<std::string>(rows->begin(), rows->end());
}

// The three built-in Types are accepted without a lookup. For another Type that no longer exists
// the answer is "page", and the caller must hand this result on to trash_record_restore_events,
// which compares it with the recorded Type to journal the change.
Result<std::string> restored_type_of(db::Connection& conn, const Object& o) {
  if (o.object_type_id == "page" || o.object_type_id == "task" || o.object_type_id == "whiteboard")
    return o.object_type_id;
  auto type = find_object_type(conn, o.object_type_id);
  if (!type) return fail(type.error());
  if (*type) return o.object_type_id;
  log_pm_line(escape_for_log(o.id) + " : Type " + escape_for_log(o.object_type_id) +
              " disparu, restauré sous le Type Page");
  return std::string("page");
}

// The order matters: the row must exist before what hangs on it, and the object's own definitions
// must be back before values are sorted into kept and left out. The writers get a null stamp; what
// failed to come back is journaled once, by the last call.
Status restore_object(db::Connection& conn, const TrashSnapshot& node, const Object& o, const ChangeStamp* stamp) {
  auto type = restored_type_of(conn, o);
  if (!type) return fail(type.error());
  if (auto r = insert_or_adopt_row(
          conn, o.id, NewObject{.object_type_id = *type, .name = o.name, .icon = o.icon, .created_by = o.created_by});
      !r)
    return r;
  // Done before the recorded times are written, so that those stand whatever this update does to
  // them.
  if (o.is_template || o.template_target_type_id) {
    ObjectUpdate update;
    update.is_template = o.is_template;
    update.template_target_type_id = o.template_target_type_id ? Settable<std::string>::of(*o.template_target_type_id)
                                                               : Settable<std::string>::null();
    if (auto r = update_object_fields(conn, o.id, update, nullptr); !r) return r;
  }
  if (auto r = db::run(conn, "UPDATE objects SET created_at = ?2, updated_at = ?3, updated_by = ?4 WHERE id = ?1",
                       {o.id, o.created_at, o.updated_at, o.updated_by});
      !r)
    return r;
  // The restoration counts as an edit, but never moves the time back. With updated_at 1000 and a
  // stamp of 1500900 ms, the row gets 1500 and the stamp's author; with updated_at 2000, it keeps
  // both its time and its author. Both expressions read updated_at as it was before the statement,
  // so their order does not matter.
  if (stamp) {
    if (auto r = db::run(conn,
                         "UPDATE objects SET updated_by = CASE WHEN ?2 >= updated_at THEN ?3 ELSE updated_by END, "
                         "updated_at = MAX(updated_at, ?2) WHERE id = ?1",
                         {o.id, stamp->changed_at_ms / 1000, stamp->changed_by});
        !r)
      return r;
  }
  if (node.entry)
    if (auto r = place(conn, o.id, node.entry->parent_entry_id, node.entry->position); !r) return r;
  // Must come before the check of known definitions below: otherwise values under the object's own
  // definitions would be taken for orphans and left out.
  for (const auto& definition : node.local_definitions)
    if (auto r = upsert_property_definition_row(conn, definition); !r) return r;
  std::vector<std::string> named;
  for (const auto& v : node.property_values) named.push_back(v.property_definition_id);
  for (const auto& v : node.relation_values) named.push_back(v.property_definition_id);
  auto known = retain_values_with_known_definition(conn, named);
  if (!known) return fail(known.error());
  auto purged = purged_targets_of(conn, node.relation_values);
  if (!purged) return fail(purged.error());
  // Counts only what lacks a definition. Two values without one and a relation to a purged target
  // give 2: the relation is dropped too, but shows in the journal, not in this log line.
  std::size_t left_out = 0;
  std::vector<PropertyValue> values;
  for (const auto& v : node.property_values) {
    if (known->contains(v.property_definition_id))
      values.push_back(v);
    else
      ++left_out;
  }
  std::vector<RelationValue> relations;
  for (const auto& v : node.relation_values) {
    if (!known->contains(v.property_definition_id))
      ++left_out;
    else if (!purged->contains(v.target_object_id))
      relations.push_back(v);
  }
  if (left_out > 0) {
    log_pm_line(escape_for_log(o.id) + " : " + std::to_string(left_out) +
                " valeur(s) écartée(s) à la restauration, définition disparue (Type supprimé pendant la mise en "
                "corbeille)");
  }
  if (auto r = replace_property_value_rows(conn, o.id, values, nullptr); !r) return r;
  if (auto r = replace_relation_value_rows(conn, o.id, relations, nullptr); !r) return r;
  if (auto r = replace_object_tags(conn, o.id, node.tags, nullptr); !r) return r;
  // The baseline takes the snapshot's own update time, in milliseconds, even when the stamp has
  // just moved the row's time forward.
  if (auto r = ensure_object_baseline(conn, o.id, seconds_to_ms(o.updated_at)); !r) return r;
  return trash_record_restore_events(conn, stamp, node, o, *type, *known, *purged);
}

// Prefers the entry's id and falls back on the object's for an object that had no place in the
// tree. A node with neither gives an empty string.
std::string root_id_of(const TrashSnapshot& node) {
  if (node.entry) return node.entry->id;
  if (node.object) return node.object->id;
  return {};
}

}  // namespace

// Three cases: an empty placeholder is taken over, any other row under the id refuses the
// restoration by name, and a free id gets a new row. The whiteboard is then placed in the tree and
// given its baseline.
Status trash_recreate_object_row(db::Connection& conn, const Whiteboard& w, const TreeEntry& entry) {
  auto existing = find_object(conn, w.id);
  if (!existing) return fail(existing.error());
  if (*existing && is_empty_placeholder(**existing)) {
    // The later of the two update times wins. A placeholder last changed at 2000 keeps 2000 and
    // its author against a record of 1500; one changed at 1000 takes 1500 and loses its author,
    // since the record names none for that change.
    if (auto r = db::run(conn,
                         "UPDATE objects SET object_type_id = ?2, name = ?3, icon = ?4, created_at = ?5, "
                         "created_by = ?6, updated_by = CASE WHEN ?7 > updated_at THEN NULL ELSE updated_by END, "
                         "updated_at = MAX(updated_at, ?7) WHERE id = ?1",
                         {w.id, "whiteboard", w.name, w.icon, w.created_at, w.created_by, w.updated_at});
        !r)
      return r;
  } else if (*existing) {
    return fail(CoreError::rule(std::string(trash_sentence::kWhiteboardIdTaken) + (*existing)->name + " »."));
  } else {
    auto inserted = insert_object_row(
        conn, w.id,
        NewObject{.object_type_id = "whiteboard", .name = w.name, .icon = w.icon, .created_by = w.created_by});
    if (!inserted) return fail(inserted.error());
    if (auto r = db::run(conn,
                         "UPDATE objects SET created_at = ?2, updated_at = ?3, updated_by = NULL WHERE id = ?1",
                         {w.id, w.created_at, w.updated_at});
        !r)
      return r;
  }
  if (auto r = place(conn, w.id, entry.parent_entry_id, entry.position); !r) return r;
  return ensure_object_baseline(conn, w.id, seconds_to_ms(w.updated_at));
}

// Call it once the values, relations and tags are written: the tags are compared with what the
// object now carries. Without a stamp nothing is journaled.
Status trash_record_restore_events(db::Connection& conn, const ChangeStamp* stamp, const TrashSnapshot& node,
                                   const Object& object, std::string_view restored_type_id,
                                   const std::set<std::string>& known_definitions,
                                   const std::set<std::string>& purged_targets) {
  if (!stamp) return {};
  std::optional<std::string> cause;
  if (restored_type_id != object.object_type_id) {
    auto id = record_type_change_event(conn, stamp, object.id, object.object_type_id, restored_type_id);
    if (!id) return fail(id.error());
    cause = std::move(*id);
  }
  // When the Type changed, the erasures below name that change as their cause, so the journal ties
  // them together. Otherwise the cause stays empty.
  const ChangeStamp derived = stamp->with_cause(cause);
  for (const auto& v : node.property_values) {
    if (known_definitions.contains(v.property_definition_id)) continue;
    if (auto r = record_erasure_event(conn, &derived, object.id, v.property_definition_id, std::nullopt, std::nullopt,
                                      v.value);
        !r)
      return r;
  }
  // A relation came back only if its definition is known and its target was not purged; failing
  // either one is enough for an erasure.
  for (const auto& v : node.relation_values) {
    if (known_definitions.contains(v.property_definition_id) && !purged_targets.contains(v.target_object_id))
      continue;
    auto name = object_name_of(conn, v.target_object_id);
    if (!name) return fail(name.error());
    if (auto r = record_erasure_event(conn, &derived, object.id, v.property_definition_id, std::nullopt,
                                      v.target_object_id, reference_value(v.target_object_id, *name));
        !r)
      return r;
  }
  // Read back from the tables rather than worked out from the snapshot, so a tag the write did not
  // keep is found whatever the reason.
  auto carried = list_tag_ids_of_object(conn, object.id);
  if (!carried) return fail(carried.error());
  for (const auto& tag : node.tags) {
    if (carried->contains(tag)) continue;
    if (auto r = record_erasure_event(conn, &derived, object.id, std::nullopt, std::nullopt, tag,
                                      reference_value(tag, std::nullopt));
        !r)
      return r;
  }
  return {};
}

// Writes one node, then its children. A node without an entry is treated as kind "object". A
// "whiteboard" or "folder" entry lacking its older record falls through to the object part, if
// there is one.
Status trash_restore_node(db::Connection& conn, const TrashSnapshot& node, const ChangeStamp* stamp) {
  const std::string kind = node.entry ? node.entry->entry_kind : "object";
  // The kind can be "whiteboard" only when it was read from an entry, so the entry is present
  // wherever this branch reads it.
  if (kind == "whiteboard" && node.whiteboard) {
    if (auto r = trash_recreate_object_row(conn, *node.whiteboard, *node.entry); !r) return r;
  } else if (kind == "folder" && node.folder && node.entry) {
    if (auto r = restore_folder(conn, *node.folder, *node.entry); !r) return r;
  } else if (node.object) {
    if (auto r = restore_object(conn, node, *node.object, stamp); !r) return r;
  }
  // The journal stayed while the row lay in the trash, and may hold later
  // changes than the row's copy: edits set aside meanwhile, or made by a
  // member the trasher had not heard from. Every copy that takes those
  // events again moves its row to them; the restored row starts there too.
  if (auto r = stamp_object_from_its_journal(conn, root_id_of(node)); !r) return r;
  // Appended to the log rather than written over it, so content that reached the object early is
  // kept beside the snapshot's.
  if (node.content_state)
    if (auto r = append_content_update(conn, root_id_of(node), *node.content_state, std::nullopt); !r) return r;
  // Children come after their parent so that the parent's entry exists when they are placed under
  // it.
  for (const auto& child : node.children)
    if (auto r = trash_restore_node(conn, child, stamp); !r) return r;
  return {};
}

// The older form knows whiteboards apart; every other type comes back as a page, whatever it was
// called.
Status trash_restore_legacy_node(db::Connection& conn, const LegacySnapshot& node) {
  const LegacyNode& l = node.node;
  if (l.type != "whiteboard") {
    if (auto r = insert_or_adopt_row(
            conn, l.id, NewObject{.object_type_id = "page", .name = l.name, .icon = l.icon, .created_by = l.created_by});
        !r)
      return r;
    if (auto r = place(conn, l.id, l.parent_id, l.position); !r) return r;
    // This branch writes back no recorded times, so the baseline is dated now.
    if (auto r = ensure_object_baseline(conn, l.id, unix_now_ms()); !r) return r;
  } else {
    // A missing time becomes the present second, because the whiteboard record needs both.
    const std::int64_t now_s = unix_now_ms() / 1000;
    const Whiteboard w{.id = l.id,
                       .name = l.name,
                       .icon = l.icon,
                       .created_at = l.created_at.value_or(now_s),
                       .updated_at = l.updated_at.value_or(now_s),
                       .created_by = l.created_by};
    // The entry only carries the parent and position to the shared function, which places the
    // whiteboard as an "object" itself.
    if (auto r = trash_recreate_object_row(
            conn, w, TreeEntry{.id = l.id, .entry_kind = "object", .parent_entry_id = l.parent_id, .position = l.position});
        !r)
      return r;
  }
  if (auto r = stamp_object_from_its_journal(conn, l.id); !r) return r;
  if (node.yjs_state)
    if (auto r = append_content_update(conn, l.id, *node.yjs_state, std::nullopt); !r) return r;
  for (const auto& child : node.children)
    if (auto r = trash_restore_legacy_node(conn, child); !r) return r;
  return {};
}

namespace {

// An entry whose object is in place again (restored through another entry
// for it, as an older server kept two): restoring it would roll the object
// back to what the entry holds. A row left without a place (an empty
// placeholder, an edit that reached an older server late) is taken over.
Status refuse_when_in_place(db::Connection& conn, std::string_view id, bool placed) {
  // `placed` tells whether the snapshot had a tree entry. If so, only a live entry under the id
  // refuses, and a bare row does not. If not, any row but an empty placeholder refuses. The object
  // is read in both cases, for its name in the message.
  auto object = find_object(conn, id);
  if (!object) return fail(object.error());
  if (placed) {
    auto entry = find_tree_entry(conn, id);
    if (!entry) return fail(entry.error());
    if (!*entry) return {};
  } else if (!*object || is_empty_placeholder(**object)) {
    return {};
  }
  return fail(CoreError::rule("« " + (*object ? (*object)->name : std::string()) +
                              std::string(trash_sentence::kAlreadyInPlace)));
}

}  // namespace

Result<std::string> trash_restore_entry(db::Connection& conn, std::string_view trash_id, const ChangeStamp* stamp,
                                        const TrashSnapshot* as_read) {
  // The row is read under the write lock: between a read and the writes,
  // another connection could purge or restore it.
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  Result<StoredTrashSnapshot> parsed;
  if (as_read) {
    // The caller's snapshot is copied, so dropping a parent below does not change the caller's
    // own.
    parsed = *as_read;
  } else {
    auto text = db::absent_when_no_row(
        db::read_one_row(conn, "SELECT snapshot FROM trash WHERE id = ?1", {trash_id}, db::column_text));
    if (!text) return fail(text.error());
    // Gone meanwhile: restored elsewhere, or deleted for good by a peer.
    if (!*text) return fail(CoreError::rule(std::string(trash_sentence::kNoLongerInTrash)));
    parsed = parse_trash_snapshot(**text, trash_id);
  }
  if (!parsed) return fail(parsed.error());
  std::string root_id;
  if (auto* current = std::get_if<TrashSnapshot>(&*parsed)) {
    // A guest's light row holds neither object nor content: restoring it
    // would bring back nothing and lose the row.
    if (current->content_pending) return fail(CoreError::rule(std::string(trash_sentence::kContentPending)));
    if (auto r = refuse_when_in_place(conn, root_id_of(*current), current->entry.has_value()); !r)
      return fail(r.error());
    if (current->entry) {
      // A refusal by rule means the recorded parent can no longer hold the entry: it then goes to
      // the root, at its old position if that is free there. Any other error stops the
      // restoration, since it says nothing about the parent.
      if (auto v = validate_tree_move(conn, current->entry->id, current->entry->parent_entry_id); !v) {
        if (!v.error().get<CoreError::Rule>()) return fail(v.error());
        current->entry->parent_entry_id.reset();
      }
    }
    if (auto r = trash_restore_node(conn, *current, stamp); !r) return fail(r.error());
    root_id = root_id_of(*current);
  } else {
    // Older snapshots are always checked as placed, because each of their nodes is put back into
    // the tree.
    auto& legacy = std::get<LegacySnapshot>(*parsed);
    if (auto r = refuse_when_in_place(conn, legacy.node.id, true); !r) return fail(r.error());
    if (auto v = validate_tree_move(conn, legacy.node.id, legacy.node.parent_id); !v) {
      if (!v.error().get<CoreError::Rule>()) return fail(v.error());
      legacy.node.parent_id.reset();
    }
    if (auto r = trash_restore_legacy_node(conn, legacy); !r) return fail(r.error());
    root_id = legacy.node.id;
  }
  // Deleted in the same transaction as the writes, so the object is never seen both alive and in
  // the trash. Every return before the commit leaves the row in place for another try.
  if (auto r = db::run(conn, "DELETE FROM trash WHERE id = ?1", {trash_id}); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return root_id;
}

}  // namespace ombrel
