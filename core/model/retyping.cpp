/*
 * Moves an object from one Type to another while keeping its data. A read-only plan first sorts
 * the old definitions by whether they hold data and whether the new Type has one of the same name,
 * and looks for local definitions the new Type can take over. The retype recomputes that plan
 * inside its transaction, then carries, absorbs, converts and localizes in that order, and changes
 * the object's Type last. A value that cannot be converted is not dropped but stays with the
 * object under a local definition. The events that follow the type change name it as their cause.
 */
#include "core/model/retyping.hpp"

namespace ombrel {

// Unites the targets claimed by the two lists; a line without a target adds nothing. The result
// has the type match_retype_definition takes for its claimed ids.
std::set<std::string, std::less<>> collect_taken_target_definitions(
    const std::vector<RetypingPlanLine>& carried, const std::vector<RetypingPlanLine>& convertible) {
  std::set<std::string, std::less<>> taken;
  for (const auto* lines : {&carried, &convertible})
    for (const auto& line : *lines)
      if (line.target_definition_id) taken.insert(*line.target_definition_id);
  return taken;
}

}  // namespace ombrel

#include <cmath>

#include "core/base/text.hpp"
#include "core/db/rows.hpp"
#include "core/journal/erasure_events.hpp"
#include "core/journal/event_recording.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/records/builtin_types.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

// The plain text a user would read for a value, without JSON quotes. Arrays are joined with ", "
// and their nulls and nested values skipped: ["a",null,3,true] gives "a, 3, Oui". Null, an object,
// or an array with nothing usable gives no text, which callers treat as not convertible.
std::optional<std::string> text_form(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::String: return v.as_string();
    case json::Value::Kind::UInt:
    case json::Value::Kind::Int:
    case json::Value::Kind::Float: return json::to_text(v);
    case json::Value::Kind::Bool: return std::string(v.as_bool() ? "Oui" : "Non");
    case json::Value::Kind::Array: {
      std::string out;
      // Tracks whether an element was taken, which an empty output cannot tell: [""] is a text,
      // though an empty one, while [] and [null] are none.
      bool any = false;
      for (const auto& e : v.as_array()) {
        if (e.is_array() || e.is_object() || e.is_null()) continue;
        if (any) out += ", ";
        // Only strings, numbers and booleans get this far, and text_form gives a text for each of
        // those kinds, so the optional is never empty here.
        out += *text_form(e);
        any = true;
      }
      if (!any) return std::nullopt;
      return out;
    }
    default: return std::nullopt;
  }
}

// The value as separate texts, with the element rules of text_form. A scalar becomes a list of
// one, so a single choice can turn into a multiple one; null and objects give an empty list.
std::vector<std::string> list_form(const json::Value& v) {
  std::vector<std::string> out;
  if (v.is_array()) {
    for (const auto& e : v.as_array()) {
      if (e.is_array() || e.is_object() || e.is_null()) continue;
      out.push_back(*text_form(e));
    }
  } else if (auto t = text_form(v)) {
    out.push_back(std::move(*t));
  }
  return out;
}

