/*
 * Works out what restoring one journal line would change. A verdict function per kind of line
 * turns the line into a target, meaning the value or presence each touched element should have, or
 * into a refusal code. history_plan_restoration takes that verdict, or merges those of the lines a
 * restoration caused, adds the removals a single relation needs, and compares the target with the
 * loaded state to list the changes. Failed lookups travel as errors of the Result, while refusals
 * are ordinary values, so the two must be tested separately.
 */
#include "core/history/restoration_plan.hpp"

#include <algorithm>
#include <set>

#include "core/journal/events.hpp"
#include "core/model/value_conformance.hpp"
#include "json/record.hpp"

namespace ombrel {

namespace {

namespace reason = restoration_reason;

// `code` is one of the restoration_reason codes; history_restoration_refusal_message turns it into
// the sentence for the user.
EventVerdict refused(std::string_view code) {
  EventVerdict v;
  v.kind = EventVerdict::Kind::Refused;
  v.reason = std::string(code);
  return v;
}

// Relies on a default verdict having the kind AlreadyThere; a new default in EventVerdict would
// change this result silently.
EventVerdict already_there() { return EventVerdict{}; }

// `needs_confirmation` is set when the present state is no longer the one the line left behind, so
// restoring would also undo something later.
EventVerdict restore(RestorationTarget target, bool needs_confirmation) {
  EventVerdict v;
  v.kind = EventVerdict::Kind::Restore;
  v.target = std::move(target);
  v.needs_confirmation = needs_confirmation;
  return v;
}

// Null when the state has no entry for the definition. The pointer leads into the context and must
// not outlive it.
const std::set<std::string>* current_targets(const RestorationContext& context,
                                             std::string_view definition_id) {
  auto it = context.state.relations.find(std::string(definition_id));
  return it == context.state.relations.end() ? nullptr : &it->second;
}

// A definition without an entry reads as nothing, which same_json_value holds equal to a stored
// null.
std::optional<std::string> current_value(const RestorationContext& context,
                                         const std::string& definition_id) {
  auto it = context.state.property_values.find(definition_id);
  if (it == context.state.property_values.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> label_in(const std::map<std::string, std::string, std::less<>>& labels,
                                    std::string_view id) {
  auto it = labels.find(id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

// The value's definition now, or the reason it cannot come back.
Result<std::variant<PropertyDefinition, std::string>> followed_definition(db::Connection& conn,
                                                                          const RestorationContext& context,
                                                                          std::size_t i, bool relation) {
  // The line must name a definition: both callers check it first, and the branch for an ended
  // value dereferences it. `followed` runs parallel to `events`, so the same index serves both.
  const ObjectEvent& e = context.events[i];
  const auto& followed = context.index.followed[i];
  if (!followed) {
    auto why = vanished_value_reason(conn, context, *e.property_definition_id);
    if (!why) return fail(why.error());
    return std::move(*why);
  }
  // A value that can still be followed may yet be refused, because its definition moved to another
  // Type or changed kind.
  return check_restorable_definition(conn, context, *followed, relation);
}

// Restores the name held before the line. For a line from A to B: if the object is now B, A comes
// back without confirmation; if it is now C, confirmation is needed; if it is already A, there is
// nothing to do.
Result<EventVerdict> name_verdict(const RestorationContext& context, const ObjectEvent& e) {
  auto before = parse_json_string(e.previous_value);
  if (!before) return refused(reason::kContext);  // the name given at creation, or unreadable
  const std::string& now = context.object.name;
  if (*before == now) return already_there();
  // An unreadable next value gives nothing, which differs from every name, so it leads to
  // confirmation.
  const bool changed_since = parse_json_string(e.next_value) != std::optional<std::string>(now);
  return restore({{RestorationTargetKey::name(), RestorationTargetValue::name(std::move(*before))}},
                 changed_since);
}

// A line with a previous value took the tag away, so restoring puts it back; a line without one
// added it, so restoring removes it. There is no AlreadyThere here: a tag already in the wanted
// state gives a Restore verdict, and history_collect_differences then drops it.
Result<EventVerdict> tag_verdict(db::Connection& conn, const RestorationContext& context,
                                 const ObjectEvent& e) {
  if (!e.element_id) return refused(reason::kContext);
  const std::string& tag = *e.element_id;
  const bool has_now = context.state.tag_ids.contains(tag);
  const bool puts_back = e.previous_value.has_value();
  // Only a tag that must be added again has to exist; removing one, or keeping one that is there,
  // needs no lookup.
  if (puts_back && !has_now) {
    auto exists = tag_exists(conn, context, tag);
    if (!exists) return fail(exists.error());
    if (!*exists) return refused(reason::kTagDeleted);
  }
  // The line left the tag present exactly when it has a next value; a different presence now means
  // something changed since.
  return restore({{RestorationTargetKey::tag(tag), RestorationTargetValue::presence(puts_back)}},
                 has_now != e.next_value.has_value());
}

// The steps depend on each other: the definition the value lives in now must be known before the
// old text can be converted to its kind, and only the converted text can be compared with the
// present value.
Result<EventVerdict> property_verdict(db::Connection& conn, const RestorationContext& context,
                                      std::size_t i) {
  const ObjectEvent& e = context.events[i];
  if (!e.property_definition_id) return refused(reason::kContext);
  auto definition = followed_definition(conn, context, i, false);
  if (!definition) return fail(definition.error());
  // The string alternative holds a refusal code, not a value.
  if (auto* code = std::get_if<std::string>(&*definition)) return refused(*code);
  const PropertyDefinition& d = std::get<PropertyDefinition>(*definition);
  auto value = restorable_value_text(e.previous_value, d);
  if (auto* code = std::get_if<std::string>(&value)) return refused(*code);
  // Nothing is a valid result here: the property had no value before the line, and restoring
  // empties it.
  auto& restored = std::get<std::optional<std::string>>(value);
  const auto now = current_value(context, d.id);
  if (same_json_value(now, restored)) return already_there();
  // The key uses the followed definition's id, which may differ from the one on the line after a
  // rekey. For a line from "a" to "b" with "c" stored now, the target is "a" and confirmation is
  // needed.
  return restore({{RestorationTargetKey::property(d.id), RestorationTargetValue::value(std::move(restored))}},
                 !same_json_value(now, e.next_value));
}

// `alone` tells that the user picked this line by itself. Replacing X by Y in a single relation
// leaves two lines, one removing X and one adding Y; picking either must give X present and Y
// absent, so the other line is brought in. A caller that goes through all the lines of one
// restoration passes false, since it meets the other line anyway.
Result<EventVerdict> relation_verdict(db::Connection& conn, const RestorationContext& context, std::size_t i,
                                      bool alone) {
  const ObjectEvent& e = context.events[i];
  if (!e.property_definition_id || !e.element_id) return refused(reason::kContext);
  auto definition = followed_definition(conn, context, i, true);
  if (!definition) return fail(definition.error());
  if (auto* code = std::get_if<std::string>(&*definition)) return refused(*code);
  const PropertyDefinition& d = std::get<PropertyDefinition>(*definition);
  // The pointers lead into `context.events`, which does not change after the load.
  std::vector<std::pair<std::string, const ObjectEvent*>> items{{*e.element_id, &e}};
  if (alone && d.container_kind == "single") {
    if (auto other = paired_relation_event(context, i); other && context.events[*other].element_id)
      items.emplace_back(*context.events[*other].element_id, &context.events[*other]);
  }
  RestorationTarget target;
  bool changed_since = false;
  for (const auto& [target_id, line] : items) {
    const bool links_again = line->previous_value.has_value();
    const bool present_now = relation_target_present(context, d.id, target_id);
    if (links_again && !present_now) {
      auto exists = object_exists(conn, context, target_id);
      if (!exists) return fail(exists.error());
      // One missing target refuses the pair as a whole, so that the relation is not emptied
      // without getting its former target back.
      if (!*exists) return refused(reason::kTargetGone);
    }
    target[RestorationTargetKey::relation(d.id, target_id)] = RestorationTargetValue::presence(links_again);
    // One line of the pair that no longer matches the present state is enough to ask for
    // confirmation.
    if (present_now != line->next_value.has_value()) changed_since = true;
  }
  return restore(std::move(target), changed_since);
}

// Every current row of a single relation that the target does not mention
// is taken away; true when there was one.
Result<bool> displace_single_relation_targets(db::Connection& conn, const RestorationContext& context,
                                              RestorationTarget& target) {
  // The ids are gathered first because the loop below inserts into `target`. The set also keeps a
  // definition with several linked targets from being handled twice.
  std::set<std::string> linked;
  for (const auto& [key, value] : target)
    if (key.kind == RestorationTargetKey::Kind::Relation && value.present) linked.insert(key.definition_id);
  bool displaced = false;
  for (const std::string& id : linked) {
    auto d = history_definition_cached(context, conn, id);
    if (!d) return fail(d.error());
    // Other relations can hold several targets, so linking one again displaces nothing.
    if (!*d || (*d)->container_kind != "single") continue;
    // The rows are ordered by definition: only this definition's are read.
    const auto& rows = context.relation_rows;
    // The binary search is right only while `relation_rows` stays sorted by definition; in another
    // order, rows would be missed and the relation could end up with two targets.
    auto row = std::lower_bound(
        rows.begin(), rows.end(), id,
        [](const RelationValue& r, const std::string& d) { return r.property_definition_id < d; });
    for (; row != rows.end() && row->property_definition_id == id; ++row) {
      auto key = RestorationTargetKey::relation(id, row->target_object_id);
      // What the target already says about a row wins. With Z linked now and a target of X
      // present, Y absent, only Z is added as absent; with X linked now, nothing is added.
      if (target.contains(key)) continue;
      target.emplace(std::move(key), RestorationTargetValue::presence(false));
      displaced = true;
    }
  }
  return displaced;
}

// Both fields are empty when the definition no longer exists.
struct DefinitionLabels {
  std::optional<std::string> name;
  std::optional<std::string> value_kind;
};

Result<DefinitionLabels> definition_labels(db::Connection& conn, const RestorationContext& context,
                                           std::string_view id) {
  auto d = history_definition_cached(context, conn, id);
  if (!d) return fail(d.error());
  // A missing definition is no error here: the change is still listed, without its labels.
  if (!*d) return DefinitionLabels{};
  return DefinitionLabels{(*d)->name, (*d)->value_kind};
}

}  // namespace

// Gives the definition, or the code of the first test it fails. The order decides which reason the
// user reads: a definition that is both of another Type and of another kind is reported as
// kOtherType.
Result<std::variant<PropertyDefinition, std::string>> check_restorable_definition(
    db::Connection& conn, const RestorationContext& context, std::string_view definition_id,
    bool relation_expected) {
  auto d = history_definition_cached(context, conn, definition_id);
  if (!d) return fail(d.error());
  if (!*d) return std::string(reason::kDefinitionDeleted);
  const PropertyDefinition& def = **d;
  // Either link is enough: the definition is the object's own, or it belongs to the Type the
  // object has now, not the one it had when the line was written.
  const bool belongs = (def.owner_object_id && *def.owner_object_id == context.object.id) ||
                       (def.object_type_id && *def.object_type_id == context.object.object_type_id);
  if (!belongs) return std::string(reason::kOtherType);
  // Refuses in both directions: a relation that became a plain property, and a plain property that
  // became a relation.
  if ((def.value_kind == "relation") != relation_expected) return std::string(reason::kKindChanged);
  return def;
}

// The optional alternative is the text to write, where nothing means to empty the property; the
// plain string alternative is a refusal code. Callers must test for the string first.
std::variant<std::optional<std::string>, std::string> restorable_value_text(const std::optional<std::string>& text,
                                                                            const PropertyDefinition& definition) {
  auto restored = restored_value_text(text);
  // Emptying suits every kind, so an absent or null text skips the conversion and cannot be
  // refused.
  if (!restored) return std::optional<std::string>{};
  // A number, a yes/no or a record under a kind of text reads as its text:
  // nothing is hidden, so it comes back as it was.
  const std::string_view kind = definition.value_kind;
  if ((kind == "text" || kind == "url" || kind == "person") && definition.container_kind != "list") {
    auto parsed = json::parse(*restored);
    // A stored `3` under kind "text" comes back as `3`. An array, or a text that does not parse,
    // goes on to the conversion below, which may refuse it.
    if (parsed && !parsed->is_array()) return restored;
  }
  auto now = value_of_current_kind(*restored, definition);
  if (!now) return std::string(reason::kKindChanged);
  return std::optional<std::string>(std::move(*now));
}

// For a value that no longer lives in any definition. If the definition named still exists, the
// value itself was replaced or converted; otherwise the definition was deleted with it.
Result<std::string> vanished_value_reason(db::Connection& conn, const RestorationContext& context,
                                          std::string_view definition_id) {
  auto d = history_definition_cached(context, conn, definition_id);
  if (!d) return fail(d.error());
  return std::string(*d ? reason::kReplaced : reason::kDefinitionDeleted);
}

// Finds the other half of a replacement in a single relation. The bucket already guarantees the
// same definition and millisecond; the loop asks for the same author and cause, another element,
// and the opposite outcome. With X removed and Y added at millisecond 10, each line finds the
// other. The first match in journal order is taken.
std::optional<std::size_t> paired_relation_event(const RestorationContext& context, std::size_t event_index) {
  const ObjectEvent& e = context.events[event_index];
  auto bucket = context.index.relation_lines.find({e.property_definition_id, e.changed_at_ms});
  if (bucket == context.index.relation_lines.end()) return std::nullopt;
  for (std::size_t j : bucket->second) {
    if (j == event_index) continue;
    const ObjectEvent& o = context.events[j];
    if (o.changed_by != e.changed_by || o.caused_by != e.caused_by) continue;
    if (o.element_id == e.element_id) continue;
    // A next value means the line left the element linked, and its absence that the line removed
    // it; two additions or two removals are no replacement.
    if (o.next_value.has_value() == e.next_value.has_value()) continue;
    return j;
  }
  return std::nullopt;
}

bool relation_target_present(const RestorationContext& context, std::string_view definition_id,
                             std::string_view target_id) {
  const auto* targets = current_targets(context, definition_id);
  return targets != nullptr && targets->contains(std::string(target_id));
}

// Answers from the context's cache, so a tag deleted after the first lookup still counts as
// existing for this context.
Result<bool> tag_exists(db::Connection& conn, const RestorationContext& context, std::string_view tag_id) {
  auto tag = history_tag_cached(context, conn, tag_id);
  if (!tag) return fail(tag.error());
  return tag->has_value();
}

// Tests whether a name was found, not its text, so an object with an empty name still exists.
Result<bool> object_exists(db::Connection& conn, const RestorationContext& context,
                           std::string_view object_id) {
  auto name = history_object_name_cached(context, conn, object_id);
  if (!name) return fail(name.error());
  return name->has_value();
}

// `event_index` must be a valid index into `events`; it is not checked. `alone` matters only to
// relation lines.
Result<EventVerdict> history_event_refusal_reason(db::Connection& conn, const RestorationContext& context,
                                                  std::size_t event_index, bool alone) {
  const ObjectEvent& e = context.events[event_index];
  // Comes before the kinds, because a line caused by a change of Type is refused whatever it
  // touched, a name or tag included.
  if (e.caused_by && context.type_change_event_ids.contains(*e.caused_by)) return refused(reason::kContext);
  if (e.event_kind == event_kind::kName) return name_verdict(context, e);
  if (e.event_kind == event_kind::kTag) return tag_verdict(conn, context, e);
  if (e.event_kind == event_kind::kProperty) return property_verdict(conn, context, event_index);
  if (e.event_kind == event_kind::kRelation) return relation_verdict(conn, context, event_index, alone);
  // Restoration lines end here too, which is why history_plan_restoration handles them before
  // asking for a verdict.
  return refused(reason::kContext);
}

// A plan has three outcomes: changes, a refusal with its code, or the default plan, which means
// nothing would change. A refused line refuses its plan, but for a restoration the refused lines
// are left out and the others still come back.
Result<RestorationPlan> history_plan_restoration(db::Connection& conn, const RestorationContext& context,
                                                 std::size_t event_index) {
  const ObjectEvent& e = context.events[event_index];
  RestorationTarget target;
  bool flag = false;
  if (e.event_kind == event_kind::kRestoration) {
    // A restoration without caused lines leaves the target empty, which ends as a plan without
    // changes.
    if (auto caused = context.index.caused.find(e.id); caused != context.index.caused.end()) {
      for (std::size_t j : caused->second) {
        // Passing false loses no pair: paired_relation_event asks for the same cause, so the other
        // half is in this same list.
        auto verdict = history_event_refusal_reason(conn, context, j, false);
        if (!verdict) return fail(verdict.error());
        if (verdict->kind != EventVerdict::Kind::Restore) continue;
        for (auto& [key, value] : verdict->target) target[key] = std::move(value);
        flag = flag || verdict->needs_confirmation;
      }
    }
  } else {
    auto verdict = history_event_refusal_reason(conn, context, event_index, true);
    if (!verdict) return fail(verdict.error());
    if (verdict->kind == EventVerdict::Kind::AlreadyThere) return RestorationPlan{};
    if (verdict->kind == EventVerdict::Kind::Refused) {
      RestorationPlan plan;
      plan.kind = RestorationPlan::Kind::Refused;
      plan.reason = std::move(verdict->reason);
      return plan;
    }
    target = std::move(verdict->target);
    flag = verdict->needs_confirmation;
  }
  // Must run before the differences are collected, or the displaced targets would be missing from
  // the changes shown and from the fingerprint computed over them.
  auto displaced = displace_single_relation_targets(conn, context, target);
  if (!displaced) return fail(displaced.error());
  auto changes = history_collect_differences(conn, context, target);
  if (!changes) return fail(changes.error());
  // Reached when a verdict asked for a state that already holds, such as removing a tag that is
  // already gone.
  if (changes->empty()) return RestorationPlan{};
  RestorationPlan plan;
  plan.kind = RestorationPlan::Kind::Changes;
  plan.changes = std::move(*changes);
  plan.target = std::move(target);
  // Taking away a target that the line never mentioned asks for confirmation by itself.
  plan.needs_confirmation = flag || *displaced;
  return plan;
}

// Lists the keys of the target whose present state differs. The changes follow the order of the
// target's keys, so the same target and state give the same list; state_fingerprint depends on
// that order.
Result<std::vector<RestorationChange>> history_collect_differences(db::Connection& conn,
                                                                   const RestorationContext& context,
                                                                   const RestorationTarget& target) {
  std::vector<RestorationChange> changes;
  for (const auto& [key, value] : target) {
    switch (key.kind) {
      case RestorationTargetKey::Kind::Name: {
        // A name target without a text is passed over, as an object's name is not emptied.
        if (value.text && *value.text != context.object.name)
          changes.push_back(
              {.kind = "name", .current_value = context.object.name, .restored_value = value.text});
        break;
      }
      case RestorationTargetKey::Kind::Property: {
        auto now = current_value(context, key.definition_id);
        // Compared as JSON, so a stored text that differs only in spacing or member order makes no
        // change.
        if (same_json_value(now, value.text)) break;
        auto labels = definition_labels(conn, context, key.definition_id);
        if (!labels) return fail(labels.error());
        changes.push_back({.kind = "property",
                           .definition_id = key.definition_id,
                           .property_name = labels->name,
                           .value_kind = labels->value_kind,
                           .current_value = std::move(now),
                           .restored_value = value.text});
        break;
      }
      case RestorationTargetKey::Kind::Relation: {
        // Leaving before the lookups keeps elements already in the wanted state from costing a
        // query.
        if (relation_target_present(context, key.definition_id, key.element_id) == value.present) break;
        auto labels = definition_labels(conn, context, key.definition_id);
        if (!labels) return fail(labels.error());
        auto name = history_object_name_cached(context, conn, key.element_id);
        if (!name) return fail(name.error());
        // An object that is gone still gets the newest label the journal holds for it. `name` is a
        // copy, so the cache keeps recording the object as missing.
        if (!*name) *name = label_in(context.index.relation_labels, key.element_id);
        changes.push_back({.kind = "relation",
                           .definition_id = key.definition_id,
                           .property_name = labels->name,
                           .value_kind = labels->value_kind,
                           .element_id = key.element_id,
                           .element_name = std::move(*name),
                           .present = value.present});
        break;
      }
      case RestorationTargetKey::Kind::Tag: {
        if (context.state.tag_ids.contains(key.element_id) == value.present) break;
        auto tag = history_tag_cached(context, conn, key.element_id);
        if (!tag) return fail(tag.error());
        // Falls back on the journal in the same way for a deleted tag; when the journal has no
        // label either, the change goes out without a name.
        std::optional<std::string> name = *tag ? std::optional<std::string>((*tag)->name)
                                               : label_in(context.index.tag_labels, key.element_id);
        changes.push_back({.kind = "tag",
                           .element_id = key.element_id,
                           .element_name = std::move(name),
                           .present = value.present});
        break;
      }
    }
  }
  return changes;
}

// Unknown codes are accepted and get the general sentence at the end, which is also the one for
// kContext.
CoreError history_restoration_refusal_message(std::string_view code) {
  // A new reason code needs its own entry here, or the user reads only the general sentence.
  static constexpr std::pair<std::string_view, std::string_view> kMessages[] = {
      {reason::kTagDeleted, "Ce tag a été supprimé depuis."},
      {reason::kTargetGone, "L'objet lié n'existe plus."},
      {reason::kDefinitionDeleted, "La propriété de cette ligne a été supprimée depuis."},
      {reason::kReplaced, "Cette valeur a été remplacée ou convertie depuis."},
      {reason::kOtherType, "Cette propriété n'appartient plus au Type de l'objet."},
      {reason::kKindChanged, "La nature de cette propriété a changé depuis."},
  };
  for (const auto& [known, message] : kMessages)
    if (code == known) return CoreError::rule(std::string(message));
  return CoreError::rule("Cette ligne documente un changement : elle ne se rétablit pas.");
}

}  // namespace ombrel
