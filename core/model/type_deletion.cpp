/*
 * Deletes an object Type, either by moving its objects to the trash or by converting them to
 * another Type, and undoes both. Each way is split into a begin, steps over batches of ids and an
 * end, and also offered as one function that runs them in a single transaction. Values inside
 * trash snapshots are first moved to local copies of the Type's definitions, and the list of those
 * copies lets the undo move them back. Undoing restores the Type, then the objects, then the
 * copies that remain. Work under way is stored as JSON with a count of finished rows, and a
 * separate function previews a conversion by counting.
 */
#include "core/model/type_deletion.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <unordered_map>

#include "core/base/uuid.hpp"
#include "core/db/columns.hpp"
#include "core/db/plain_joins.hpp"
#include "core/db/rows.hpp"
#include "core/journal/erasure_events.hpp"
#include "core/journal/event_recording.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/retyping.hpp"
#include "core/model/tree.hpp"
#include "core/model/views.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"
#include "core/records/builtin_types.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

namespace {

// Runs last in the three functions that finish a deletion, once no template names the Type any
// more.
constexpr std::string_view kDeleteType = "DELETE FROM object_types WHERE id = ?1";

// Gathers the refusals of a conversion so that the stepwise path and the sync path apply the same
// ones. The tests on the ids alone come before the database lookup of the target.
Status check_conversion(db::Connection& conn, std::string_view type_id, std::string_view target) {
  if (auto ok = ensure_type_is_editable(type_id); !ok) return ok;
  if (target == "task" || target == "whiteboard")
    return fail(CoreError::rule("Les objets d'un Type supprimé ne peuvent pas devenir des whiteboards ou des tâches."));
  // Converting a Type to itself would leave its objects on the very row that is about to be
  // deleted.
  if (target == type_id)
    return fail(
        make_subject_error(object_type_subject(conn, type_id), "le Type cible ne peut pas être le Type supprimé"));
  auto found = find_object_type(conn, target);
  if (!found) return fail(found.error());
  if (!*found) return fail(make_subject_error(target, "Type cible introuvable"));
  return {};
}

// Templates aimed at the deleted Type: aimed at the target (NULL without
// one), or the Type's row could not be deleted.
Status retarget_templates(db::Connection& conn, std::string_view type_id, std::optional<std::string_view> target) {
  // A null pointer binds as NULL, so one statement serves both the conversion and the deletion to
  // the trash.
  db::Param to = target ? db::Param(*target) : db::Param(nullptr);
  return db::run(conn, "UPDATE objects SET template_target_type_id = ?1 WHERE template_target_type_id = ?2",
                     {to, type_id});
}

// In one node of a trash snapshot and those below it: each object of the
// Type keeps the values of its definitions under local copies (fresh ids,
// after its own local definitions).
void localize_type_values(TrashSnapshot& node, std::string_view type_id,
                          const std::vector<PropertyDefinition>& definitions,
                          std::vector<LocalizedDefinition>& localized) {
  // Children come first because the test below returns early: a node of another Type, or one
  // without an object, can still have objects of this Type under it.
  for (auto& child : node.children) localize_type_values(child, type_id, definitions, localized);
  if (!node.object || node.object->object_type_id != type_id) return;
  const std::string& object_id = node.object->id;
  std::int64_t position = 0;
  // New copies start one past the highest local position, and at 0 when there is none: with local
  // definitions at 0 and 4, the first copy gets 5.
  for (const auto& d : node.local_definitions) position = std::max(position, d.position + 1);
  for (const auto& d : definitions) {
    const auto holds = [&](const auto& v) { return v.property_definition_id == d.id; };
    // A definition for which this node holds neither a property value nor a relation gets no copy,
    // so objects do not collect empty definitions.
    if (std::ranges::none_of(node.property_values, holds) && std::ranges::none_of(node.relation_values, holds))
      continue;
    PropertyDefinition copy = d;
    copy.id = new_uuid_v4();
    // A definition belongs to a Type or to an object: the Type is cleared and the object set,
    // which is what makes the copy local.
    copy.object_type_id.reset();
    copy.owner_object_id = object_id;
    copy.position = position++;
    // `holds` compares with the Type's definition and not with the copy, so the values rewritten
    // here are exactly those that led to the copy.
    for (auto& v : node.property_values)
      if (holds(v)) v.property_definition_id = copy.id;
    for (auto& v : node.relation_values)
      if (holds(v)) v.property_definition_id = copy.id;
    // Ties object, copy and original definition together, which is all the undo has to go by. The
    // copy's id is read here, before the next statement moves the copy away.
    localized.push_back(LocalizedDefinition{object_id, copy.id, d.id});
    node.local_definitions.push_back(std::move(copy));
  }
}

// The inverse of the above in a row of the deletion that is still in the
// trash when the deletion is undone: each value goes back under its Type's
// definition and the copy goes, before the restore, instead of the restore
// writing copies that are moved back and deleted at once. `back` maps each
// copy to its definition. True when the node changed.
bool unlocalize_type_values(TrashSnapshot& node, const std::map<std::string, std::string, std::less<>>& back) {
  bool changed = false;
  // The call stands on the left of the or so that it runs for each child. The other way round, the
  // first change would short-circuit the rest and leave their values under copies.
  for (auto& child : node.children) changed = unlocalize_type_values(child, back) || changed;
  if (!node.object) return changed;
  // Gives null for a local definition that is not one of the copies, so the object's own
  // definitions and their values stay untouched.
  const auto definition_of = [&](const std::string& id) -> const std::string* {
    const auto found = back.find(id);
    return found == back.end() ? nullptr : &found->second;
  };
  const auto copies = std::ranges::remove_if(
      node.local_definitions, [&](const PropertyDefinition& d) { return definition_of(d.id) != nullptr; });
  // Values under a copy sit in the same node as the copy, so a node without copies has nothing to
  // rewrite.
  if (copies.empty()) return changed;
  node.local_definitions.erase(copies.begin(), copies.end());
  // The values are matched through `back`, not through the definitions just erased, so the order
  // of the two does not matter.
  for (auto& v : node.property_values)
    if (const auto* d = definition_of(v.property_definition_id)) v.property_definition_id = *d;
  for (auto& v : node.relation_values)
    if (const auto* d = definition_of(v.property_definition_id)) v.property_definition_id = *d;
  return true;
}

// An object back from the trash holds its Type's values under local copies:
// they go back under the Type's definitions, and the copies go.
Status put_localized_values_back(db::Connection& conn, const LocalizedDefinition& l) {
  // A table name cannot be bound as a parameter, so it is joined into the text. It comes from this
  // fixed pair and never from input.
  for (std::string_view table : {"property_values", "relation_values"}) {
    if (auto r = db::run(conn,
                         std::string("UPDATE ") + std::string(table) +
                             " SET property_definition_id = ?3 WHERE object_id = ?1 AND property_definition_id = ?2",
                         {l.object_id, l.local_id, l.definition_id});
        !r)
      return r;
  }
  // The copy goes last, once neither table has a value of this object under it.
  return delete_property_definition_row(conn, l.local_id, nullptr);
}

// The rows the trash already holds (trashed by the user before the
// deletion) would come back without the values of the Type's definitions:
// their objects of the Type keep them under local copies too.
Status localize_trashed_rows(db::Connection& conn, const TypeDeletionTrash& trash, std::string_view type_id,
                             const std::vector<PropertyDefinition>& definitions, TrashedBeforeDeletion& out) {
  // Without a way to store rows the rewritten snapshot could not be kept, and without definitions
  // there are no values to save.
  if (!trash.store_entry || definitions.empty()) return {};
  auto rows = list_trash_rows_mentioning(conn, type_id);
  if (!rows) return fail(rows.error());
  for (auto& row : *rows) {
    auto stored = parse_trash_snapshot(row.snapshot, row.id);
    if (!stored) continue;  // unreadable: its restore refuses it anyway
    // A stored snapshot can be of another kind, which is left as it is.
    auto* snapshot = std::get_if<TrashSnapshot>(&*stored);
    if (!snapshot) continue;
    // The list of copies grows exactly when a snapshot is changed, so its length tells whether the
    // row has to be written at all.
    const std::size_t before = out.localized.size();
    localize_type_values(*snapshot, type_id, definitions, out.localized);
    if (out.localized.size() == before) continue;
    // Works on a copy of the row, so that `row` keeps the original snapshot text for the undo.
    TrashEntry rewritten = row;
    rewritten.snapshot = write_trash_snapshot(*snapshot);
    if (auto r = trash.store_entry(conn, rewritten); !r) return r;
    // Kept only after the store succeeded, with the snapshot as it was before the copies. Writing
    // this row back later undoes the change in one go.
    out.rows.push_back(std::move(row));
  }
  return {};
}

// The objects holding local copies that are back (restored from the trash
// before the undo, or by it) go under the Type again, their values under its
// definitions; the copies of those restored before the undo are the ones
// peers know, listed in `deleted`.
Status bring_localized_values_back(db::Connection& conn, std::string_view type_id,
                                   const std::vector<LocalizedDefinition>& localized,
                                   const std::set<std::string, std::less<>>& already_back, const ChangeStamp* stamp,
                                   std::vector<std::string>& deleted, std::vector<std::string>* changed) {
  if (localized.empty()) return {};
  // The objects and the copies as they stand, read at once for all of them.
  std::vector<std::string> object_ids, local_ids;
  // An object with several copies appears several times in `object_ids`. The map and the set built
  // from the answers hold it once.
  for (const auto& l : localized) {
    object_ids.push_back(l.object_id);
    local_ids.push_back(l.local_id);
  }
  auto objects = list_object_labels_among(conn, object_ids);
  if (!objects) return fail(objects.error());
  std::unordered_map<std::string, std::string> type_of;
  for (auto& o : *objects) type_of.emplace(std::move(o.id), std::move(o.object_type_id));
  auto copies = list_property_definitions_among(conn, local_ids);
  if (!copies) return fail(copies.error());
  // The copies that still exist as rows. An id leaves this set once its values have been moved
  // back.
  std::set<std::string, std::less<>> held;
  for (auto& d : *copies) held.insert(std::move(d.id));
  for (const auto& l : localized) {
    const auto object = type_of.find(l.object_id);
    if (object == type_of.end()) continue;  // deleted for good, or in the trash again
    // Restored objects may have taken another Type in the meantime, and one that already has the
    // right Type gets no change event.
    if (object->second != type_id) {
      // The event is recorded before the update so that the update can carry a stamp naming it as
      // the cause.
      auto event = record_type_change_event(conn, stamp, l.object_id, object->second, type_id);
      if (!event) return fail(event.error());
      std::optional<ChangeStamp> derived;
      if (stamp) derived = stamp->with_cause(*event);
      ObjectUpdate update;
      update.object_type_id = std::string(type_id);
      if (auto r = update_object_fields(conn, l.object_id, update, derived ? &*derived : nullptr); !r) return r;
      // Notes the new Type in the map, so the next copy of the same object does not retype it
      // again.
      object->second = std::string(type_id);
      if (changed) changed->push_back(l.object_id);
    }
    // Nothing is erased when the copy is gone or was already dealt with, for example by the
    // rewritten snapshot of a restore. This also makes a repeated list entry harmless.
    if (held.erase(l.local_id) == 0) continue;
    if (auto r = put_localized_values_back(conn, l); !r) return r;
    // Copies of one object follow each other in the list, so comparing with the last id is enough:
    // an object retyped above, or one with two copies, is named once.
    if (changed && (changed->empty() || changed->back() != l.object_id)) changed->push_back(l.object_id);
    if (already_back.contains(l.object_id)) deleted.push_back(l.local_id);
  }
  return {};
}

// Gives the objects of the list that exist as rows at this moment. Those in the trash or gone are
// simply missing from the set, and an object with several copies counts once.
Result<std::set<std::string, std::less<>>> objects_alive(db::Connection& conn,
                                                         const std::vector<LocalizedDefinition>& localized) {
  std::set<std::string, std::less<>> alive;
  if (localized.empty()) return alive;
  std::vector<std::string> ids;
  for (const auto& l : localized) ids.push_back(l.object_id);
  auto objects = list_object_labels_among(conn, ids);
  if (!objects) return fail(objects.error());
  for (auto& o : *objects) alive.insert(std::move(o.id));
  return alive;
}

}  // namespace

