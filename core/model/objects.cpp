/*
 * Keeps the rows of `objects` and what hangs on them: baseline, tree entry, name events, purge
 * records. Creation is built in layers, from the bare row insert, to the row with its baseline, to
 * both with a tree entry, and the two outer layers each open a `TransactionScope` that joins one
 * already open. An update or a deletion for good also runs its steps under one scope, so an early
 * return on error leaves that scope uncommitted. Resolution works on values already read: it tries
 * the id, then the names of the Type, then their slugs as `slugify_name` builds them.
 */
#include "core/model/objects.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/base/uuid.hpp"
#include "core/db/named_row.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/journal/baselines.hpp"
#include "core/journal/event_recording.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tree.hpp"
#include "core/query/objects.hpp"

namespace ombrel {

namespace {

// ?5 fills both author columns, so a new row has its creator as last modifier. SQLite holds 'now'
// constant within one statement, so the two times are equal as well.
constexpr std::string_view kInsert =
    "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, "
    "updated_at, created_by, updated_by) VALUES (?1, ?2, ?3, ?4, 0, NULL, strftime('%s','now'), "
    "strftime('%s','now'), ?5, ?5)";

constexpr std::string_view kObjectNotFound = "objet introuvable";

// SQLite evaluates both right-hand sides against the old row, so the CASE still sees the stored
// `updated_at` although the same statement changes it. With 2000 stored, a stamp of 1000 changes
// nothing, 2000 replaces the author alone, and 2001 replaces both.
constexpr std::string_view kStamp =
    "UPDATE objects SET updated_by = CASE WHEN ?2 >= updated_at THEN ?3 ELSE updated_by END, "
    "updated_at = MAX(updated_at, ?2) WHERE id = ?1";

// Compares bytes, not letters: "REUNION" equals "reunion", but "É" and "é" differ because their
// UTF-8 bytes lie outside A to Z. The length check comes first, so "Alp" never matches "Alpha" and
// b[i] stays in range.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The fifteen accented letters that slugs fold; every other letter stays.
constexpr std::pair<UChar32, UChar32> kFrenchFolds[] = {
    {U'à', U'a'}, {U'â', U'a'}, {U'ä', U'a'}, {U'ç', U'c'}, {U'è', U'e'},
    {U'é', U'e'}, {U'ê', U'e'}, {U'ë', U'e'}, {U'î', U'i'}, {U'ï', U'i'},
    {U'ô', U'o'}, {U'ö', U'o'}, {U'ù', U'u'}, {U'û', U'u'}, {U'ü', U'u'}};

// The table holds lower-case letters alone, so the text must be lowered before it gets here; "É"
// would come back unchanged.
UChar32 fold_french_accent(UChar32 c) {
  for (auto [accented, base] : kFrenchFolds) {
    if (c == accented) return base;
  }
  return c;
}

// Takes in more than 0 to 9: letter numbers such as "Ⅳ" and other numbers such as "²" also count,
// and so stay in a slug.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Whether the text holds a letter or a figure, which its slug is made of.
bool has_slug_of_its_own(std::string_view text) {
  const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Steps by whole code points: one outside the basic plane takes two UTF-16 units, and stepping
  // by one would test half of it.
  for (int32_t i = 0; i < unicode.length();) {
    const UChar32 c = unicode.char32At(i);
    if (is_alphanumeric(c)) return true;
    i += U16_LENGTH(c);
  }
  return false;
}

}  // namespace

// Three outcomes: an error when the read fails, an empty optional when no row has the id, else an
// exact, case-sensitive comparison of the type id.
Result<std::optional<bool>> object_is_whiteboard(db::Connection& conn, std::string_view object_id) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  if (!*type) return std::optional<bool>();
  return std::optional<bool>(**type == "whiteboard");
}

Result<Object> insert_object_row(db::Connection& conn, std::string_view object_id, const NewObject& object) {
  auto inserted = db::insert_and_find(conn, kInsert,
                                      {object_id, object.object_type_id, object.name, object.icon, object.created_by},
                                      find_object, object_id, "objet tout juste inséré");
  // The raw error is handed on with the one id that can be a missing reference here. An unknown
  // Type then reads "Type inconnu : ...", while a taken id stays an SQLite error.
  if (!inserted)
    return fail(db::name_missing_reference(conn, inserted.error(), {{db::Named::ObjectType, object.object_type_id}}));
  return inserted;
}