// Tests ASCII digits at the given positions without a bounds check. Callers must compare the
// length first, which they do earlier in the same && or || chain.
bool digits_at(std::string_view t, std::initializer_list<std::size_t> at) {
  for (auto i : at)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Values are stored as JSON text, so a converted string needs its quotes and escapes back before
// it can be written.
std::string json_text_of(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// Dereferences the optional, so callers first make sure that options exist. The comparison is
// exact, case included.
bool is_option(const std::optional<std::vector<std::string>>& options, std::string_view text) {
  for (const auto& o : *options)
    if (o == text) return true;
  return false;
}

}  // namespace

// Returns the JSON text to store under the target, or nothing when the value has no faithful form
// there; retype_object then sets the value aside under a local definition. The kind of the parsed
// value decides, not the kind of its old definition.
std::optional<std::string> convert_value_for_retype(std::string_view stored, const PropertyDefinition& target) {
  auto parsed = json::parse(stored);
  // A stored text that is not valid JSON is taken as a plain string, so a bare oops still converts
  // to the text "oops" instead of being refused.
  json::Value v = parsed ? std::move(*parsed) : json::Value(std::string(stored));
  if (v.is_null()) return std::nullopt;
  const std::string& kind = target.value_kind;
  if (kind == "text" || kind == "url" || kind == "image" || kind == "person") {
    auto t = text_form(v);
    if (!t) return std::nullopt;
    return json_text_of(*t);
  }
  if (kind == "date") {
    auto t = text_form(v);
    // The length is checked before any index is read. A longer text, such as a date followed by a
    // time, is refused rather than cut, since cutting would lose data.
    if (!t || t->size() != 10 || (*t)[4] != '-' || (*t)[7] != '-' || !digits_at(*t, {0, 1, 2, 3, 5, 6, 8, 9}))
      return std::nullopt;
    return json_text_of(*t);
  }
  if (kind == "time") {
    auto t = text_form(v);
    if (!t) return std::nullopt;
    // Two shapes are accepted, 08:30 and 08:30:15, and the text is stored as it came, without
    // adding seconds.
    const bool short_form = t->size() == 5 && (*t)[2] == ':' && digits_at(*t, {0, 1, 3, 4});
    const bool long_form =
        t->size() == 8 && (*t)[2] == ':' && (*t)[5] == ':' && digits_at(*t, {0, 1, 3, 4, 6, 7});
    if (!short_form && !long_form) return std::nullopt;
    return json_text_of(*t);
  }
  if (kind == "number") {
    switch (v.kind()) {
      case json::Value::Kind::UInt:
      case json::Value::Kind::Int:
      case json::Value::Kind::Float: return json::to_text(v);
      case json::Value::Kind::String: {
        // A comma counts as a decimal sign: " 3,5 " is trimmed, becomes 3.5 and parses as a
        // number. "1,234.5" becomes 1.234.5, which does not parse, and is refused.
        std::string t(trim_unicode_space(v.as_string()));
        for (auto& c : t)
          if (c == ',') c = '.';
        auto n = json::parse(t);
        if (!n) return std::nullopt;
        const auto k = n->kind();
        // The text may be valid JSON without being a number: "true" or "null" parses but must not
        // end up in a number property.
        if (k != json::Value::Kind::UInt && k != json::Value::Kind::Int && k != json::Value::Kind::Float)
          return std::nullopt;
        return json::to_text(*n);
      }
      default: return std::nullopt;
    }
  }
  // Any number but zero is checked. Texts are trimmed and lowered, then matched against French and
  // English words, so " Oui " gives true. An empty text means unchecked, while an unknown word is
  // refused rather than guessed.
  if (kind == "checkbox") {
    switch (v.kind()) {
      case json::Value::Kind::Bool: return std::string(v.as_bool() ? "true" : "false");
      case json::Value::Kind::UInt: return std::string(v.as_uint() != 0 ? "true" : "false");
      case json::Value::Kind::Int: return std::string(v.as_int() != 0 ? "true" : "false");
      case json::Value::Kind::Float: return std::string(v.as_float() != 0.0 ? "true" : "false");
      case json::Value::Kind::String: {
        const std::string t = lower_case_unicode(trim_unicode_space(v.as_string()));
        if (t == "1" || t == "oui" || t == "true" || t == "vrai") return std::string("true");
        if (t.empty() || t == "0" || t == "non" || t == "false" || t == "faux") return std::string("false");
        return std::nullopt;
      }
      default: return std::nullopt;
    }
  }
  if (kind == "single_select") {
    if (!target.select_options || target.select_options->empty()) return std::nullopt;
    auto t = text_form(v);
    // An array goes through its joined text: ["A"] matches the option A, but ["A","B"] becomes "A,
    // B" and matches only an option spelled just so.
    if (!t || !is_option(target.select_options, *t)) return std::nullopt;
    return json_text_of(*t);
  }
  if (kind == "multi_select") {
    if (!target.select_options || target.select_options->empty()) return std::nullopt;
    auto list = list_form(v);
    if (list.empty()) return std::nullopt;
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      // One element outside the options refuses the whole list, so a selection is never shortened
      // silently. With options A and B, "A" gives ["A"] and ["A","C"] gives nothing.
      if (!is_option(target.select_options, list[i])) return std::nullopt;
      if (i) out += ',';
      json::write_string(out, list[i]);
    }
    out += ']';
    return out;
  }
  // Kinds not handled above, relation among them, have no conversion.
  return std::nullopt;
}

