// Deleting a user Type together with a decision about its objects: all to
// the trash, or all retyped to another Type; both drop the Type's
// definitions and views, and both can be undone once from the record the
// caller captured before. A deletion received from a peer moves the objects
// in place, without undo and without journal.
//
// Templates aimed at the deleted Type (`template_target_type_id`) are aimed
// at the target Type in the same transaction, else the Type's row could never
// be deleted; the undo of a conversion aims them back.
//
// The trash lives above this library; the caller hands its operations in.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/query/object_types.hpp"
#include "core/records/object_model.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

struct TypeDeletionTrash {
  std::function<Result<TrashEntry>(db::Connection&, std::string_view id, const std::optional<std::string>& author)>
      move_to_trash;
  // All of them at once, as `move_to_trash` one after the other would, each
  // snapshot shaped (when a shape is given) before its row is written; none,
  // with nothing written, when they must go one at a time (none given: always).
  std::function<Result<std::optional<std::vector<TrashEntry>>>(
      db::Connection&, std::span<const std::string> ids, const std::optional<std::string>& author,
      const std::function<void(TrashSnapshot&)>& shape)>
      move_together{};
  std::function<Result<std::optional<TrashEntry>>(db::Connection&, std::string_view entry_id)> get_trash_entry;
  // `as_read`: the row's snapshot as the caller read and changed it, restored
  // in place of the stored one (none: the stored one).
  std::function<Status(db::Connection&, std::string_view entry_id, const TrashSnapshot* as_read,
                       const ChangeStamp* stamp)>
      restore_entry;
  // Writes a row again with its snapshot as given (none: rows are kept as moved).
  std::function<Status(db::Connection&, const TrashEntry& entry)> store_entry{};
};

// A trashed object's values under one of its Type's definitions, kept in its
// trash row under a local copy of that definition: restored after the Type's
// deletion, they come back as the object's own; the undo of the deletion
// moves them back under the definition.
struct LocalizedDefinition {
  std::string object_id{};
  std::string local_id{};
  std::string definition_id{};
};

// The rows the trash held before the deletion with objects of the Type in
// them: each such object keeps its values under local copies (`localized`),
// as the deletion's own rows do; `rows` are those rows as they stood, which
// the undo writes back while they are still in the trash.
struct TrashedBeforeDeletion {
  std::vector<TrashEntry> rows{};
  std::vector<LocalizedDefinition> localized{};
};

struct DeletedTypeObjectRecord {
  std::string object_id{};
  std::vector<PropertyDefinition> local_definitions{};
  std::vector<PropertyValue> values{};
  std::vector<RelationValue> relations{};
  std::optional<std::string> template_target_type_id{};
};

struct DeletedTypeConverted {
  std::vector<DeletedTypeObjectRecord> records{};
};
struct DeletedTypeTrashed {
  std::vector<std::string> entry_ids{};
  // Where the Type's placed objects and the entries right below them stood
  // before the deletion: the trash takes
  // each object alone and lifts its children into its place, and the undo
  // puts every one back under its parent, at its position.
  std::vector<TreeEntry> placements{};
  std::vector<LocalizedDefinition> localized{};
};
using DeletedTypeObjects = std::variant<DeletedTypeConverted, DeletedTypeTrashed>;

struct LoadedType {
  ObjectType object_type{};
  std::vector<PropertyDefinition> definitions{};
  std::vector<ObjectTypeView> views{};
};

struct DeletedTypeUndo {
  DeletedTypeObjects objects{};
  ObjectType object_type{};
  std::vector<PropertyDefinition> definitions{};
  std::vector<ObjectTypeView> views{};
  TrashedBeforeDeletion trashed_before{};
};

Result<LoadedType> load_type_for_deletion(db::Connection& conn, std::string_view type_id);
Result<DeletedTypeUndo> snapshot_type_definition(db::Connection& conn, std::string_view type_id);
Result<DeletedTypeUndo> snapshot_type_for_undo(db::Connection& conn, std::string_view type_id);
// Objects an earlier move already took along (nested in one another's
// subtrees) are skipped; the entry that took them holds them for the undo.
// With `trash.store_entry`, each row keeps the values of the Type's
// definitions under local copies, listed in `localized`, and so do the rows
// the trash held before (`trashed_before`).
Result<std::vector<TrashEntry>> trash_objects_and_delete_type(db::Connection& conn, const TypeDeletionTrash& trash,
                                                              std::string_view type_id,
                                                              const std::optional<std::string>& author,
                                                              const ChangeStamp* stamp,
                                                              std::vector<LocalizedDefinition>* localized = nullptr,
                                                              TrashedBeforeDeletion* trashed_before = nullptr);