Result<Object> create_object_with_baseline(db::Connection& conn, const NewObject& object) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto created = insert_object_row(conn, new_uuid_v4(), object);
  if (!created) return fail(created.error());
  // The baseline describes the row, so it follows the insert. Its time is in milliseconds from the
  // process clock, whereas the row's own times are seconds from the database.
  if (auto baseline = ensure_object_baseline(conn, created->id, unix_now_ms()); !baseline) {
    return fail(baseline.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return created;
}

Result<Object> create_object_in_tree(db::Connection& conn, const NewObject& object,
                                     const std::optional<TreePlacement>& placement) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The inner scope joins this one, so its commit does not make the object final: a refusal by the
  // tree below still undoes the row and its baseline.
  auto created = create_object_with_baseline(conn, object);
  if (!created) return fail(created.error());
  // No placement means no tree entry at all, while an empty `TreePlacement` means an entry at the
  // root, after the last child. The entry takes the object's own id.
  if (placement) {
    auto placed = place_tree_entry(conn, created->id, kObjectEntryKind, placement->parent_entry_id,
                                   placement->position);
    if (!placed) return fail(placed.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return created;
}

// Builds one UPDATE from the fields given, then stamps the row and records the rename when a stamp
// came with it. An id without a row is refused with the same sentence whether or not there are
// fields to write.
Status update_object_fields(db::Connection& conn, std::string_view object_id, const ObjectUpdate& update,
                            const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());

  // The old name has to be read before the UPDATE overwrites it, since the name event needs both.
  // Without a stamp no event is written, so the read is skipped.
  std::optional<std::string> previous_name;
  if (update.name && stamp) {
    auto name = object_name_of(conn, object_id);
    if (!name) return fail(name.error());
    previous_name = std::move(*name);
  }

  // Only fixed column names enter the text; every value is a parameter.
  std::string assignments;
  std::vector<db::Param> params;
  auto assign = [&](std::string_view column, db::Param value) {
    if (!assignments.empty()) assignments += ", ";
    // Pushing first makes the new size the parameter's number, which SQLite counts from 1. A name
    // and an icon give "name = ?1, icon = ?2", and the id then becomes ?3.
    params.push_back(value);
    assignments += std::string(column) + " = ?" + std::to_string(params.size());
  };
  // Tells Null from a value only, so callers must check `given()` first; a field left out would
  // otherwise be written.
  auto settable = [](const Settable<std::string>& field) {
    return field.state == Settable<std::string>::State::Null ? db::Param(nullptr) : db::Param(field.value);
  };
  if (update.name) assign("name", *update.name);
  if (update.object_type_id) assign("object_type_id", *update.object_type_id);
  if (update.is_template) assign("is_template", std::int64_t{*update.is_template ? 1 : 0});
  if (update.template_target_type_id.given()) {
    assign("template_target_type_id", settable(update.template_target_type_id));
  }
  if (update.icon.given()) assign("icon", settable(update.icon));

  // With no column to set the SQL would be malformed, so only the object's existence is checked.
  // The stamp is ignored here: a change of nothing leaves `updated_at` alone.
  if (assignments.empty()) {
    auto type = object_type_id_of(conn, object_id);
    if (!type) return fail(type.error());
    if (!*type) return fail(CoreError::rule(std::string(kObjectNotFound)));
  } else {
    params.emplace_back(object_id);
    std::string sql = "UPDATE objects SET " + assignments + " WHERE id = ?" + std::to_string(params.size());
    if (auto written = db::run_on_named_row(conn, sql, params, kObjectNotFound); !written) {
      // Collects the ids this UPDATE could have pointed at a missing Type, so that the error can
      // name the one at fault. A target set to null refers to nothing and is left out.
      std::vector<db::NamedId> named;
      if (update.object_type_id) named.push_back({db::Named::ObjectType, *update.object_type_id});
      if (update.template_target_type_id.given() && !update.template_target_type_id.is_null())
        named.push_back({db::Named::ObjectType, update.template_target_type_id.value});
      return fail(db::name_missing_reference(conn, written.error(), named));
    }
    // The stamp carries milliseconds and the column seconds; the division drops the rest, so 1999
    // ms becomes 1 s.
    if (stamp) {
      if (auto stamped =
              stamp_object_modification(conn, object_id, stamp->changed_at_ms / 1000, stamp->changed_by);
          !stamped) {
        return fail(stamped.error());
      }
      // The event is asked for even when the two names are equal; `record_name_event` is what
      // leaves an unchanged name out of the journal.
      if (update.name && previous_name) {
        if (auto recorded = record_name_event(conn, stamp, object_id, *previous_name, *update.name);
            !recorded) {
          return fail(recorded.error());
        }
      }
    }
  }
  return scope->commit();
}

// An id without a row matches nothing and still succeeds, so callers that need the object to exist
// must check that themselves.
Status stamp_object_modification(db::Connection& conn, std::string_view object_id, std::int64_t at_seconds,
                                 const std::optional<std::string>& author) {
  return db::run(conn, kStamp, {object_id, at_seconds, author});
}

Status delete_object_row(db::Connection& conn, std::string_view object_id) {
  return db::run(conn, "DELETE FROM objects WHERE id = ?1", {object_id});
}

Status delete_object_for_good(db::Connection& conn, std::string_view object_id, DeleteVersionsOf delete_versions,
                              const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The steps below take a span of strings, so the view is copied into one that outlives them all.
  const std::string id(object_id);
  const std::span<const std::string> ids(&id, 1);
  if (auto removed = remove_tree_entry_row(conn, object_id); !removed) return fail(removed.error());
  // The row must be gone before `record_purged_objects` runs, because both of its statements skip
  // an id that still has a row.
  if (auto deleted = delete_object_row(conn, object_id); !deleted) return deleted;
  if (auto versions = delete_versions(conn, ids); !versions) return versions;
  if (auto events = delete_object_events(conn, ids); !events) return fail(events.error());
  if (auto relations = delete_relations_to_targets(conn, ids, stamp); !relations) return relations;
  if (auto purged = record_purged_objects(conn, ids); !purged) return purged;
  return scope->commit();
}

// Opens no transaction: a failure midway leaves the earlier ids recorded unless the caller's scope
// undoes them. OR IGNORE keeps an existing record, with its first time, when an id comes again.
Status record_purged_objects(db::Connection& conn, std::span<const std::string> ids) {
  for (const auto& id : ids) {
    if (auto r = db::run(conn,
                         "INSERT OR IGNORE INTO purged_objects (object_id, purged_at) SELECT ?1, strftime('%s','now') "
                         "WHERE NOT EXISTS(SELECT 1 FROM objects WHERE id = ?1)",
                         {id});
        !r)
      return r;
    // Another member may have trashed the same object under an entry of its
    // own: left behind, it would hold an object whose journal is gone, and
    // the copies that kept the journal would keep it for good.
    if (auto r = db::run(conn,
                         "DELETE FROM trash WHERE original_entry_id = ?1 AND NOT EXISTS(SELECT 1 FROM objects WHERE id = ?1)",
                         {id});
        !r)
      return r;
  }
  return {};
}

Result<std::optional<Object>> resolve_object_in_type(db::Connection& conn, std::string_view object_type_id,
                                                     std::string_view key) {
  auto by_id = find_object(conn, key);
  // Passes on both a failed read and a hit. The id is looked up without the Type, so a key that is
  // an id can return an object of another Type.
  if (!by_id || *by_id) return by_id;
  auto candidates = list_objects_of_type(conn, object_type_id);
  if (!candidates) return fail(candidates.error());
  // The object the key names outright comes before any whose slug alone
  // matches. A text of no letter or figure has no slug of its own ("objet",
  // as every such text): such a key finds an object by its name only, and
  // such a name is found by the slug "objet" it was stored under only when
  // no name that spells it does.
  for (auto& object : *candidates)
    if (ascii_equal_ignoring_case(object.name, key)) return std::optional<Object>(std::move(object));
  if (!has_slug_of_its_own(key)) return std::optional<Object>();
  const std::string key_slug = slugify_name(key);
  // Points into `candidates`, which is neither resized nor moved from while the loop goes on.
  Object* slug_alone = nullptr;
  for (auto& object : *candidates) {
    if (slugify_name(object.name) != key_slug) continue;
    if (has_slug_of_its_own(object.name)) return std::optional<Object>(std::move(object));
    if (!slug_alone) slug_alone = &object;
  }
  if (!slug_alone) return std::optional<Object>();
  return std::optional<Object>(std::move(*slug_alone));
}

// "Été 2024 — Plan!" is lowered, folded to "ete", cut at the space, and so on, giving
// "ete-2024-plan". Letters without a fold stay, as in "œuvre".
std::string slugify_name(std::string_view text) {
  icu::UnicodeString lowered =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps slugs equal on every machine; under a Turkish one "I" would not become
  // "i".
  lowered.toLower(icu::Locale::getRoot());
  std::string out;
  bool piece_open = false;
  for (int32_t i = 0; i < lowered.length();) {
    UChar32 c = lowered.char32At(i);
    // Advancing before the test matters: the `continue` below would otherwise loop on the same
    // character forever.
    i += U16_LENGTH(c);
    c = fold_french_accent(c);
    if (!is_alphanumeric(c)) {
      piece_open = false;
      continue;
    }
    // The hyphen is written when a new piece starts, not when one ends, so a slug has none at
    // either end and never two in a row.
    if (!piece_open && !out.empty()) out += '-';
    piece_open = true;
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    // Writes the UTF-8 bytes at `length` and moves it on, so `length` is then the number of bytes
    // to append.
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    (void)error;  // a code point always fits U8_MAX_LENGTH bytes
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out.empty() ? std::string("objet") : out;
}

}  // namespace ombrel