// True when both kinds are relations or neither is. Relations live in their own table as rows of
// targets, so no value text can be turned into one or back.
bool retype_kinds_compatible(std::string_view a, std::string_view b) {
  return (a == "relation") == (b == "relation");
}

// Matches by name key and container kind but leaves the value kind open, so the caller can tell a
// plain carry from a conversion. The first match in list order wins. The result points into
// targets and is valid only as long as that vector is unchanged.
const PropertyDefinition* find_retype_target_definition(const PropertyDefinition& d,
                                                        const std::vector<PropertyDefinition>& targets) {
  const std::string key = name_key(d.name);
  for (const auto& t : targets)
    if (t.id != d.id && t.container_kind == d.container_kind && name_key(t.name) == key) return &t;
  return nullptr;
}

// Stricter than find_retype_target_definition: the value kind must match too, because an absorbed
// local is moved without conversion, and claimed targets are passed over in favour of a later
// match. The result points into targets.
const PropertyDefinition* match_retype_definition(const PropertyDefinition& l,
                                                  const std::vector<PropertyDefinition>& targets,
                                                  const std::set<std::string, std::less<>>& taken) {
  const std::string key = name_key(l.name);
  for (const auto& t : targets)
    if (!taken.contains(t.id) && t.value_kind == l.value_kind && t.container_kind == l.container_kind &&
        name_key(t.name) == key)
      return &t;
  return nullptr;
}

namespace {

// Copies the strings, so the plan outlives the definition lists it was built from. A null target
// leaves the three target fields empty.
RetypingPlanEntry entry_of(const PropertyDefinition& d, const PropertyDefinition* t) {
  RetypingPlanEntry e{d.id, d.name, d.value_kind, d.container_kind, {}, {}, {}};
  if (t) {
    e.target_definition_id = t->id;
    e.target_value_kind = t->value_kind;
    e.target_name = t->name;
  }
  return e;
}

}  // namespace

