// Value conformance: a stored value must have the shape its definition
// announces (an array for a list, a single value otherwise, distinct filled
// choices for a multiple choice). When a definition's kinds change, the
// values already stored are rewritten or removed here, each change journaled.
//
// Saving a definition from the page goes through `save_property_definition`,
// which conforms the stored values in the same transaction when the kinds
// change. `conform_all_values` is the follow-up of schema version
// 41: every definition at once, each change journaled as a migration event
// whose id peers derive identically.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/records/object_model.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace ombrel {

// The decision for one stored value.
struct ConformKeep {
  friend bool operator==(const ConformKeep&, const ConformKeep&) = default;
};
struct ConformRewrite {
  std::string text;  // compact JSON
  friend bool operator==(const ConformRewrite&, const ConformRewrite&) = default;
};
struct ConformDrop {
  friend bool operator==(const ConformDrop&, const ConformDrop&) = default;
};
using ConformOutcome = std::variant<ConformKeep, ConformRewrite, ConformDrop>;

struct ValueToConform {
  std::string object_id;
  std::string stored;  // for a relation, the JSON array of its targets
  ConformOutcome outcome;
  bool relation = false;  // the object's relation, always dropped
};

// Pure: relation values and texts that are not JSON are always kept.
ConformOutcome conform_value_to_kind(std::string_view stored, std::string_view value_kind,
                                     std::string_view container_kind);
// The first filled scalar (nested arrays searched in order); nothing for
// null, "" and arrays holding only those.
std::optional<json::Value> first_filled_value(const json::Value& value);
// Keep when the compact text of `value` is `stored` byte for byte.
ConformOutcome rewrite_unless_identical(const json::Value& value, std::string_view stored);

// A value written under an earlier kind of its definition, by a copy that
// had not seen the change: itself when it has the shape of the definition's
// kind already (a text, a number, …), else converted as the change of kind
// converts the stored values; none when it does not convert. A kind the
// conversion does not write (a relation) keeps every value, and so does a
// text that is not JSON.
std::optional<std::string> value_of_current_kind(std::string_view value, const PropertyDefinition& definition);

// The definition's values that do not fit the given kinds, by object id. A
// value kind other than the stored definition's converts each value as
// retyping does (core/model/retyping.hpp); one that does not convert goes,
// and so does every relation when the kind is no longer a relation (then
// listed after the values).
Result<std::vector<ValueToConform>> list_values_of_definition(db::Connection& conn, std::string_view definition_id,
                                                              std::string_view value_kind,
                                                              std::string_view container_kind);
Result<std::int64_t> count_values_to_conform(db::Connection& conn, std::string_view definition_id,
                                             std::string_view value_kind, std::string_view container_kind);
// The same values apart: those rewritten to the new kinds, and those removed
// (a value that does not convert, an emptied one, every relation).
struct ConformTally {
  std::int64_t converted = 0;
  std::int64_t removed = 0;
  friend bool operator==(const ConformTally&, const ConformTally&) = default;
};
constexpr auto describe(std::type_identity<ConformTally>) {
  return json::record("ConformTally", json::field("converted", &ConformTally::converted),
                      json::field("removed", &ConformTally::removed));
}
Result<ConformTally> tally_values_to_conform(db::Connection& conn, std::string_view definition_id,
                                             std::string_view value_kind, std::string_view container_kind);
// Conforms the values to the definition's stored kinds; the objects changed,
// ascending. An unknown definition conforms nothing.
Result<std::vector<std::string>> conform_property_values(db::Connection& conn, std::string_view definition_id,
                                                         const ChangeStamp* stamp);
// Creates or changes a definition; a change of either kind conforms its
// values, a change of value kind converting them as above. Returns the
// objects whose value changed. An empty or blank id is refused with
// kBlankDefinitionIdText, a definition that names neither a
// Type nor an owner object with kDefinitionWithoutScopeText, one that names
// both with kDefinitionWithTwoScopesText; nothing is written then.
inline constexpr std::string_view kBlankDefinitionIdText = "L'identifiant de la propriété est vide.";
inline constexpr std::string_view kDefinitionWithoutScopeText =
    "Une propriété appartient à un Type ou à un objet : aucun des deux n'est indiqué.";
inline constexpr std::string_view kDefinitionWithTwoScopesText =
    "Une propriété appartient à un Type ou à un objet, pas aux deux à la fois.";
Result<std::vector<std::string>> save_property_definition(db::Connection& conn, const PropertyDefinition& definition,
                                                          const ChangeStamp* stamp);
// The same without the checks of its scope (which the table makes anyway):
// a definition a peer pushed, whose values here change with its kinds as
// they did on the pusher's copy, the values it lacked included.
Result<std::vector<std::string>> write_property_definition(db::Connection& conn, const PropertyDefinition& definition,
                                                           const ChangeStamp* stamp);

// Every definition's values, journaled under the migration label; the count
// of values changed. Its own transaction begins IMMEDIATE: it reads before
// it writes while the server may migrate the same file.
Result<std::int64_t> conform_all_values(db::Connection& conn, std::string_view label);

}  // namespace ombrel
