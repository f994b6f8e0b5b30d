/*
 * Creates, renames, edits, reorders and merges rows of object_types on the caller's connection.
 * Local changes trim a name, refuse an empty one and compare it with the other Types' names before
 * writing; a Type from a peer skips these checks and goes straight to one upsert. When a blank
 * name is refused for an existing Type, the stored name is read at that moment to serve as the
 * subject. The first error ends a call and is returned.
 */
#include "core/model/object_types.hpp"

#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/query/object_types.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

// A null ?10 means the sender gave no description: a new row gets the empty text, an existing one
// keeps its own. The update must test ?10 again, because excluded.description has already been
// turned into ''. The flag is_built_in is written as 0 on both paths.
constexpr std::string_view kUpsert =
    "INSERT INTO object_types (id, name, plural_name, icon, color, is_built_in, position, created_at, "
    "updated_at, "
    "created_by, description) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7, ?8, ?9, COALESCE(?10, '')) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, plural_name = excluded.plural_name, "
    "icon = excluded.icon, color = excluded.color, is_built_in = 0, position = excluded.position, "
    "created_at = excluded.created_at, updated_at = excluded.updated_at, created_by = excluded.created_by, "
    "description = COALESCE(?10, object_types.description)";

// One UPDATE per field, each a fixed text.
constexpr std::string_view kName =
    "UPDATE object_types SET name = ?1, updated_at = strftime('%s','now') WHERE id = ?2";
constexpr std::string_view kPlural =
    "UPDATE object_types SET plural_name = ?1, updated_at = strftime('%s','now') WHERE id = ?2";
constexpr std::string_view kDescription =
    "UPDATE object_types SET description = ?1, updated_at = strftime('%s','now') WHERE id = ?2";
constexpr std::string_view kIcon =
    "UPDATE object_types SET icon = ?1, updated_at = strftime('%s','now') WHERE id = ?2";
constexpr std::string_view kColor =
    "UPDATE object_types SET color = ?1, updated_at = strftime('%s','now') WHERE id = ?2";

// The statements above share one numbering, the value as ?1 and the id as ?2, which this binding
// order relies on.
Status write_field(db::Connection& conn, std::string_view sql, db::Param value, std::string_view id) {
  return db::run(conn, sql, {value, db::Param(id)});
}

// Does not tell an absent field from a given one, so callers test given() first.
db::Param settable_param(const Settable<std::string>& field) {
  return field.is_null() ? db::Param(nullptr) : db::Param(field.value);
}

// A user Type may bear the name of the built-in task or whiteboard Type, not
// that of another Type; a renamed Type may keep its own.
Status ensure_type_name_free(db::Connection& conn, std::string_view trimmed,
                             std::optional<std::string_view> renamed_type_id) {
  auto clashing = type_ids_named(conn, trimmed);
  if (!clashing) return fail(clashing.error());
  // Several Types can match, so one exempt match does not end the search. On creation
  // renamed_type_id is empty and equals no id, so a match is spared only if it is native.
  for (const auto& id : *clashing) {
    if (!is_native_type_id(id) && id != renamed_type_id)
      return fail(make_subject_error(trimmed, "un Type porte déjà ce nom"));
  }
  return {};
}

}  // namespace

CoreError make_subject_error(std::string_view subject, std::string_view message) {
  std::string sentence(message);
  // Only an ASCII small letter is raised; a first letter of several bytes, such as é, is left as
  // it is.
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  // The full stop is taken off so that the subject can go before it, then added back:
  // "introuvable." with no subject becomes "Introuvable."
  if (sentence.ends_with('.')) sentence.pop_back();
  const bool label = subject.starts_with('(') && subject.ends_with(')');
  if (!label && !subject.empty()) sentence += " : « " + std::string(subject) + " »";
  sentence += '.';
  return CoreError::rule(std::move(sentence));
}

// The result is a rule error whatever kind the cause was; a full stop in its text is not doubled.
CoreError make_subject_error_from_display(std::string_view subject, const CoreError& cause) {
  return make_subject_error(subject, cause.display());
}

// A failed read and a missing row both give the label, so the caller's refusal is not replaced by
// a read error.
std::string object_type_subject(db::Connection& conn, std::string_view object_type_id) {
  auto found = find_object_type(conn, object_type_id);
  if (found && *found) return (*found)->name;
  return "(type)";
}