// Reads the Type with its definitions and views, the parts that have to be written back on undo.
// An unknown Type is an error here, so both kinds of snapshot refuse it before reading anything
// else.
Result<LoadedType> load_type_for_deletion(db::Connection& conn, std::string_view type_id) {
  auto found = find_object_type(conn, type_id);
  if (!found) return fail(found.error());
  if (!*found) return fail(make_subject_error(type_id, "Type introuvable"));
  auto defs = list_type_property_definitions(conn, type_id);
  if (!defs) return fail(defs.error());
  auto views = list_type_views(conn, type_id);
  if (!views) return fail(views.error());
  return LoadedType{std::move(**found), std::move(*defs), std::move(*views)};
}

namespace {

// The entries of the Type's objects and of their children, each once, as
// they stand, in the order of list_tree_entries_ordered.
Result<std::vector<TreeEntry>> placements_of_type(db::Connection& conn, std::string_view type_id) {
  // The text is built once, at the first call. Children of the Type's objects are included
  // whatever their own Type, because they lose their parent when its entry goes.
  static const std::string kPlacements = db::select_columns(
      kTreeEntryColumns,
      " FROM tree_entries WHERE id IN (SELECT id FROM objects WHERE object_type_id = ?1) OR parent_entry_id IN "
      "(SELECT id FROM objects WHERE object_type_id = ?1) ORDER BY parent_entry_id, position");
  return db::list_records<TreeEntry>(conn, kPlacements, {type_id});
}

// Each recorded entry that is back goes under its former parent (when that
// is back too), at its former position; the others stay where the trash
// restore put them.
Status put_back_placements(db::Connection& conn, const std::vector<TreeEntry>& placements) {
  for (const auto& was : placements) {
    auto now = find_tree_entry(conn, was.id);
    if (!now) return fail(now.error());
    // An entry that has not come back is passed over, so the recorded list may name more than has
    // been restored so far.
    if (!*now) continue;
    // Put back where it was already (as the trash's restore places it): nothing to move.
    if ((*now)->parent_entry_id == was.parent_entry_id && (*now)->position == was.position) continue;
    // The tree may have changed since the deletion, for instance with the former parent now below
    // this entry or gone. Such a refusal leaves the entry where it is, while a database error
    // stops the undo.
    if (auto valid = validate_tree_move(conn, was.id, was.parent_entry_id); !valid) {
      if (valid.error().kind() != CoreError::Kind::Rule) return valid;
      continue;
    }
    // Writes the recorded position as it is, without shifting siblings.
    if (auto r = db::run(conn, "UPDATE tree_entries SET parent_entry_id = ?1, position = ?2 WHERE id = ?3",
                         {was.parent_entry_id, was.position, was.id});
        !r)
      return r;
  }
  return {};
}

}  // namespace

