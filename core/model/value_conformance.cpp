/*
 * Decides whether a stored JSON value is kept, rewritten or dropped under a definition's kinds,
 * and applies that decision to the database. conform_value_to_kind settles the shape,
 * conform_to_definition puts a conversion before it when the value kind changes, and
 * values_to_conform runs both over a definition's rows and adds the relations to remove. The
 * previews and the writing functions draw on that same list, so a count taken before a save
 * matches what the save does to the same data. Functions that write open a transaction scope and
 * commit once every step has succeeded.
 */
#include "core/model/value_conformance.hpp"

#include <algorithm>
#include <iterator>

#include "core/base/text.hpp"
#include "core/journal/baselines.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/retyping.hpp"
#include "core/query/properties.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

bool is_empty_string(const json::Value& v) { return v.is_string() && v.as_string().empty(); }

// The callers have already dealt with arrays, so this does not nest one array in another: 5
// becomes [5].
json::Value single_array(json::Value v) {
  json::Value::Array a;
  a.push_back(std::move(v));
  return json::Value(std::move(a));
}

// JSON equality of choices: an integer and a float are never equal; the
// value's own equality already tells UInt, Int and Float apart.
bool same_choice(const json::Value& a, const json::Value& b) { return a == b; }

}  // namespace

// Searches depth first: in [[],"",null,3] the first three elements yield nothing and 3 is found.
// False, 0 and {} count as filled, so [[false]] gives false.
std::optional<json::Value> first_filled_value(const json::Value& value) {
  if (value.is_null() || is_empty_string(value)) return std::nullopt;
  if (value.is_array()) {
    for (const auto& element : value.as_array()) {
      if (auto found = first_filled_value(element)) return found;
    }
    return std::nullopt;
  }
  return value;
}

// Compares texts, not values: ["a", "b"] with a space parses to the same value as ["a","b"] but is
// still rewritten. After one rewrite the text is the compact one, so a second pass keeps it.
ConformOutcome rewrite_unless_identical(const json::Value& value, std::string_view stored) {
  std::string text = json::to_text(value);
  if (text == stored) return ConformKeep{};
  return ConformRewrite{std::move(text)};
}

ConformOutcome conform_value_to_kind(std::string_view stored, std::string_view value_kind,
                                     std::string_view container_kind) {
  // Tested before parsing, so a text under a relation stays whatever it holds.
  if (value_kind == "relation") return ConformKeep{};
  auto parsed = json::parse(stored);
  if (!parsed) return ConformKeep{};
  const json::Value& v = *parsed;
  // The list container is tested before the value kind, so a multiple choice in a list follows the
  // list rules: ["a","a"] keeps its duplicate. A container kind other than "list" is handled as a
  // single one.
  if (container_kind == "list") {
    if (v.is_null() || is_empty_string(v)) return ConformDrop{};
    // The elements are not looked at: nulls, duplicates and spacing inside an existing array stay.
    if (v.is_array()) return ConformKeep{};
    return rewrite_unless_identical(single_array(v), stored);
  }
  if (value_kind != "multi_select") {
    // A value that is no array stays, null and "" included. Whether it suits the value kind is not
    // judged here: a text under a number is kept too.
    if (!v.is_array()) return ConformKeep{};
    // The first filled element stands for the whole array and the rest is lost: ["a","b"] becomes
    // "a", while [] and [null,""] have none and are dropped.
    auto first = first_filled_value(v);
    if (!first) return ConformDrop{};
    return rewrite_unless_identical(*first, stored);
  }
  if (v.is_null()) return ConformDrop{};
  if (v.is_string()) {
    if (v.as_string().empty()) return ConformDrop{};
    return rewrite_unless_identical(single_array(v), stored);
  }
  if (v.is_array()) {
    json::Value::Array kept;
    for (const auto& element : v.as_array()) {
      // Removes empty choices and keeps the first of equal ones in their order:
      // ["a","a",null,"",[],"b"] becomes ["a","b"]. A nested array that is not empty stays as one
      // element.
      if (element.is_null() || is_empty_string(element)) continue;
      if (element.is_array() && element.as_array().empty()) continue;
      if (std::any_of(kept.begin(), kept.end(), [&](const json::Value& k) { return same_choice(k, element); }))
        continue;
      kept.push_back(element);
    }
    if (kept.empty()) return ConformDrop{};
    return rewrite_unless_identical(json::Value(std::move(kept)), stored);
  }
  // What is left is a number, a boolean or an object, taken as one choice: true becomes [true].
  return rewrite_unless_identical(single_array(v), stored);
}

