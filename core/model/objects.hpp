// Objects: every piece of user content (a page, a whiteboard, a task, an
// object of a user Type) is one row of `objects`. This module reads one
// object or a listing of them, creates objects (with their history baseline
// and, when asked, their place in the sidebar tree), changes their own fields,
// stamps their last real change, deletes rows, and resolves the object that a
// text names within a Type.
//
// Writes of more than one statement join the caller's transaction when one is
// open and otherwise run in their own (`db::TransactionScope`), so each can
// run alone or as one step of a larger write. Absence is never an error.
// The reads of objects (`find_object`, `object_type_id_of`, `object_name_of`,
// `list_objects_of_type`, `count_objects_in_type`, `list_template_objects`,
// `list_every_object`) live in core/query/objects.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/settable.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/query/objects.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

struct NewObject {
  std::string object_type_id{};
  std::string name{};
  std::optional<std::string> icon{};
  std::optional<std::string> created_by{};
};

// Where a new object goes: under a parent (the root when absent), at a
// position (after the last child when absent).
struct TreePlacement {
  std::optional<std::string> parent_entry_id{};
  std::optional<std::int64_t> position{};
};

struct ObjectUpdate {
  std::optional<std::string> name{};
  std::optional<std::string> object_type_id{};
  std::optional<bool> is_template{};
  Settable<std::string> template_target_type_id{};
  Settable<std::string> icon{};
};

Result<std::optional<bool>> object_is_whiteboard(db::Connection& conn, std::string_view object_id);

// Inserts one row under the given id, stamped by the database clock, and
// reads it back. Opens no transaction.
Result<Object> insert_object_row(db::Connection& conn, std::string_view object_id, const NewObject& object);
// A new random id, the row, then the object's history baseline.
Result<Object> create_object_with_baseline(db::Connection& conn, const NewObject& object);
// As above and, when a placement is given, the object's tree entry; a
// refusal of the tree leaves nothing behind in its own transaction.
Result<Object> create_object_in_tree(db::Connection& conn, const NewObject& object,
                                     const std::optional<TreePlacement>& placement);

// Writes the given fields; with a stamp, also stamps the object and records
// a rename. An empty update writes nothing.
Status update_object_fields(db::Connection& conn, std::string_view object_id, const ObjectUpdate& update,
                            const ChangeStamp* stamp);

// The stamp of a real change: `updated_at` never moves back; `updated_by`
// follows a stamp at least as recent as the stored one.
Status stamp_object_modification(db::Connection& conn, std::string_view object_id, std::int64_t at_seconds,
                                 const std::optional<std::string>& author);

Status delete_object_row(db::Connection& conn, std::string_view object_id);
// Remembers the objects among `ids` that no row holds as deleted for good,
// so that a server refuses the edits that reach it after the deletion, and
// takes out of the trash any other entry of such an object (one member's
// deletion for good of a page that two members trashed deletes it).
Status record_purged_objects(db::Connection& conn, std::span<const std::string> ids);

// Deletes the versions of the given objects. Versions are kept above this
// library, so a deletion for good takes theirs as an argument.
using DeleteVersionsOf = Status (*)(db::Connection& conn, std::span<const std::string> target_ids);
// An object deleted for good, as one write: its tree entry (its children
// take its place), its row, its versions, its journal, the relations to it
// (each an erasure in its holder's journal when stamped), and the object
// remembered as purged. Nothing is left pointing at the id.
Status delete_object_for_good(db::Connection& conn, std::string_view object_id, DeleteVersionsOf delete_versions,
                              const ChangeStamp* stamp);

// The object whose id is the key (any Type), else the Type's first object
// whose name equals the key ignoring ASCII case, else, for a key that holds
// a letter or a figure, its first object with the same slug (a name without
// one, slugged "objet", last).
Result<std::optional<Object>> resolve_object_in_type(db::Connection& conn, std::string_view object_type_id,
                                                     std::string_view key);

// Lower-cased, the French accented letters folded, cut at every character
// that is neither alphabetic nor numeric, joined by "-"; "objet" when empty.
std::string slugify_name(std::string_view text);

}  // namespace ombrel
