// Object Types: every object belongs to one row of `object_types`. Three
// are seeded with fixed ids ("page", "whiteboard", "task") and never change
// here; users create, rename, describe, colour and reorder the others. A
// Type received from a peer is written by `upsert`, never by a
// delete and insert, so the cascades on its definitions and views never fire.
//
// Refusals that carry a subject are `Rule` errors built by
// `make_subject_error`: the page shows the message as a sentence, then the
// subject between « » (none for a label such as "(type)"). They were shown
// as a content decoding failure, which told the user nothing of the rule.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/settable.hpp"
#include "core/db/db.hpp"
#include "core/query/object_types.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

struct ObjectTypeUpdate {
  std::optional<std::string> name{};
  std::optional<std::string> plural_name{};
  Settable<std::string> icon{};
  Settable<std::string> color{};
  std::optional<std::string> description{};
};

CoreError make_subject_error(std::string_view subject, std::string_view message);
// The same error from a subject and an underlying error's display text.
CoreError make_subject_error_from_display(std::string_view subject, const CoreError& cause);
// What a refusal about a stored Type names as its subject: its name, never
// its id (the kind alone, "(type)", when it cannot be read).
std::string object_type_subject(db::Connection& conn, std::string_view object_type_id);

// A new user Type named by the trimmed name (also its plural), last in order.
Result<ObjectType> insert_object_type(db::Connection& conn, std::string_view name);
// Renames a user Type (a built-in or unknown id changes nothing).
Status rename_user_object_type(db::Connection& conn, std::string_view object_type_id, std::string_view name);
// Writes the given fields one after the other; a refusal stops there.
Status update_object_type_fields(db::Connection& conn, std::string_view object_type_id,
                                 const ObjectTypeUpdate& update);
// Positions 0, 1, 2, … in list order, in one transaction.
Status reorder_object_type_rows(db::Connection& conn, std::span<const std::string> object_type_ids);

// A peer's Type; ignored for the seeded Types.
Status upsert_object_type(db::Connection& conn, const ObjectType& object_type);

}  // namespace ombrel