namespace {

// One stored value under `target`'s kinds. A change of value kind first
// converts it as retyping does; a value that does not convert goes, rather
// than stay under a kind it does not have (hidden under a relation, a text
// under a number).
ConformOutcome conform_to_definition(std::string_view stored, const PropertyDefinition& target, bool kind_changed) {
  // With the value kind unchanged, the shape alone is corrected and nothing is converted.
  if (!kind_changed) return conform_value_to_kind(stored, target.value_kind, target.container_kind);
  auto converted = convert_value_for_retype(stored, target);
  if (!converted) return ConformDrop{};
  auto outcome = conform_value_to_kind(*converted, target.value_kind, target.container_kind);
  // The outcome above compares with the converted text, not with the stored one. For "12,5" turned
  // into 12.5 it says keep, and without this line the old text would stay in the row.
  if (std::holds_alternative<ConformKeep>(outcome) && *converted != stored) return ConformRewrite{*converted};
  return outcome;
}

// Whether the value has the shape of its definition's kind: a text where
// texts go, a number, a yes or no, a list for a multiple choice; a date may
// be a text or a number, as the page reads either, and a single choice any
// one value. Judged by shape alone, so that a value the page shows as it is
// (a choice since taken off the list, a date in a form of its own) is never
// taken for one of another kind. None for a kind the conversion does not
// write (a relation, a kind of a later version).
std::optional<bool> has_shape_of_kind(const json::Value& value, const PropertyDefinition& definition) {
  using K = json::Value::Kind;
  const std::string_view kind = definition.value_kind;
  // Stays null for a kind that no branch below names, which is how an unknown kind is recognised.
  bool (*scalar)(const json::Value&) = nullptr;
  if (kind == "text" || kind == "url" || kind == "image" || kind == "person")
    scalar = [](const json::Value& v) { return v.is_string(); };
  else if (kind == "number")
    scalar = [](const json::Value& v) { return v.kind() == K::UInt || v.kind() == K::Int || v.kind() == K::Float; };
  else if (kind == "checkbox")
    scalar = [](const json::Value& v) { return v.kind() == K::Bool; };
  else if (kind == "date" || kind == "time")
    scalar = [](const json::Value& v) {
      return v.is_string() || v.kind() == K::UInt || v.kind() == K::Int || v.kind() == K::Float;
    };
  else if (kind == "single_select")
    scalar = [](const json::Value& v) { return !v.is_array() && !v.is_object(); };
  else if (kind == "multi_select")
    scalar = [](const json::Value& v) { return v.is_array(); };
  if (!scalar) return std::nullopt;
  // Null fits every kind judged here, so it is not sent to the conversion.
  if (value.is_null()) return true;
  // Each element is tested and null is allowed, so [1,null,2] fits a list of numbers, and so does
  // []. A multiple choice is left out because its own test already asks for an array.
  if (definition.container_kind == "list" && kind != "multi_select")
    return value.is_array() && std::ranges::all_of(value.as_array(), [&](const json::Value& e) {
             return e.is_null() || scalar(e);
           });
  return scalar(value);
}

// Each object's relation under a definition that becomes another kind, as
// the JSON array of its targets by position: retyping converts no relation
// (the conversion has no text for one), so it goes.
Result<std::vector<ValueToConform>> relations_to_remove(db::Connection& conn, std::string_view definition_id) {
  // The loop below opens an entry whenever the object id differs from the one before, so it relies
  // on the rows of one object following each other.
  auto rows = list_relation_values_of_definition(conn, definition_id);
  if (!rows) return fail(rows.error());
  std::vector<ValueToConform> out;
  json::Value::Array targets;
  // Writes the gathered targets onto the last entry, so it must run before the next entry is
  // pushed. It then empties the array for the next object.
  const auto close = [&] {
    out.back().stored = json::to_text(json::Value(std::move(targets)));
    targets = {};
  };
  for (auto& row : *rows) {
    if (out.empty() || out.back().object_id != row.object_id) {
      if (!out.empty()) close();
      out.push_back(ValueToConform{std::move(row.object_id), {}, ConformDrop{}, true});
    }
    targets.emplace_back(std::move(row.target_object_id));
  }
  // No later row closes the last object's entry.
  if (!out.empty()) close();
  return out;
}

// Reads without writing. Kept values are left out, so each entry returned stands for a change to
// make, and its outcome is a rewrite or a drop.
Result<std::vector<ValueToConform>> values_to_conform(db::Connection& conn, const PropertyDefinition& target,
                                                      bool kind_changed) {
  auto rows = list_values_of_definition(conn, target.id);
  if (!rows) return fail(rows.error());
  std::vector<ValueToConform> out;
  for (auto& [object_id, stored] : *rows) {
    auto outcome = conform_to_definition(stored, target, kind_changed);
    if (std::holds_alternative<ConformKeep>(outcome)) continue;
    out.push_back(ValueToConform{std::move(object_id), std::move(stored), std::move(outcome)});
  }
  // Relations are in rows of their own, which the loop above does not reach. They are looked up
  // for any change to a kind other than relation, without asking what the earlier kind was.
  if (kind_changed && target.value_kind != "relation") {
    auto relations = relations_to_remove(conn, target.id);
    if (!relations) return fail(relations.error());
    std::ranges::move(*relations, std::back_inserter(out));
  }
  return out;
}

// `definition` carries the new kinds, and `kind_changed` tells whether the stored values were
// written under another value kind. When write_property_definition calls this, its own scope is
// already open around this one.
Result<std::vector<std::string>> conform_values(db::Connection& conn, const PropertyDefinition& definition,
                                                bool kind_changed, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto listed = values_to_conform(conn, definition, kind_changed);
  if (!listed) return fail(listed.error());
  std::vector<std::string> changed;
  bool relations = false;
  for (const auto& entry : *listed) {
    changed.push_back(entry.object_id);
    // Relation entries are only noted here: one call after the loop removes them for the whole
    // definition, where a call per entry would repeat the same work.
    if (entry.relation) {
      relations = true;
      continue;
    }
    // Reading the rewrite is sound because kept values are not listed, so an entry that is not a
    // drop holds a new text.
    Status written = std::holds_alternative<ConformDrop>(entry.outcome)
                         ? delete_property_value_row(conn, entry.object_id, definition.id, stamp)
                         : set_property_value_row(conn, entry.object_id, definition.id,
                                                  std::get<ConformRewrite>(entry.outcome).text, stamp);
    if (!written) return fail(written.error());
  }
  if (relations) {
    if (auto removed = delete_relations_of_definition(conn, definition.id, stamp); !removed)
      return fail(removed.error());
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  // unique removes neighbours only, hence the sort. An object with both a plain value and a
  // relation under the definition is listed twice before this.
  std::ranges::sort(changed);
  const auto repeated = std::ranges::unique(changed);
  changed.erase(repeated.begin(), repeated.end());
  return changed;
}

}  // namespace

// The shape is tested before any conversion, so 12.50 under a number keeps its exact text, while
// the text "12,5" has another shape and becomes 12.5. A kind whose shape cannot be judged counts
// as fitting.
std::optional<std::string> value_of_current_kind(std::string_view value, const PropertyDefinition& definition) {
  auto parsed = json::parse(value);
  if (!parsed) return std::string(value);
  if (has_shape_of_kind(*parsed, definition).value_or(true)) return std::string(value);
  auto outcome = conform_to_definition(value, definition, true);
  if (std::holds_alternative<ConformDrop>(outcome)) return std::nullopt;
  if (const auto* rewritten = std::get_if<ConformRewrite>(&outcome)) return rewritten->text;
  // Reached when the conversion gives back the very text it was given.
  return std::string(value);
}

Result<std::vector<ValueToConform>> list_values_of_definition(db::Connection& conn, std::string_view definition_id,
                                                              std::string_view value_kind,
                                                              std::string_view container_kind) {
  auto found = find_property_definition(conn, definition_id);
  if (!found) return fail(found.error());
  // Starts from the stored definition so that its other fields are there for the conversion, then
  // puts the proposed kinds over it. For an unknown id the rest stays blank and no change of kind
  // is assumed, so its values are checked for shape alone.
  PropertyDefinition target = *found ? **found : PropertyDefinition{};
  const bool kind_changed = *found && (*found)->value_kind != value_kind;
  target.id = std::string(definition_id);
  target.value_kind = std::string(value_kind);
  target.container_kind = std::string(container_kind);
  return values_to_conform(conn, target, kind_changed);
}

Result<std::int64_t> count_values_to_conform(db::Connection& conn, std::string_view definition_id,
                                             std::string_view value_kind, std::string_view container_kind) {
  auto listed = list_values_of_definition(conn, definition_id, value_kind, container_kind);
  if (!listed) return fail(listed.error());
  // A relation counts once per object, however many targets it has.
  return static_cast<std::int64_t>(listed->size());
}

Result<ConformTally> tally_values_to_conform(db::Connection& conn, std::string_view definition_id,
                                             std::string_view value_kind, std::string_view container_kind) {
  auto listed = list_values_of_definition(conn, definition_id, value_kind, container_kind);
  if (!listed) return fail(listed.error());
  ConformTally tally;
  for (const auto& entry : *listed)
    ++(std::holds_alternative<ConformDrop>(entry.outcome) ? tally.removed : tally.converted);
  return tally;
}

Result<std::vector<std::string>> conform_property_values(db::Connection& conn, std::string_view definition_id,
                                                         const ChangeStamp* stamp) {
  auto found = find_property_definition(conn, definition_id);
  if (!found) return fail(found.error());
  if (!*found) return std::vector<std::string>{};
  // Passes no change of kind: values are reshaped to the stored container and choice rules, not
  // converted.
  return conform_values(conn, **found, false, stamp);
}

// The refusals come before any transaction is opened, so a refused definition leaves the database
// as it was. Past them, exactly one of Type and owner is set.
Result<std::vector<std::string>> save_property_definition(db::Connection& conn, const PropertyDefinition& definition,
                                                          const ChangeStamp* stamp) {
  // Every definition saved with an empty id would be the same row: a second
  // one would silently replace the first.
  if (trim_unicode_space(definition.id).empty())
    return fail(CoreError::rule(std::string(kBlankDefinitionIdText)));
  // The table's check says the same, in words the user cannot act on.
  if (!definition.object_type_id && !definition.owner_object_id)
    return fail(CoreError::rule(std::string(kDefinitionWithoutScopeText)));
  if (definition.object_type_id && definition.owner_object_id)
    return fail(CoreError::rule(std::string(kDefinitionWithTwoScopesText)));
  return write_property_definition(conn, definition, stamp);
}

Result<std::vector<std::string>> write_property_definition(db::Connection& conn, const PropertyDefinition& definition,
                                                           const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Must be read before the upsert, which replaces the old kinds that the comparison below needs.
  auto previous = find_property_definition(conn, definition.id);
  if (!previous) return fail(previous.error());
  if (auto w = upsert_property_definition_row(conn, definition); !w) return fail(w.error());
  std::vector<std::string> changed;
  // A new definition has no earlier kinds, and a rename changes neither of them: both skip the
  // pass and return an empty list.
  if (*previous && ((*previous)->value_kind != definition.value_kind ||
                    (*previous)->container_kind != definition.container_kind)) {
    // A change of container alone passes false here, so the values are reshaped without a
    // conversion.
    auto conformed = conform_values(conn, definition, (*previous)->value_kind != definition.value_kind, stamp);
    if (!conformed) return fail(conformed.error());
    changed = std::move(*conformed);
  }
  // The definition and its conformed values are committed together, so an error in the values
  // returns before the new kinds are committed.
  if (auto c = scope->commit(); !c) return fail(c.error());
  return changed;
}


Result<std::int64_t> conform_all_values(db::Connection& conn, std::string_view label) {
  // Read the definitions under the write lock: another connection (the
  // server's) may be migrating the same file.
  auto scope = db::TransactionScope::begin(conn, db::ScopeOptions{db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  auto definitions = list_every_property_definition(conn);
  if (!definitions) return fail(definitions.error());
  std::int64_t count = 0;
  for (const auto& d : *definitions) {
    // Passes each definition's own kinds, so no change of kind is seen: values are reshaped but
    // not converted, and no relation entries turn up for the loop to handle.
    auto listed = list_values_of_definition(conn, d.id, d.value_kind, d.container_kind);
    if (!listed) return fail(listed.error());
    for (const auto& entry : *listed) {
      // Stays empty for a removal, which is how the event below tells it from a rewrite.
      std::optional<std::string> next;
      Status written{};
      if (std::holds_alternative<ConformDrop>(entry.outcome)) {
        // No stamp is passed to the row functions here, as the change is journaled by the
        // migration event below.
        written = delete_property_value_row(conn, entry.object_id, d.id, nullptr);
      } else {
        next = std::get<ConformRewrite>(entry.outcome).text;
        written = set_property_value_row(conn, entry.object_id, d.id, *next, nullptr);
      }
      if (!written) return fail(written.error());
      if (auto e = record_migrated_value_event(conn, label, entry.object_id, d.id, entry.stored, next); !e)
        return fail(e.error());
      ++count;
    }
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return count;
}


}  // namespace ombrel