// Takes the record for a deletion to the trash. It must run before objects move, since the
// placements are read as they stand, and its list of trash rows starts empty because those rows do
// not exist yet.
Result<DeletedTypeUndo> snapshot_type_definition(db::Connection& conn, std::string_view type_id) {
  auto loaded = load_type_for_deletion(conn, type_id);
  if (!loaded) return fail(loaded.error());
  auto placements = placements_of_type(conn, type_id);
  if (!placements) return fail(placements.error());
  return DeletedTypeUndo{DeletedTypeTrashed{{}, std::move(*placements)}, std::move(loaded->object_type),
                         std::move(loaded->definitions), std::move(loaded->views)};
}

namespace {

// What the undo of its conversion needs to put one object back as it stands.
Result<DeletedTypeObjectRecord> record_object_for_undo(db::Connection& conn, const std::string& id) {
  // Local definitions, values and relations are copied whole, because a conversion can move,
  // delete or add to each of them.
  DeletedTypeObjectRecord record;
  record.object_id = id;
  auto locals = list_local_property_definitions(conn, id);
  if (!locals) return fail(locals.error());
  auto values = list_property_values_of_object(conn, id);
  if (!values) return fail(values.error());
  auto relations = list_relation_values_of_object(conn, id);
  if (!relations) return fail(relations.error());
  auto object = find_object(conn, id);
  if (!object) return fail(object.error());
  // The object may be missing, in which case the record simply has no template target.
  if (*object) record.template_target_type_id = (*object)->template_target_type_id;
  record.local_definitions = std::move(*locals);
  record.values = std::move(*values);
  record.relations = std::move(*relations);
  return record;
}

}  // namespace

// Takes the record for a conversion, with one entry per object of the Type. It has to run before
// the conversion, which rewrites the very definitions and values copied here.
Result<DeletedTypeUndo> snapshot_type_for_undo(db::Connection& conn, std::string_view type_id) {
  auto loaded = load_type_for_deletion(conn, type_id);
  if (!loaded) return fail(loaded.error());
  auto ids = list_object_ids_of_type(conn, type_id);
  if (!ids) return fail(ids.error());
  DeletedTypeConverted converted;
  for (const auto& id : *ids) {
    auto record = record_object_for_undo(conn, id);
    if (!record) return fail(record.error());
    converted.records.push_back(std::move(*record));
  }
  return DeletedTypeUndo{std::move(converted), std::move(loaded->object_type), std::move(loaded->definitions),
                         std::move(loaded->views)};
}

// Prepares a deletion by giving the rows already in the trash their local copies. It has to come
// before the Type's objects are moved there, so that the rows it reads are those trashed earlier.
// It opens no transaction of its own.
Status begin_type_deletion_to_trash(db::Connection& conn, const TypeDeletionTrash& trash, std::string_view type_id,
                                    TrashedBeforeDeletion* trashed_before) {
  if (auto ok = ensure_type_is_editable(type_id); !ok) return ok;
  auto definitions = list_type_property_definitions(conn, type_id);
  if (!definitions) return fail(definitions.error());
  TrashedBeforeDeletion before;
  if (auto r = localize_trashed_rows(conn, trash, type_id, *definitions, before); !r) return r;
  // Handed out only when every row went through, and dropped when the caller passed null. Without
  // it the rows cannot be put back as they stood.
  if (trashed_before) *trashed_before = std::move(before);
  return {};
}

// Moves one batch of objects to the trash and returns their rows. Ids may repeat what an earlier
// batch took along, and the copies made for this batch are added to the caller's list at the end.
Result<std::vector<TrashEntry>> trash_type_objects_step(db::Connection& conn, const TypeDeletionTrash& trash,
                                                        std::string_view type_id, std::span<const std::string> ids,
                                                        const std::optional<std::string>& author,
                                                        std::vector<LocalizedDefinition>* localized) {
  std::vector<TrashEntry> entries;
  if (ids.empty()) return entries;
  // Read at each step: a definition made meanwhile has its values kept too.
  auto definitions = list_type_property_definitions(conn, type_id);
  if (!definitions) return fail(definitions.error());
  std::vector<LocalizedDefinition> copies;
  // The definitions go with the Type: a restore from the trash would find
  // none for these values.
  std::function<void(TrashSnapshot&)> localize;
  // Stays empty when rows cannot be stored. Below, that means the snapshots are left without
  // copies.
  if (trash.store_entry)
    localize = [&](TrashSnapshot& snapshot) { localize_type_values(snapshot, type_id, *definitions, copies); };
  std::optional<std::vector<TrashEntry>> together;
  // The grouped move receives the callback and applies the copies itself, whereas the loop below
  // has to rewrite each snapshot after the move.
  if (trash.move_together) {
    auto moved = trash.move_together(conn, ids, author, localize);
    if (!moved) return fail(moved.error());
    together = std::move(*moved);
  }
  if (together) entries = std::move(*together);
  // When the grouped move gave its entries, the span is empty and the loop does nothing. Otherwise
  // the ids are moved one at a time.
  for (const auto& id : together ? std::span<const std::string>() : ids) {
    // An ancestor of the same Type may already have taken it along.
    auto still = find_object(conn, id);
    if (!still) return fail(still.error());
    if (!*still) continue;
    auto entry = trash.move_to_trash(conn, id, author);
    if (!entry) return fail(entry.error());
    if (localize) {
      auto stored = parse_trash_snapshot(entry->snapshot, entry->id);
      // A snapshot that cannot be read stops the step here, unlike the older rows of the trash: it
      // was written a moment ago, and its values would be lost with the definitions.
      if (!stored) return fail(stored.error());
      if (auto* snapshot = std::get_if<TrashSnapshot>(&*stored)) {
        const std::size_t before = copies.size();
        localize(*snapshot);
        if (copies.size() > before) {
          // The returned entry is changed along with the stored row, so both show the same
          // snapshot.
          entry->snapshot = write_trash_snapshot(*snapshot);
          if (auto r = trash.store_entry(conn, *entry); !r) return fail(r.error());
        }
      }
    }
    entries.push_back(std::move(*entry));
  }
  // Appends rather than replaces, so a caller can pass the same list through successive batches
  // and end up with all the copies.
  if (localized) localized->insert(localized->end(), copies.begin(), copies.end());
  return entries;
}