// Reads only. Each definition of the old Type lands in exactly one of emptied, carried,
// convertible or localized; absorbed lists local definitions, and a local without a match is not
// mentioned because it simply stays.
Result<RetypingPlan> plan_object_retype(db::Connection& conn, std::string_view object_id,
                                        std::string_view target_type_id) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (!*object) return fail(make_subject_error(object_id, "objet introuvable"));
  if (auto ok = ensure_retype_allowed((*object)->object_type_id, target_type_id); !ok) return fail(ok.error());
  auto target = find_object_type(conn, target_type_id);
  if (!target) return fail(target.error());
  if (!*target) return fail(make_subject_error(target_type_id, "Type cible introuvable"));
  auto old_defs = list_type_property_definitions(conn, (*object)->object_type_id);
  if (!old_defs) return fail(old_defs.error());
  auto new_defs = list_type_property_definitions(conn, target_type_id);
  if (!new_defs) return fail(new_defs.error());
  auto locals = list_local_property_definitions(conn, object_id);
  if (!locals) return fail(locals.error());
  auto values = list_property_values_of_object(conn, object_id);
  if (!values) return fail(values.error());
  auto relations = list_relation_values_of_object(conn, object_id);
  if (!relations) return fail(relations.error());
  // Definitions under which the object has data, be it a value row or a relation row.
  std::set<std::string, std::less<>> held;
  for (const auto& v : *values) held.insert(v.property_definition_id);
  for (const auto& r : *relations) held.insert(r.property_definition_id);

  RetypingPlan plan;
  plan.object_id = std::string(object_id);
  plan.target_type_id = std::string(target_type_id);
  // Its own Type: nothing moves. Matching the definitions with themselves
  // would pair two whose names collide ("Note", "note ") both ways, and the
  // second move would erase what the first carried.
  if ((*object)->object_type_id == target_type_id) return plan;
  // No target is also a source (the Types' definitions are apart), so the
  // moves never form a chain or a cycle whose order could lose a value.
  std::set<std::string, std::less<>> taken;
  // Seeding with the old ids enforces this: a target that is also an old definition counts as
  // claimed from the start.
  for (const auto& d : *old_defs) taken.insert(d.id);
  for (const auto& d : *old_defs) {
    if (!held.contains(d.id)) {
      plan.emptied.push_back(entry_of(d, nullptr));
      continue;
    }
    const auto* t = find_retype_target_definition(d, *new_defs);
    // A target already claimed by an earlier definition would have its
    // value erased by this one's move: this one keeps its data locally.
    if (t && taken.contains(t->id)) t = nullptr;
    if (t && t->value_kind == d.value_kind) {
      plan.carried.push_back(entry_of(d, t));
      taken.insert(t->id);
    } else if (t && retype_kinds_compatible(d.value_kind, t->value_kind)) {
      plan.convertible.push_back(entry_of(d, t));
      taken.insert(t->id);
    } else {
      // Three cases end here: no target of that name, a target already claimed, or a relation
      // facing a non-relation. With "Note" and "note " both held and one such target, the first is
      // carried and the second localized.
      plan.localized.push_back(entry_of(d, nullptr));
    }
  }
  // Locals come after the Type's own definitions and so get only the targets those left free. They
  // need not hold data to be absorbed.
  for (const auto& l : *locals) {
    if (const auto* t = match_retype_definition(l, *new_defs, taken)) {
      taken.insert(t->id);
      plan.absorbed.push_back(entry_of(l, t));
    }
  }
  return plan;
}

// Gives the object's data under definition s to t, replacing what t held. It clears t even when s
// has no row, so callers make sure s holds data. It runs several statements without a transaction
// of its own and relies on the caller's.
Status retype_move_or_drop_value(db::Connection& conn, std::string_view object_id, std::string_view s,
                                 std::string_view t, const ChangeStamp* stamp) {
  // Without this test the DELETE would remove the very row that the UPDATE is meant to move.
  if (s == t) return {};
  // Journaled while the row under t is still there.
  if (auto r = record_value_erasure(conn, stamp, object_id, t); !r) return r;
  // An object has at most one value row per definition, so t's row must go first or the UPDATE
  // would break the unique constraint.
  if (auto r = db::run(conn, "DELETE FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
                           {object_id, t});
      !r)
    return r;
  if (auto r = db::run(conn,
                           "UPDATE property_values SET property_definition_id = ?1 WHERE object_id = ?2 AND "
                           "property_definition_id = ?3",
                           {t, object_id, s});
      !r)
    return r;
  if (auto r = db::run(conn, "DELETE FROM relation_values WHERE object_id = ?1 AND property_definition_id = ?2",
                           {object_id, t});
      !r)
    return r;
  // Only the definition id changes, so the relation's targets and their positions are kept.
  if (auto r = db::run(conn,
                           "UPDATE relation_values SET property_definition_id = ?1 WHERE object_id = ?2 AND "
                           "property_definition_id = ?3",
                           {t, object_id, s});
      !r)
    return r;
  return record_rekey_event(conn, stamp, object_id, s, t);
}