// The same in steps, each its own transaction (or joining the caller's), so
// that other changes may go between them: first the rows the trash held
// keep the values of the Type's objects in them under local copies
// (`trashed_before`); then the objects a slice at a time, each row keeping
// its values under local copies (added to `localized`), those gone
// meanwhile or taken along by an earlier one skipped; last, once the Type
// holds no object, its definitions' erasure, its templates and the Type.
Status begin_type_deletion_to_trash(db::Connection& conn, const TypeDeletionTrash& trash, std::string_view type_id,
                                    TrashedBeforeDeletion* trashed_before);
Result<std::vector<TrashEntry>> trash_type_objects_step(db::Connection& conn, const TypeDeletionTrash& trash,
                                                        std::string_view type_id, std::span<const std::string> ids,
                                                        const std::optional<std::string>& author,
                                                        std::vector<LocalizedDefinition>* localized);
Status end_type_deletion_to_trash(db::Connection& conn, std::string_view type_id, const ChangeStamp* stamp);
// With `trash` (and its `store_entry`), the rows the trash held keep the
// values of the Type's objects in them under local copies (`trashed_before`).
// What it answers: the local definitions the target took in.
Result<std::vector<std::string>> convert_objects_and_delete_type(db::Connection& conn, std::string_view type_id,
                                                                 std::string_view target_type_id,
                                                                 const ChangeStamp* stamp,
                                                                 const TypeDeletionTrash* trash = nullptr,
                                                                 TrashedBeforeDeletion* trashed_before = nullptr);
// The same in steps, each its own transaction (or joining the caller's):
// first the refusals and the rows the trash held, as above; then the
// objects a slice at a time, each still of the Type retyped to the target
// (those gone or retyped meanwhile left as they are), the record of each
// for the undo taken just before (added to `records`), what the target
// took in answered; last, once the Type holds no object, its definitions'
// erasure, its templates aimed at the target, and the Type.
Status begin_type_conversion(db::Connection& conn, std::string_view type_id, std::string_view target_type_id,
                             const TypeDeletionTrash* trash, TrashedBeforeDeletion* trashed_before);
Result<std::vector<std::string>> convert_type_objects_step(db::Connection& conn, std::string_view type_id,
                                                           std::string_view target_type_id,
                                                           std::span<const std::string> ids,
                                                           const ChangeStamp* stamp,
                                                           std::vector<DeletedTypeObjectRecord>* records);
Status end_type_conversion(db::Connection& conn, std::string_view type_id, std::string_view target_type_id,
                           const ChangeStamp* stamp);
Status delete_object_type_for_sync(db::Connection& conn, std::string_view type_id, std::string_view target_type_id);
// The definitions the undo deleted that peers may hold. The localized values
// of an object back from the trash (through the undo, or restored before it)
// go back under the Type's definitions, the object under the Type.
Result<std::vector<std::string>> undo_object_type_deletion(db::Connection& conn, const TypeDeletionTrash& trash,
                                                           const DeletedTypeUndo& undo, const ChangeStamp* stamp);

// The undo of a deletion to the trash in steps, each its own transaction,
// so that a caller may let other changes go between them: every commit
// leaves each row of the deletion whole, either in the trash or back under
// the Type with its values, and the steps left can be run again after a
// failure. `undo_object_type_deletion` runs them all in one transaction.
//
// First the Type, its definitions and views come back, and the rows the
// user had trashed before are written back as they stood.
Status begin_type_deletion_undo(db::Connection& conn, const TypeDeletionTrash& trash, const DeletedTypeUndo& undo);
// What one step brought back: the rows restored (those of `entry_ids` still
// held) and the objects they held.
struct TypeUndoStep {
  std::vector<std::string> restored_entry_ids{};
  std::vector<std::string> object_ids{};
};
// What every step looks up, built once for the record: each local copy's
// definition, and the recorded placements by the entries they concern (their
// own and their parent's).
struct TypeUndoLookup {
  std::map<std::string, std::string, std::less<>> definition_of_copy{};
  std::unordered_map<std::string, std::vector<std::size_t>> placements_by_entry{};
};
TypeUndoLookup prepare_trash_deletion_undo(const DeletedTypeUndo& undo);
// Then the rows of the deletion, a slice at a time: each held row comes back
// with its values under the Type's definitions, and every recorded entry it
// concerns goes back under its former parent. Refused while the Type is gone
// (deleted again meanwhile): its objects would come back without their
// values, so the rows stay in the trash.
Result<TypeUndoStep> undo_trash_deletion_step(db::Connection& conn, const TypeDeletionTrash& trash,
                                              const DeletedTypeUndo& undo, const TypeUndoLookup& lookup,
                                              std::span<const std::string> entry_ids, const ChangeStamp* stamp);