// Closes the deletion once the objects are in the trash. The erasure is recorded while the Type
// and its definitions still stand, then templates lose their target, and the row goes last.
Status end_type_deletion_to_trash(db::Connection& conn, std::string_view type_id, const ChangeStamp* stamp) {
  if (auto r = record_type_definitions_erasure(conn, stamp, type_id); !r) return r;
  if (auto r = retarget_templates(conn, type_id, std::nullopt); !r) return r;
  return db::run(conn, kDeleteType, {type_id});
}

// Runs begin, one step over all the objects and end in a single transaction, so the Type and its
// objects go together or not at all.
Result<std::vector<TrashEntry>> trash_objects_and_delete_type(db::Connection& conn, const TypeDeletionTrash& trash,
                                                              std::string_view type_id,
                                                              const std::optional<std::string>& author,
                                                              const ChangeStamp* stamp,
                                                              std::vector<LocalizedDefinition>* localized,
                                                              TrashedBeforeDeletion* trashed_before) {
  // Refuses before a transaction is opened. The begin function repeats the test because it can
  // also be called by itself.
  if (auto ok = ensure_type_is_editable(type_id); !ok) return fail(ok.error());
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Any failure below rolls the whole back: no savepoint per object.
  const db::PlainJoins one_body(conn);
  auto ids = list_object_ids_of_type(conn, type_id);
  if (!ids) return fail(ids.error());
  // Before the moves below, which write rows of their own.
  if (auto r = begin_type_deletion_to_trash(conn, trash, type_id, trashed_before); !r) return fail(r.error());
  std::vector<LocalizedDefinition> copies;
  auto entries = trash_type_objects_step(conn, trash, type_id, *ids, author, &copies);
  if (!entries) return fail(entries.error());
  // The out parameters are filled before the commit, so they describe the database only when the
  // call succeeds.
  if (localized) *localized = std::move(copies);
  if (auto r = end_type_deletion_to_trash(conn, type_id, stamp); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return entries;
}

// Checks a conversion and prepares the trash for it. Objects already trashed are not converted, so
// they need local copies just as in a deletion to the trash.
Status begin_type_conversion(db::Connection& conn, std::string_view type_id, std::string_view target_type_id,
                             const TypeDeletionTrash* trash, TrashedBeforeDeletion* trashed_before) {
  if (auto ok = check_conversion(conn, type_id, target_type_id); !ok) return ok;
  // A null `trash` limits the call to the checks and leaves trashed rows as they stand.
  if (!trash) return {};
  auto definitions = list_type_property_definitions(conn, type_id);
  if (!definitions) return fail(definitions.error());
  TrashedBeforeDeletion before;
  if (auto r = localize_trashed_rows(conn, *trash, type_id, *definitions, before); !r) return r;
  if (trashed_before) *trashed_before = std::move(before);
  return {};
}

// Converts one batch in its own transaction and returns the ids of the definitions deleted on the
// way. A caller that passes `records` gets, for each converted object, what its undo needs.
Result<std::vector<std::string>> convert_type_objects_step(db::Connection& conn, std::string_view type_id,
                                                           std::string_view target_type_id,
                                                           std::span<const std::string> ids,
                                                           const ChangeStamp* stamp,
                                                           std::vector<DeletedTypeObjectRecord>* records) {
  std::vector<std::string> deleted;
  if (ids.empty()) return deleted;
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Any failure below rolls the step back: no savepoint per object.
  const db::PlainJoins one_step(conn);
  // Those still of the Type: one deleted or retyped meanwhile is left as it is.
  auto standing = list_object_labels_among(conn, ids);
  if (!standing) return fail(standing.error());
  // One query for the batch settles which objects still qualify. The loop then follows the order
  // of `ids`, not the order of that answer.
  std::set<std::string, std::less<>> of_type;
  for (auto& o : *standing)
    if (o.object_type_id == type_id) of_type.insert(std::move(o.id));
  for (const auto& id : ids) {
    if (!of_type.contains(id)) continue;
    if (records) {
      // Taken inside the same transaction and right before the change, so the record shows the
      // object exactly as the conversion finds it.
      auto record = record_object_for_undo(conn, id);
      if (!record) return fail(record.error());
      records->push_back(std::move(*record));
    }
    auto out = retype_object(conn, id, target_type_id, {}, stamp);
    if (!out) return fail(out.error());
    deleted.insert(deleted.end(), out->deleted_definition_ids.begin(), out->deleted_definition_ids.end());
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return deleted;
}

// Closes the conversion like the end of a deletion to the trash, except that templates now aim at
// the target Type instead of at nothing. The objects must have left the Type by then.
Status end_type_conversion(db::Connection& conn, std::string_view type_id, std::string_view target_type_id,
                           const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto r = record_type_definitions_erasure(conn, stamp, type_id); !r) return r;
  if (auto r = retarget_templates(conn, type_id, target_type_id); !r) return r;
  if (auto r = db::run(conn, kDeleteType, {type_id}); !r) return r;
  return scope->commit();
}

// Runs the whole conversion in one transaction, with the transactions of the step and the end
// nested in it.
Result<std::vector<std::string>> convert_objects_and_delete_type(db::Connection& conn, std::string_view type_id,
                                                                 std::string_view target_type_id,
                                                                 const ChangeStamp* stamp,
                                                                 const TypeDeletionTrash* trash,
                                                                 TrashedBeforeDeletion* trashed_before) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Any failure below rolls the whole back: no savepoint per object.
  const db::PlainJoins one_body(conn);
  if (auto r = begin_type_conversion(conn, type_id, target_type_id, trash, trashed_before); !r) return fail(r.error());
  auto ids = list_object_ids_of_type(conn, type_id);
  if (!ids) return fail(ids.error());
  // No records are collected here: for an undo, the snapshot has to be taken before this function
  // is called.
  auto deleted = convert_type_objects_step(conn, type_id, target_type_id, *ids, stamp, nullptr);
  if (!deleted) return fail(deleted.error());
  if (auto r = end_type_conversion(conn, type_id, target_type_id, stamp); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return deleted;
}

// Applies the same checks as a conversion, then moves the objects with a single update of their
// Type. It takes no stamp and returns no definition ids, unlike the path that retypes object by
// object.
Status delete_object_type_for_sync(db::Connection& conn, std::string_view type_id, std::string_view target_type_id) {
  if (auto ok = check_conversion(conn, type_id, target_type_id); !ok) return ok;
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto r = db::run(conn, "UPDATE objects SET object_type_id = ?1 WHERE object_type_id = ?2",
                           {target_type_id, type_id});
      !r)
    return r;
  if (auto r = retarget_templates(conn, type_id, target_type_id); !r) return r;
  if (auto r = db::run(conn, kDeleteType, {type_id}); !r) return r;
  return scope->commit();
}

