// The restoration context: the one picture of an object that every
// restoration and every preview of one starts from (its row, its journal,
// its present state and relation rows), loaded once, with a cached lookup of
// property definitions; and the optimistic check that binds a restoration to
// the list of changes the user was shown (`state_fingerprint`).
//
// Beside the picture the load derives, in one pass over the journal, what
// planning would otherwise walk the journal for on every line: where each
// line's value lives now, the relation lines of each definition and
// millisecond, the lines each restoration caused, and the newest label of
// each tag and relation target. The listing of restorable lines then stays
// close to linear in the journal's length.
//
// Stored value texts are compared as JSON values (`same_json_value`): object
// members in any order (a repeated key once, by its last value), `1` and
// `1.0` different, absent and null the same, a text that is not JSON as the
// string of itself.
//
// Thread safety: a context belongs to one call on one thread; its definition
// cache is its only part that changes after loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/history/restoration_records.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/properties_snapshot.hpp"
#include "json/value.hpp"

namespace ombrel {

namespace restoration_sentence {
inline constexpr std::string_view kObjectGone = "Cet objet n'existe plus : rien ne peut y être restauré.";
inline constexpr std::string_view kChangedMeanwhile =
    "L'objet a changé entre-temps : relis l'historique avant de restaurer.";
inline constexpr std::string_view kNothingToRestore = "Rien à restaurer : l'objet est déjà dans cet état.";
inline constexpr std::string_view kLineGone = "Cette ligne n'existe plus dans l'historique.";
}  // namespace restoration_sentence

// What the load derives from the journal (indices into `events`).
struct JournalIndex {
  // Per line that names a definition: the definition its value lives in
  // after every later line, or nothing when a later rekey into it, a whole
  // erasure or a conversion by a change of Type ended it.
  std::vector<std::optional<std::string>> followed{};
  // Relation lines by (definition, millisecond), in journal order.
  std::map<std::pair<std::optional<std::string>, std::int64_t>, std::vector<std::size_t>> relation_lines{};
  // The lines each event caused, in journal order.
  std::map<std::string, std::vector<std::size_t>, std::less<>> caused{};
  // The newest "name" held by a relation or tag line of each element.
  std::map<std::string, std::string, std::less<>> relation_labels{};  // see newest_element_labels
  std::map<std::string, std::string, std::less<>> tag_labels{};
};

struct RestorationContext {
  Object object{};
  std::vector<ObjectEvent> events{};  // no baseline; by time, ordinal, id
  std::set<std::string, std::less<>> type_change_event_ids{};
  ObjectState state{};
  std::vector<RelationValue> relation_rows{};  // by definition, then position
  // A definition by id, or the fact that it does not exist; likewise the
  // name of an object and a tag. The load reads at once all those the
  // journal and the relation rows name, so that planning every line costs
  // no query per line.
  mutable std::map<std::string, std::optional<PropertyDefinition>, std::less<>> definition_cache{};
  mutable std::map<std::string, std::optional<std::string>, std::less<>> object_name_cache{};
  mutable std::map<std::string, std::optional<Tag>, std::less<>> tag_cache{};
  JournalIndex index{};
};

// Refuses an object that has no row with "Cet objet n'existe plus : …".
Result<RestorationContext> history_load_restoration_context(db::Connection& conn, std::string_view object_id);
// Read once per context, misses included.
Result<std::optional<PropertyDefinition>> history_definition_cached(const RestorationContext& context,
                                                                    db::Connection& conn,
                                                                    std::string_view definition_id);
Result<std::optional<std::string>> history_object_name_cached(const RestorationContext& context,
                                                              db::Connection& conn, std::string_view object_id);
Result<std::optional<Tag>> history_tag_cached(const RestorationContext& context, db::Connection& conn,
                                              std::string_view tag_id);

// The version 5 UUID of the compact JSON list of the changes.
std::string state_fingerprint(std::span<const RestorationChange> changes);
// Passes without a fingerprint; refuses one that differs in any byte.
Status history_check_fingerprint(const std::optional<std::string>& fingerprint,
                                 std::span<const RestorationChange> changes);

// A stored value text read as JSON: nothing for absent and null, the string
// of the text itself for a text that is not JSON.
std::optional<json::Value> parse_stored_value(const std::optional<std::string>& text);
bool same_json_value(const std::optional<std::string>& a, const std::optional<std::string>& b);
// A text that is a JSON string (white space around it allowed), else nothing.
std::optional<std::string> parse_json_string(const std::optional<std::string>& text);
// The text unchanged, except that null reads as nothing.
std::optional<std::string> restored_value_text(const std::optional<std::string>& text);
// The string under `key` at the top level of a JSON object text, if any.
std::optional<std::string> json_string_field(std::string_view text, std::string_view key);

using LabelMap = std::map<std::string, std::string, std::less<>>;
// For each element of the lines of that kind ("relation" or "tag"), the
// newest "name" a line holds: of the value after it, or of the value before
// it when it removed the element; one pass over the journal.
LabelMap newest_element_labels(std::span<const ObjectEvent> events, std::string_view kind);
// For each definition, the newest `property_name` a line of it carries.
LabelMap newest_property_names(std::span<const ObjectEvent> events);

// The definition the value of `definition_id` lives in after `later` (in
// journal order), or nothing when one of them ended it.
std::optional<std::string> follow_value_definition(const RestorationContext& context,
                                                   std::span<const ObjectEvent> later,
                                                   std::string_view definition_id);
// The same for many definitions in one walk over `later`: each of `origins`
// to where its value lives after them, or to nothing.
std::map<std::string, std::optional<std::string>> follow_value_definitions(
    const RestorationContext& context, std::span<const ObjectEvent> later,
    const std::set<std::string>& origins);

}  // namespace ombrel