// Conversions lists the old definition ids whose values may be converted; ids outside the plan's
// convertible entries have no effect. Errors return before the commit, and the outcome is handed
// back only after it.
Result<RetypingOutcome> retype_object(db::Connection& conn, std::string_view object_id,
                                      std::string_view target_type_id, const std::vector<std::string>& conversions,
                                      const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto plan = plan_object_retype(conn, object_id, target_type_id);
  if (!plan) return fail(plan.error());
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (!*object) return fail(make_subject_error(object_id, "objet introuvable"));
  // A retype to the object's own Type changes nothing, not even its stamp.
  if ((*object)->object_type_id == target_type_id) return RetypingOutcome{};
  // Recorded before the moves because its result becomes the cause in the stamp they use.
  auto event = record_type_change_event(conn, stamp, object_id, (*object)->object_type_id, target_type_id);
  if (!event) return fail(event.error());
  std::optional<ChangeStamp> derived;
  if (stamp) derived = stamp->with_cause(*event);
  // Without a stamp this stays null and the steps below journal nothing. Otherwise it points at
  // the local derived stamp.
  const ChangeStamp* s = derived ? &*derived : nullptr;

  RetypingOutcome out;
  for (const auto& e : plan->carried) {
    if (auto r = retype_move_or_drop_value(conn, object_id, e.definition_id, *e.target_definition_id, s); !r)
      return fail(r.error());
    out.carried.push_back(e.name);
  }
  if (!plan->absorbed.empty()) {
    auto values = list_property_values_of_object(conn, object_id);
    if (!values) return fail(values.error());
    auto relations = list_relation_values_of_object(conn, object_id);
    if (!relations) return fail(relations.error());
    std::set<std::string, std::less<>> held;
    for (const auto& v : *values) held.insert(v.property_definition_id);
    for (const auto& r : *relations) held.insert(r.property_definition_id);
    for (const auto& e : plan->absorbed) {
      // A local without data skips the move, which would otherwise clear the target for nothing,
      // but its definition is still deleted.
      if (held.contains(e.definition_id)) {
        if (auto r = retype_move_or_drop_value(conn, object_id, e.definition_id, *e.target_definition_id, s); !r)
          return fail(r.error());
      }
      // The definition goes only after its data has been moved to the target.
      if (auto r = delete_property_definition_row(conn, e.definition_id, s); !r) return fail(r.error());
      out.absorbed.push_back(e.name);
      out.deleted_definition_ids.push_back(e.definition_id);
    }
  }
  std::vector<const RetypingPlanEntry*> set_aside;
  for (const auto& e : plan->convertible) {
    bool listed = std::find(conversions.begin(), conversions.end(), e.definition_id) != conversions.end();
    std::optional<std::string> converted;
    if (listed) {
      auto target = find_property_definition(conn, *e.target_definition_id);
      if (!target) return fail(target.error());
      if (*target) {
        auto stored = read_property_value(conn, object_id, e.definition_id);
        if (!stored) return fail(stored.error());
        if (*stored) converted = convert_value_for_retype(**stored, **target);
      }
    }
    // Set aside when the conversion was not asked for, when the target or the value is absent, or
    // when the value does not fit. The entry then joins the localized ones.
    if (!converted) {
      set_aside.push_back(&e);
      continue;
    }
    // Two steps: the row moves first, then its text is replaced. A number 3 going to text arrives
    // under the target as 3 and is then rewritten as "3". If the converted text equals the stored
    // one, the second step changes and journals nothing.
    if (auto r = retype_move_or_drop_value(conn, object_id, e.definition_id, *e.target_definition_id, s); !r)
      return fail(r.error());
    if (auto r = set_property_value_row(conn, object_id, *e.target_definition_id, *converted, s); !r)
      return fail(r.error());
    out.converted.push_back(e.name);
  }
  std::vector<const RetypingPlanEntry*> to_localize;
  for (const auto& e : plan->localized) to_localize.push_back(&e);
  // Values set aside follow the ones planned as localized, and the outcome lists the names in that
  // order.
  to_localize.insert(to_localize.end(), set_aside.begin(), set_aside.end());
  for (const auto* e : to_localize) {
    auto moved = transfer_object_values_to_definition(conn, e->definition_id, object_id, s);
    if (!moved) return fail(moved.error());
    out.localized.push_back(e->name);
  }
  for (const auto& e : plan->emptied) out.emptied.push_back(e.name);
  // Only the Type is set in the update. It comes after all the moves, so the object changes Type
  // once its data is in place.
  ObjectUpdate update;
  update.object_type_id = std::string(target_type_id);
  if (auto r = update_object_fields(conn, object_id, update, s); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return out;
}

}  // namespace ombrel