namespace {

// The Type, its definitions and its views as they were.
Status put_type_back(db::Connection& conn, const DeletedTypeUndo& undo) {
  const std::string& type_id = undo.object_type.id;
  // The rows of these three Types are not rewritten, while their recorded definitions and views
  // still are.
  if (type_id != "page" && type_id != "task" && type_id != "whiteboard") {
    ObjectType t = undo.object_type;
    t.is_built_in = false;
    // The Type comes before the definitions and views that refer to it. All three are upserts, so
    // a second run writes the same rows again.
    if (auto r = upsert_object_type(conn, t); !r) return fail(r.error());
  }
  for (const auto& d : undo.definitions)
    if (auto r = upsert_property_definition_row(conn, d); !r) return fail(r.error());
  for (const auto& v : undo.views)
    if (auto r = upsert_object_type_view_row(conn, v); !r) return fail(r.error());
  return {};
}

// Joins the copies made in rows that were trashed earlier with those made by the deletion itself.
// After a conversion only the first list exists.
std::vector<LocalizedDefinition> all_localized(const DeletedTypeUndo& undo) {
  std::vector<LocalizedDefinition> localized = undo.trashed_before.localized;
  if (const auto* trashed = std::get_if<DeletedTypeTrashed>(&undo.objects))
    localized.insert(localized.end(), trashed->localized.begin(), trashed->localized.end());
  return localized;
}

// Walks a snapshot and adds to both collections. `objects` lists what the restore brings back, and
// `entries` serves to find the placements concerned.
void collect_snapshot_ids(const TrashSnapshot& node, std::vector<std::string>& objects,
                          std::set<std::string, std::less<>>& entries) {
  if (node.object) objects.push_back(node.object->id);
  if (node.entry) entries.insert(node.entry->id);
  // An entry bears the id of its object, so the id is added even when the snapshot holds no entry
  // for it.
  if (node.object) entries.insert(node.object->id);
  for (const auto& child : node.children) collect_snapshot_ids(child, objects, entries);
}

}  // namespace

// First stage of both undos: the Type has to stand again before objects or values can refer to it.
Status begin_type_deletion_undo(db::Connection& conn, const TypeDeletionTrash& trash, const DeletedTypeUndo& undo) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto r = put_type_back(conn, undo); !r) return r;
  // The rows the user had trashed stay in the trash, as they stood.
  for (const auto& row : undo.trashed_before.rows) {
    auto entry = trash.get_trash_entry(conn, row.id);
    if (!entry) return fail(entry.error());
    // The user may have restored or emptied this row since. It is then skipped, and the copies of
    // a restored object are dealt with by the end stage.
    if (!*entry || !trash.store_entry) continue;
    // Writes the row saved before the rewrite, so its values are back under the Type's definitions
    // and its copies vanish with the old text.
    if (auto r = trash.store_entry(conn, row); !r) return r;
  }
  return scope->commit();
}

// Builds the tables that the steps of a trash undo consult, once for all of them. For a conversion
// it stays empty.
TypeUndoLookup prepare_trash_deletion_undo(const DeletedTypeUndo& undo) {
  TypeUndoLookup lookup;
  const auto* trashed = std::get_if<DeletedTypeTrashed>(&undo.objects);
  if (!trashed) return lookup;
  for (const auto& l : trashed->localized) lookup.definition_of_copy.emplace(l.local_id, l.definition_id);
  for (std::size_t i = 0; i < trashed->placements.size(); ++i) {
    const auto& was = trashed->placements[i];
    // Holds indexes into the record's placements, so it is valid only with that record and as long
    // as the placements keep their order.
    lookup.placements_by_entry[was.id].push_back(i);
    // Each placement is filed under its parent too: a child c recorded under p is found when c
    // comes back and again when p does, whichever is first.
    if (was.parent_entry_id) lookup.placements_by_entry[*was.parent_entry_id].push_back(i);
  }
  return lookup;
}