Result<ObjectType> insert_object_type(db::Connection& conn, std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return fail(make_subject_error("(type)", "le nom ne peut pas être vide"));
  if (auto free = ensure_type_name_free(conn, trimmed, std::nullopt); !free) return fail(free.error());
  const std::string id = new_uuid_v4();
  // Read before the insert, so the new row itself does not count.
  auto position = next_type_position(conn);
  if (!position) return fail(position.error());
  // ?2 fills both the name and the plural. The id is made here so that the row can be found again
  // by it.
  return db::insert_and_find(
      conn,
      "INSERT INTO object_types (id, name, plural_name, icon, color, is_built_in, "
      "position, created_at, updated_at, created_by) VALUES (?1, ?2, ?2, NULL, NULL, 0, "
      "?3, strftime('%s','now'), strftime('%s','now'), NULL)",
      {id, trimmed, *position}, find_object_type, id, "Type tout juste inséré");
}

Status rename_user_object_type(db::Connection& conn, std::string_view object_type_id, std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty())
    return fail(make_subject_error(object_type_subject(conn, object_type_id), "le nom ne peut pas être vide"));
  // Passing the Type's own id lets it change the case of its name without clashing with itself.
  if (auto free = ensure_type_name_free(conn, trimmed, object_type_id); !free) return free;
  // The condition on is_built_in turns a rename of a seeded or unknown Type into a success that
  // changes no row; a blank or taken name is still refused above.
  auto written = db::execute(conn,
                             "UPDATE object_types SET name = ?1, updated_at = strftime('%s','now') "
                             "WHERE id = ?2 AND is_built_in = 0",
                             {trimmed, object_type_id});
  if (!written) return fail(written.error());
  return {};
}

Status update_object_type_fields(db::Connection& conn, std::string_view object_type_id,
                                 const ObjectTypeUpdate& update) {
  // Here a built-in Type is an error, unlike in the rename above, and it is refused before any
  // field is looked at.
  if (auto editable = ensure_type_is_editable(object_type_id); !editable) return editable;
  if (update.name) {
    auto trimmed = trim_unicode_space(*update.name);
    if (trimmed.empty())
      return fail(make_subject_error(object_type_subject(conn, object_type_id), "le nom ne peut pas être vide"));
    if (auto free = ensure_type_name_free(conn, trimmed, object_type_id); !free) return free;
    if (auto s = write_field(conn, kName, trimmed, object_type_id); !s) return s;
  }
  // The name is already written at this point, so a refused plural leaves the new name in place,
  // and the refusal shows that new name.
  if (update.plural_name) {
    auto trimmed = trim_unicode_space(*update.plural_name);
    if (trimmed.empty())
      return fail(make_subject_error(object_type_subject(conn, object_type_id), "le pluriel ne peut pas être vide"));
    if (auto s = write_field(conn, kPlural, trimmed, object_type_id); !s) return s;
  }
  // An empty description is accepted and clears the text.
  if (update.description) {
    if (auto s = write_field(conn, kDescription, trim_unicode_space(*update.description), object_type_id);
        !s) {
      return s;
    }
  }
  // Three cases: not given leaves the column alone, null clears it, a value is stored untrimmed.
  if (update.icon.given()) {
    if (auto s = write_field(conn, kIcon, settable_param(update.icon), object_type_id); !s) return s;
  }
  if (update.color.given()) {
    if (auto s = write_field(conn, kColor, settable_param(update.color), object_type_id); !s) return s;
  }
  return {};
}

// Types missing from the list keep their positions, so a listed and an unlisted one can share a
// number. The change time is not touched.
Status reorder_object_type_rows(db::Connection& conn, std::span<const std::string> object_type_ids) {
  return number_in_list_order(conn, "UPDATE object_types SET position = ?1 WHERE id = ?2", object_type_ids);
}

Status upsert_object_type(db::Connection& conn, const ObjectType& t) {
  // Checked on the id and not on the received flag, which is never stored.
  if (is_built_in_type_id(t.id)) return {};
  auto written = db::execute(conn, kUpsert,
                             {t.id, t.name, t.plural_name, t.icon, t.color, t.position, t.created_at,
                              t.updated_at, t.created_by, t.description});
  if (!written) return fail(written.error());
  return {};
}

}  // namespace ombrel