// Last, the objects that came back otherwise (restored from the trash before
// the undo or while it ran) go under the Type, their values under its
// definitions: `deleted` names the local copies that went, `object_ids` the
// objects changed.
struct TypeUndoEnd {
  std::vector<std::string> deleted{};
  std::vector<std::string> object_ids{};
};
Result<TypeUndoEnd> end_type_deletion_undo(db::Connection& conn, const DeletedTypeUndo& undo,
                                            const ChangeStamp* stamp);
// The undo of a conversion in the same steps, between the first and the
// last: each of `records` whose object is still there goes back under the
// Type with its local definitions, values and relations as recorded. What it
// answers as the end does: the local definitions it deleted (those the
// object holds now and the record does not), the objects moved back. Refused
// while the Type is gone.
Result<TypeUndoEnd> undo_conversion_step(db::Connection& conn, const DeletedTypeUndo& undo,
                                         std::span<const DeletedTypeObjectRecord> records, const ChangeStamp* stamp);

// The record without its first `count` trash rows or converted objects, done.
void drop_undo_rows_done(DeletedTypeUndo& record, std::size_t count);

// An undo in steps kept in the workspace while it runs, in the transactions
// of its steps: the record as it began (kept by the first), the rows done
// (counted by each), gone with the last. What is kept after the program
// ended is an undo cut short, to finish.
//
// A deletion to the trash in steps is kept the same way from its first step
// to its last (`deletion`, the record holding the Type alone): one cut
// short is finished at the next opening; its undo, which lived in memory
// only, went with the program. Either, kept, replaces the other of its Type.
// A conversion in steps is kept as such a deletion, with its target.
struct TypeUndoUnderWay {
  DeletedTypeUndo record{};  // its rows done already dropped
  std::optional<std::string> changed_by{};
  bool deletion = false;
  std::optional<std::string> into{};  // the deletion's target, for a conversion
};
Status keep_type_undo_under_way(db::Connection& conn, const DeletedTypeUndo& record,
                                const std::optional<std::string>& changed_by);
Status keep_type_deletion_under_way(db::Connection& conn, const ObjectType& type,
                                    const std::optional<std::string>& deleted_by);
Status keep_type_conversion_under_way(db::Connection& conn, const ObjectType& type, std::string_view target_type_id,
                                      const std::optional<std::string>& changed_by);
Status note_type_undo_rows_done(db::Connection& conn, std::string_view type_id, std::size_t count);
Status end_type_undo_under_way(db::Connection& conn, std::string_view type_id);
Result<std::vector<TypeUndoUnderWay>> list_type_undos_under_way(db::Connection& conn);

}  // namespace ombrel

namespace ombrel {

// What converting a Type's objects would do, per definition, as the
// conversion applies it (no value conversions). Writes nothing.
struct DefinitionObjectCount {
  std::string name{};
  std::int64_t object_count = 0;
  friend bool operator==(const DefinitionObjectCount&, const DefinitionObjectCount&) = default;
};

struct TypeDeletionPreview {
  std::int64_t object_count = 0;
  std::vector<DefinitionObjectCount> carried{}, localized{}, emptied{}, absorbed{};
};
// clang-format off
constexpr auto describe(std::type_identity<DefinitionObjectCount>) {
  using json::field;
  return json::record("DefinitionTally", field("name", &DefinitionObjectCount::name),
                      field("object_count", &DefinitionObjectCount::object_count));
}
constexpr auto describe(std::type_identity<TypeDeletionPreview>) {
  using json::field;
  using R = TypeDeletionPreview;
  return json::record("TypeDeletionPreview",
                      field("object_count", &R::object_count),
                      field("carried", &R::carried),
                      field("localized", &R::localized),
                      field("emptied", &R::emptied),
                      field("absorbed", &R::absorbed));
}
// clang-format on

// An object holding data under two old definitions that match one target
// has the second counted as localized, as the retyping does.
Result<TypeDeletionPreview> preview_type_deletion_counts(db::Connection& conn, std::string_view type_id,
                                                         std::string_view target_type_id);

}  // namespace ombrel