// Restores one batch of trash rows, then puts the entries they concern back in place. It returns
// the restored rows and the objects they held.
Result<TypeUndoStep> undo_trash_deletion_step(db::Connection& conn, const TypeDeletionTrash& trash,
                                              const DeletedTypeUndo& undo, const TypeUndoLookup& lookup,
                                              std::span<const std::string> entry_ids, const ChangeStamp* stamp) {
  const auto* trashed = std::get_if<DeletedTypeTrashed>(&undo.objects);
  TypeUndoStep step;
  if (!trashed || entry_ids.empty()) return step;
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Any failure below rolls the step back: no savepoint per row.
  const db::PlainJoins one_step(conn);
  auto type = find_object_type(conn, undo.object_type.id);
  if (!type) return fail(type.error());
  // The begin stage must have run: without the Type's row the objects would come back to a Type
  // that does not exist.
  if (!*type) return fail(make_subject_error(undo.object_type.name, "Type introuvable"));
  const auto& back = lookup.definition_of_copy;
  std::set<std::string, std::less<>> entries;
  for (const auto& entry_id : entry_ids) {
    auto entry = trash.get_trash_entry(conn, entry_id);
    if (!entry) return fail(entry.error());
    // A row no longer in the trash was restored or emptied already, so it is passed over and not
    // reported as restored.
    if (!*entry) continue;
    auto stored = parse_trash_snapshot((*entry)->snapshot, entry_id);
    // One the restore cannot read either refuses there.
    if (!stored && trash.store_entry && !back.empty()) return fail(stored.error());
    // The values go back under the Type's definitions as the row comes
    // back: restored from the snapshot read here, not written and read again.
    std::optional<TrashSnapshot> unlocalized;
    if (auto* snapshot = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr) {
      // Has to come before the snapshot may be moved away below. It collects all nested objects,
      // not only the one at the top.
      collect_snapshot_ids(*snapshot, step.object_ids, entries);
      if (trash.store_entry && !back.empty() && unlocalize_type_values(*snapshot, back))
        unlocalized = std::move(*snapshot);
    }
    // A null pointer makes the restore use the stored snapshot. Otherwise it takes the one changed
    // here, which was not written to the trash.
    if (auto r = trash.restore_entry(conn, entry_id, unlocalized ? &*unlocalized : nullptr, stamp); !r)
      return fail(r.error());
    entries.insert((*entry)->original_entry_id);
    step.restored_entry_ids.push_back(std::string(entry_id));
  }
  // The entries this step brought back and those that stood under them.
  std::set<std::size_t> concerned_at;
  // A placement can be reached through both its entry and its parent. The set keeps it once, and
  // its sorted indexes preserve the recorded order.
  for (const auto& entry : entries)
    if (auto found = lookup.placements_by_entry.find(entry); found != lookup.placements_by_entry.end())
      concerned_at.insert(found->second.begin(), found->second.end());
  std::vector<TreeEntry> concerned;
  for (std::size_t i : concerned_at) concerned.push_back(trashed->placements[i]);
  // Waits until the whole batch is restored, because a parent may come back after its child. When
  // the parent belongs to a later batch, that batch finds the child's placement again.
  if (auto r = put_back_placements(conn, concerned); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return step;
}

// Last stage of both undos: whatever copies the restores did not already turn back are handled
// here, along with objects that came back under another Type.
Result<TypeUndoEnd> end_type_deletion_undo(db::Connection& conn, const DeletedTypeUndo& undo,
                                            const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  const std::vector<LocalizedDefinition> localized = all_localized(undo);
  // Every object that holds copies now is back with them, so peers know them.
  auto alive = objects_alive(conn, localized);
  // The set was read before anything is changed, and it decides which deleted copies are reported.
  if (!alive) return fail(alive.error());
  TypeUndoEnd end;
  if (auto r = bring_localized_values_back(conn, undo.object_type.id, localized, *alive, stamp, end.deleted,
                                           &end.object_ids);
      !r)
    return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return end;
}

// Puts one batch of converted objects back as recorded: local definitions, Type, template target,
// values and relations. What cannot be put back any more is left out and logged, without failing
// the step.
Result<TypeUndoEnd> undo_conversion_step(db::Connection& conn, const DeletedTypeUndo& undo,
                                         std::span<const DeletedTypeObjectRecord> records, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Any failure below rolls the step back: no savepoint per object.
  const db::PlainJoins one_step(conn);
  const std::string& type_id = undo.object_type.id;
  auto type = find_object_type(conn, type_id);
  if (!type) return fail(type.error());
  if (!*type) return fail(make_subject_error(undo.object_type.name, "Type introuvable"));
  TypeUndoEnd step;
  for (const auto& record : records) {
    auto object = find_object(conn, record.object_id);
    if (!object) return fail(object.error());
    // An object deleted or trashed since the conversion is passed over.
    if (!*object) continue;
    // The event names the Type the object has now, which need not be the conversion's target if it
    // was changed again since.
    auto event = record_type_change_event(conn, stamp, record.object_id, (*object)->object_type_id, type_id);
    if (!event) return fail(event.error());
    std::optional<ChangeStamp> derived;
    if (stamp) derived = stamp->with_cause(*event);
    // The changes below carry the derived stamp, so they point to the event as their cause.
    // Without a stamp from the caller they get none.
    const ChangeStamp* s = derived ? &*derived : nullptr;
    auto current = list_local_property_definitions(conn, record.object_id);
    if (!current) return fail(current.error());
    std::set<std::string, std::less<>> captured_ids, current_ids;
    for (const auto& d : record.local_definitions) captured_ids.insert(d.id);
    for (const auto& d : *current) current_ids.insert(d.id);
    // With a and b recorded and b and c present, c is deleted, a is written back and b is left as
    // it stands now.
    for (const auto& d : *current) {
      if (captured_ids.contains(d.id)) continue;
      if (auto r = delete_property_definition_row(conn, d.id, s); !r) return fail(r.error());
      // The ids of deleted definitions are returned to the caller, together with the objects
      // changed.
      step.deleted.push_back(d.id);
    }
    for (const auto& d : record.local_definitions) {
      if (current_ids.contains(d.id)) continue;
      if (auto r = upsert_property_definition_row(conn, d); !r) return fail(r.error());
    }
    ObjectUpdate update;
    update.object_type_id = type_id;
    // Set only when it differs, and then either to a value or explicitly to null. Left unset, the
    // update does not mention the field.
    if ((*object)->template_target_type_id != record.template_target_type_id) {
      update.template_target_type_id = record.template_target_type_id
                                           ? Settable<std::string>::of(*record.template_target_type_id)
                                           : Settable<std::string>::null();
    }
    if (auto r = update_object_fields(conn, record.object_id, update, s); !r) return fail(r.error());
    // Gathers the definitions of values and relations so that one query tells which of them still
    // exist. Repeated ids do no harm.
    std::vector<std::string> value_defs;
    for (const auto& v : record.values) value_defs.push_back(v.property_definition_id);
    for (const auto& r : record.relations) value_defs.push_back(r.property_definition_id);
    auto known = retain_values_with_known_definition(conn, value_defs);
    if (!known) return fail(known.error());
    std::vector<PropertyValue> values;
    std::size_t left_out = 0;
    for (const auto& v : record.values) {
      if (known->contains(v.property_definition_id))
        values.push_back(v);
      else
        ++left_out;
    }
    std::vector<RelationValue> relations;
    for (const auto& r : record.relations) {
      bool keep = known->contains(r.property_definition_id);
      if (keep) {
        // A relation outlives its target's move to the trash: only a
        // target deleted for good takes it along.
        auto target = object_standing(conn, r.target_object_id);
        if (!target) return fail(target.error());
        // A target in the trash is neither alive nor purged, so its relation is kept. A purged one
        // fails both tests and the relation is dropped.
        keep = target->alive || !target->purged;
      }
      if (keep)
        relations.push_back(r);
      else
        ++left_out;
    }
    // Leaving values out is not an error, so this line in the log is the only trace of it.
    if (left_out > 0) {
      std::cerr << "[ombrel] annulation d'une suppression de Type : " << left_out
                << " valeur(s) écartée(s) pour l'objet " << record.object_id
                << " (définition ou objet lié disparu depuis)\n";
    }
    // Replaces the full set even when the list is empty, so values given to the object after the
    // conversion do not survive beside the recorded ones.
    if (auto r = replace_property_value_rows(conn, record.object_id, values, s); !r) return fail(r.error());
    if (auto r = replace_relation_value_rows(conn, record.object_id, relations, s); !r) return fail(r.error());
    step.object_ids.push_back(record.object_id);
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return step;
}

// Runs a whole undo in one transaction and returns the ids of the definitions deleted. The record
// itself tells which of the two undos applies.
Result<std::vector<std::string>> undo_object_type_deletion(db::Connection& conn, const TypeDeletionTrash& trash,
                                                           const DeletedTypeUndo& undo, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Any failure below rolls the whole back: no savepoint per object.
  const db::PlainJoins one_body(conn);
  if (const auto* trashed = std::get_if<DeletedTypeTrashed>(&undo.objects)) {
    if (auto r = begin_type_deletion_undo(conn, trash, undo); !r) return fail(r.error());
    auto step = undo_trash_deletion_step(conn, trash, undo, prepare_trash_deletion_undo(undo), trashed->entry_ids,
                                         stamp);
    if (!step) return fail(step.error());
    // All at once, every entry is back: those the rows name and those they held.
    if (auto r = put_back_placements(conn, trashed->placements); !r) return fail(r.error());
    auto end = end_type_deletion_undo(conn, undo, stamp);
    if (!end) return fail(end.error());
    if (auto c = scope->commit(); !c) return fail(c.error());
    return std::move(end->deleted);
  }
  if (auto r = begin_type_deletion_undo(conn, trash, undo); !r) return fail(r.error());
  // The record holds one of two kinds, and the trash kind has returned above, so this access
  // cannot fail.
  auto step = undo_conversion_step(conn, undo, std::get<DeletedTypeConverted>(undo.objects).records, stamp);
  if (!step) return fail(step.error());
  std::vector<std::string> deleted = std::move(step->deleted);
  // Needed after a conversion too: objects trashed before it may have been restored since, still
  // holding their local copies.
  auto end = end_type_deletion_undo(conn, undo, stamp);
  if (!end) return fail(end.error());
  deleted.insert(deleted.end(), end->deleted.begin(), end->deleted.end());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return deleted;
}

// The record as the workspace keeps it while its undo runs: the kind of its
// objects as whichever of the two is there.
struct StoredTypeUndo {
  // The first four parts are always written. The optional ones after them say which kind of work
  // the record describes.
  ObjectType object_type{};
  std::vector<PropertyDefinition> definitions{};
  std::vector<ObjectTypeView> views{};
  TrashedBeforeDeletion trashed_before{};
  // With `converted`, stands for the two-way choice of the record in memory. Both are absent for a
  // deletion under way, which has no objects to list yet.
  std::optional<DeletedTypeTrashed> trashed{};
  std::optional<DeletedTypeConverted> converted{};
  // A deletion under way rather than an undo.
  std::optional<bool> deletion{};
  // That deletion converts the objects to this Type.
  std::optional<std::string> into{};
};

// Tells the JSON layer which members to write and read. The quoted names are the stored format: a
// member can be renamed freely, but a changed name would no longer match rows already kept.
constexpr auto describe(std::type_identity<LocalizedDefinition>) {
  using json::field;
  using R = LocalizedDefinition;
  return json::record("LocalizedDefinition", field("object_id", &R::object_id), field("local_id", &R::local_id),
                      field("definition_id", &R::definition_id));
}
constexpr auto describe(std::type_identity<TrashedBeforeDeletion>) {
  using json::field;
  using R = TrashedBeforeDeletion;
  return json::record("TrashedBeforeDeletion", field("rows", &R::rows), field("localized", &R::localized));
}
constexpr auto describe(std::type_identity<DeletedTypeObjectRecord>) {
  using json::field;
  using R = DeletedTypeObjectRecord;
  return json::record("DeletedTypeObjectRecord", field("object_id", &R::object_id),
                      field("local_definitions", &R::local_definitions), field("values", &R::values),
                      field("relations", &R::relations), field("template_target_type_id", &R::template_target_type_id));
}
constexpr auto describe(std::type_identity<DeletedTypeConverted>) {
  return json::record("DeletedTypeConverted", json::field("records", &DeletedTypeConverted::records));
}
constexpr auto describe(std::type_identity<DeletedTypeTrashed>) {
  using json::field;
  using R = DeletedTypeTrashed;
  return json::record("DeletedTypeTrashed", field("entry_ids", &R::entry_ids), field("placements", &R::placements),
                      field("localized", &R::localized));
}
// The four optional fields are not written when absent, and a text without them still reads, with
// the field left empty.
constexpr auto describe(std::type_identity<StoredTypeUndo>) {
  using json::field;
  using R = StoredTypeUndo;
  return json::record("StoredTypeUndo", field("object_type", &R::object_type), field("definitions", &R::definitions),
                      field("views", &R::views), field("trashed_before", &R::trashed_before),
                      field("trashed", &R::trashed).with_default().omitted_when_absent(),
                      field("converted", &R::converted).with_default().omitted_when_absent(),
                      field("deletion", &R::deletion).with_default().omitted_when_absent(),
                      field("into", &R::into).with_default().omitted_when_absent());
}

// Removes the rows already handled from the front of the record: with five rows and a count of 2
// the last three remain, and a count of 9 leaves none. Batches must therefore run in the record's
// order. Placements and copies stay, as later stages need them in full.
void drop_undo_rows_done(DeletedTypeUndo& record, std::size_t count) {
  const auto drop = [count](auto& rows) {
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, rows.size())));
  };
  if (auto* trashed = std::get_if<DeletedTypeTrashed>(&record.objects))
    drop(trashed->entry_ids);
  else
    drop(std::get<DeletedTypeConverted>(record.objects).records);
}

// A row of `type_undo_under_way` as it is read, before its JSON is parsed.
struct StoredTypeUndoRow {
  std::string object_type_id{};
  std::string record{};
  // How many rows of the record, counted from its start, are finished.
  std::int64_t rows_done = 0;
  std::optional<std::string> changed_by{};
};
constexpr auto describe(std::type_identity<StoredTypeUndoRow>) {
  using json::field;
  using R = StoredTypeUndoRow;
  return json::record("StoredTypeUndoRow", field("object_type_id", &R::object_type_id), field("record", &R::record),
                      field("rows_done", &R::rows_done), field("changed_by", &R::changed_by));
}

namespace {

// Keeps at most one row per Type. Storing again replaces the record and sets the count to 0, since
// the old count refers to the old list.
Status keep_under_way(db::Connection& conn, std::string_view type_id, const StoredTypeUndo& stored,
                      const std::optional<std::string>& changed_by) {
  return db::run(conn,
                 "INSERT INTO type_undo_under_way (object_type_id, record, rows_done, changed_by) VALUES (?1, ?2, 0, "
                 "?3) ON CONFLICT(object_type_id) DO UPDATE SET record = excluded.record, rows_done = 0, "
                 "changed_by = excluded.changed_by",
                 {type_id, json::to_text(stored), changed_by});
}

}  // namespace

// Turns the choice held in memory into whichever optional part applies, and leaves the deletion
// flag unset to mark an undo.
Status keep_type_undo_under_way(db::Connection& conn, const DeletedTypeUndo& record,
                                const std::optional<std::string>& changed_by) {
  StoredTypeUndo stored{record.object_type, record.definitions, record.views, record.trashed_before, {}, {}, {}, {}};
  if (const auto* trashed = std::get_if<DeletedTypeTrashed>(&record.objects))
    stored.trashed = *trashed;
  else
    stored.converted = std::get<DeletedTypeConverted>(record.objects);
  return keep_under_way(conn, record.object_type.id, stored, changed_by);
}

// Stores just the Type and the flag, which is enough to know that its deletion has begun.
// Definitions, views and objects are left empty.
Status keep_type_deletion_under_way(db::Connection& conn, const ObjectType& type,
                                    const std::optional<std::string>& deleted_by) {
  return keep_under_way(conn, type.id, StoredTypeUndo{type, {}, {}, {}, {}, {}, true, {}}, deleted_by);
}

// Differs from a deletion to the trash only by the target Type, whose presence tells the two apart
// when the row is read.
Status keep_type_conversion_under_way(db::Connection& conn, const ObjectType& type, std::string_view target_type_id,
                                      const std::optional<std::string>& changed_by) {
  return keep_under_way(conn, type.id, StoredTypeUndo{type, {}, {}, {}, {}, {}, true, std::string(target_type_id)},
                        changed_by);
}

// Adds to the stored count, so it has to be called once per finished batch. Counting a batch twice
// would make a resumed undo skip rows that were never handled.
Status note_type_undo_rows_done(db::Connection& conn, std::string_view type_id, std::size_t count) {
  return db::run(conn, "UPDATE type_undo_under_way SET rows_done = rows_done + ?2 WHERE object_type_id = ?1",
                 {type_id, static_cast<std::int64_t>(count)});
}

Status end_type_undo_under_way(db::Connection& conn, std::string_view type_id) {
  return db::run(conn, "DELETE FROM type_undo_under_way WHERE object_type_id = ?1", {type_id});
}

// Rebuilds each stored record with only the rows still to be done, so the caller can carry on from
// there.
Result<std::vector<TypeUndoUnderWay>> list_type_undos_under_way(db::Connection& conn) {
  auto rows = db::list_records<StoredTypeUndoRow>(
      conn, "SELECT object_type_id, record, rows_done, changed_by FROM type_undo_under_way ORDER BY object_type_id",
      {});
  if (!rows) return fail(rows.error());
  std::vector<TypeUndoUnderWay> out;
  for (auto& row : *rows) {
    auto stored = json::from_text<StoredTypeUndo>(row.record);
    // One unreadable record fails the whole listing, with the Type's id in the error, instead of
    // being skipped silently.
    if (!stored)
      return fail(CoreError::corrupt_update(row.object_type_id, "annulation en cours illisible : " + stored.error().display()));
    DeletedTypeUndo record{{}, std::move(stored->object_type), std::move(stored->definitions),
                           std::move(stored->views), std::move(stored->trashed_before)};
    // For a deletion under way neither part is present and the objects keep their empty default.
    if (stored->trashed)
      record.objects = std::move(*stored->trashed);
    else if (stored->converted)
      record.objects = std::move(*stored->converted);
    // Clamped before the conversion to an unsigned size: a count of -1 would otherwise become a
    // huge number and drop every row.
    drop_undo_rows_done(record, static_cast<std::size_t>(std::max<std::int64_t>(row.rows_done, 0)));
    out.push_back(TypeUndoUnderWay{std::move(record), std::move(row.changed_by), stored->deletion.value_or(false),
                                   std::move(stored->into)});
  }
  return out;
}

}  // namespace ombrel

namespace ombrel {

// Works out what converting the Type would do, without writing. Each definition of the old Type is
// counted as emptied, carried, localized, or partly carried and partly localized. The objects' own
// definitions that would merge into one of the target's are counted after that.
Result<TypeDeletionPreview> preview_type_deletion_counts(db::Connection& conn, std::string_view type_id,
                                                         std::string_view target_type_id) {
  auto old_defs = list_type_property_definitions(conn, type_id);
  if (!old_defs) return fail(old_defs.error());
  auto new_defs = list_type_property_definitions(conn, target_type_id);
  if (!new_defs) return fail(new_defs.error());
  TypeDeletionPreview preview;
  // Templates are left out of this figure.
  auto objects = db::read_one_row(conn, "SELECT COUNT(*) FROM objects WHERE object_type_id = ?1 AND is_template = 0",
                                  {type_id}, db::column_integer);
  if (!objects) return fail(objects.error());
  preview.object_count = *objects;

  auto ids = list_object_ids_of_type(conn, type_id);
  if (!ids) return fail(ids.error());
  // Pairs of object and definition for which a value exists, read in one query so that the loops
  // below need none per object. The UNION drops duplicates, so several relations under one
  // definition give one pair.
  std::set<std::pair<std::string, std::string>> held;
  if (!ids->empty()) {
    auto pairs = db::read_all_rows(
        conn,
        "SELECT object_id, property_definition_id FROM property_values WHERE object_id IN (SELECT id FROM objects "
        "WHERE object_type_id = ?1) UNION SELECT object_id, property_definition_id FROM relation_values WHERE "
        "object_id IN (SELECT id FROM objects WHERE object_type_id = ?1)",
        {type_id}, db::columns_text_pair);
    if (!pairs) return fail(pairs.error());
    held.insert(pairs->begin(), pairs->end());
  }
  // Per object, the targets its earlier definitions already claimed.
  std::map<std::string, std::set<std::string, std::less<>>> claimed;
  for (const auto& d : *old_defs) {
    // Counts objects rather than values: an object with three relations under this definition
    // counts as 1.
    auto n = db::read_one_row(conn,
                              "SELECT COUNT(*) FROM (SELECT object_id FROM property_values WHERE "
                              "property_definition_id = ?1 UNION SELECT object_id FROM relation_values WHERE "
                              "property_definition_id = ?1)",
                              {d.id}, db::column_integer);
    if (!n) return fail(n.error());
    // No object uses the definition, so it disappears with nothing to move and claims no target.
    if (*n == 0) {
      preview.emptied.push_back({d.name, 0});
      continue;
    }
    const auto* t = find_retype_target_definition(d, *new_defs);
    const bool compatible = t && retype_kinds_compatible(d.value_kind, t->value_kind);
    std::int64_t displaced = 0;
    // Two old definitions can lead to the same target. For an object holding both, the first one
    // met claims the target and the second counts as displaced, so the order of the definitions
    // matters.
    if (compatible) {
      for (const auto& id : *ids) {
        if (!held.contains({id, d.id})) continue;
        auto& mine = claimed[id];
        if (mine.contains(t->id))
          ++displaced;
        else
          mine.insert(t->id);
      }
    }
    // Five holders of which two are displaced give 3 moved and 2 localized. When the kinds differ
    // nothing counts as moved and all 5 are localized, even if the kinds are compatible.
    const std::int64_t moved = (t && t->value_kind == d.value_kind) ? *n - displaced : 0;
    if (moved > 0) preview.carried.push_back({d.name, moved});
    if (*n - moved > 0) preview.localized.push_back({d.name, *n - moved});
  }
  if (ids->empty()) return preview;
  auto locals = list_local_definitions_of_objects(conn, *ids);
  if (!locals) return fail(locals.error());
  // Points into `locals`, which therefore must not change while the map is in use.
  std::map<std::string, std::vector<const PropertyDefinition*>, std::less<>> by_owner;
  for (const auto& l : *locals)
    if (l.owner_object_id) by_owner[*l.owner_object_id].push_back(&l);
  for (const auto& id : *ids) {
    auto own = by_owner.find(id);
    if (own == by_owner.end()) continue;
    std::set<std::string, std::less<>> taken;
    // Starts from the targets already claimed by the old Type's values, since a local definition
    // cannot merge into one of those.
    if (auto it = claimed.find(id); it != claimed.end()) taken = it->second;
    for (const auto* lp : own->second) {
      const auto& l = *lp;
      const auto* t = match_retype_definition(l, *new_defs, taken);
      if (!t) continue;
      // Marks the target as used, so it absorbs at most one local definition per object.
      taken.insert(t->id);
      // Rows are grouped by the target's name. The first match adds a row with 1 and later ones
      // raise its count.
      auto row = std::find_if(preview.absorbed.begin(), preview.absorbed.end(),
                              [&](const auto& r) { return r.name == t->name; });
      if (row == preview.absorbed.end())
        preview.absorbed.push_back({t->name, 1});
      else
        ++row->object_count;
    }
  }
  return preview;
}

}  // namespace ombrel
