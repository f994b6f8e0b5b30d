/*
 * Works out what would bring an object's properties back to a past moment, and writes it on
 * request. The preview loads the past state, fills a target map with the wanted value for each
 * key, and compares that map with the present to get the changes. Definitions of the past are
 * walked first and present ones second, because the first pass records which present definitions
 * it has already filled. Planning and restoring go through the same preview, so a fingerprint
 * taken from a plan can be checked before anything is written.
 */
#include "core/history/point_restoration.hpp"

#include <algorithm>

#include "core/base/saturating.hpp"
#include "core/history/restoration.hpp"
#include "core/model/settings.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Gives a copy or nothing, so an id without label stays distinct from one whose label is empty.
std::optional<std::string> label_in(const std::map<std::string, std::string>& labels, const std::string& id) {
  auto it = labels.find(id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

// The same lookup for maps with a transparent comparator, which are a separate type and do not
// convert to the plain one.
std::optional<std::string> label_in(const std::map<std::string, std::string, std::less<>>& labels,
                                    const std::string& id) {
  auto it = labels.find(id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

// A definition owned by the object fits whatever its type was; otherwise the definition must
// belong to the type the object had at the moment. When that type is unknown, the object's own
// definitions alone fit.
bool fits_type_at(const PropertyDefinition& d, const RestorationContext& context,
                  const std::optional<std::string>& type_at) {
  if (d.owner_object_id && *d.owner_object_id == context.object.id) return true;
  return d.object_type_id && type_at && *d.object_type_id == *type_at;
}

// Merges the ids of both maps into one sorted set, so a definition found in both is walked once
// and the order of the results does not depend on which map held it.
template <class Map>
std::set<std::string> definitions_of(const Map& values,
                                     const std::map<std::string, std::set<std::string>>& relations) {
  std::set<std::string> out;
  for (const auto& [id, value] : values) out.insert(id);
  for (const auto& [id, targets] : relations) out.insert(id);
  return out;
}

// Everything the preview walks with: the past state, its labels and Type,
// the lines after the moment, and the preview being built.
struct PreviewWalk {
  // These references point into the locals of history_preview_rows and its arguments, so a walk
  // must not outlive that call.
  db::Connection& conn;
  const RestorationContext& context;
  const ObjectState& past;
  const SnapshotLabels& labels;
  const std::optional<std::string>& type_at;
  std::span<const ObjectEvent> later;
  PointRestorationPreview& preview;
  // Ids of the present definitions that have received something from the past. A second past
  // definition landing in the same one is dropped, and the second pass leaves these ids alone.
  std::set<std::string> restored{};
  std::optional<LabelMap> property_names{};                          // built on first need
  std::map<std::string, std::optional<std::string>> followed_now{};  // every definition of the past, one walk

  Status restore_definition(const std::string& id);
  Status restore_targets(const std::string& definition, const std::optional<std::string>& property_name,
                         const std::set<std::string>& targets);
  Status empty_present_definition(const std::string& id);
  Status restore_tags();
};

// Settles one definition of the past: passed over, skipped with a reason, or entered in the
// target. The name shown for a skip comes from the present row, then from the snapshot labels,
// then from the events, since the row may be gone.
Status PreviewWalk::restore_definition(const std::string& id) {
  auto d = history_definition_cached(context, conn, id);
  if (!d) return fail(d.error());
  // An existing definition that did not fit the past type is passed over without a skip entry. One
  // without a row goes on, so that its loss can be reported.
  if (*d && !fits_type_at(**d, context, type_at)) return {};
  auto relation = past.relations.find(id);
  const bool is_relation = relation != past.relations.end();
  const std::string kind = is_relation ? "relation" : "property";
  std::optional<std::string> name =
      *d ? std::optional<std::string>((*d)->name) : label_in(labels.definitions, id);
  // The events are searched for names at most once per walk, and not at all while rows and labels
  // give every name.
  if (!name) {
    if (!property_names) property_names = newest_property_names(context.events);
    name = label_in(*property_names, id);
  }

  // The lookup by at() throws for an unknown id, so followed_now must be filled for all past
  // definitions before this method is called.
  const std::optional<std::string>& followed = followed_now.at(id);
  if (!followed) {
    auto why = vanished_value_reason(conn, context, id);
    if (!why) return fail(why.error());
    preview.skipped.push_back({kind, name, std::nullopt, std::move(*why)});
    return {};
  }
  // From here on the definition that counts is the one the value lives in now. If d1 was moved
  // into d2, the past value of d1 is checked against d2 and written under d2.
  auto checked = check_restorable_definition(conn, context, *followed, is_relation);
  if (!checked) return fail(checked.error());
  if (auto* code = std::get_if<std::string>(&*checked)) {
    preview.skipped.push_back({kind, name, std::nullopt, std::move(*code)});
    return {};
  }
  if (!is_relation) {
    // The value is fetched under its old id but fitted to the kind of the definition found now:
    // the text "12,5" becomes 12.5 under a number. The result holds either the value or the code
    // of the reason it cannot come back.
    auto value = restorable_value_text(past.property_values.at(id), std::get<PropertyDefinition>(*checked));
    if (auto* code = std::get_if<std::string>(&value)) {
      preview.skipped.push_back({kind, name, std::nullopt, std::move(*code)});
      return {};
    }
    // Claimed after the conversion on purpose of order: a value that does not convert leaves the
    // definition unclaimed, and the second pass then treats it like one without a past value.
    if (!restored.insert(*followed).second) return {};  // an earlier definition of the past moved here too
    preview.target[RestorationTargetKey::property(*followed)] =
        RestorationTargetValue::value(std::move(std::get<std::optional<std::string>>(value)));
    return {};
  }
  // A relation has no value to convert, so it is claimed before its targets are looked at, even if
  // all of them turn out to be gone.
  if (!restored.insert(*followed).second) return {};
  return restore_targets(*followed, name, relation->second);
}

Status PreviewWalk::restore_targets(const std::string& definition,
                                    const std::optional<std::string>& property_name,
                                    const std::set<std::string>& targets) {
  for (const std::string& target : targets) {
    // A target that is already linked is kept without asking whether its object still exists, so
    // such a link is never reported as skipped.
    bool keep = relation_target_present(context, definition, target);
    if (!keep) {
      auto exists = object_exists(conn, context, target);
      if (!exists) return fail(exists.error());
      keep = *exists;
    }
    if (keep) {
      preview.target[RestorationTargetKey::relation(definition, target)] =
          RestorationTargetValue::presence(true);
      continue;
    }
    // The snapshot's label comes first, then the one in the context's index. If neither knows the
    // target, the skip is recorded without a name.
    auto label = label_in(labels.objects, target);
    if (!label) label = label_in(context.index.relation_labels, target);
    preview.skipped.push_back(
        {"relation", std::move(label), property_name, std::string(restoration_reason::kTargetGone)});
  }
  // The full past set is passed as the one to keep, gone targets included; what remains to be
  // taken away are the links added since.
  return plan_relation_removals(conn, context, definition, &targets, preview.target);
}

// Handles a definition that has content now but received nothing from the past. It is left alone
// silently when its row is gone or a check refuses it, listed as untouched when it does not fit
// the past type, and emptied otherwise.
Status PreviewWalk::empty_present_definition(const std::string& id) {
  auto d = history_definition_cached(context, conn, id);
  if (!d) return fail(d.error());
  if (!*d) return {};
  auto checked = check_restorable_definition(conn, context, id, context.state.relations.contains(id));
  if (!checked) return fail(checked.error());
  if (std::holds_alternative<std::string>(*checked)) return {};
  // This comes after the check above, so a definition that check refuses is not listed among the
  // untouched ones.
  if (!fits_type_at(**d, context, type_at)) {
    preview.untouched_properties.push_back((*d)->name);
    return {};
  }
  // A null set keeps nothing: all present targets whose object still exists are marked for
  // removal.
  if ((*d)->value_kind == "relation")
    return plan_relation_removals(conn, context, id, nullptr, preview.target);
  // The key must be entered with an empty value to clear the property; a key left out of the
  // target leaves the property as it is.
  preview.target[RestorationTargetKey::property(id)] = RestorationTargetValue::value(std::nullopt);
  return {};
}

// Tags of the past that are missing now are put back if they still exist, and tags the past did
// not have are marked for removal. A tag held both then and now gets no key at all.
Status PreviewWalk::restore_tags() {
  const auto& now = context.state.tag_ids;
  for (const std::string& tag : past.tag_ids) {
    if (now.contains(tag)) continue;
    auto exists = tag_exists(conn, context, tag);
    if (!exists) return fail(exists.error());
    if (*exists) {
      preview.target[RestorationTargetKey::tag(tag)] = RestorationTargetValue::presence(true);
      continue;
    }
    auto label = label_in(labels.tags, tag);
    if (!label) label = label_in(context.index.tag_labels, tag);
    preview.skipped.push_back(
        {"tag", std::move(label), std::nullopt, std::string(restoration_reason::kTagDeleted)});
  }
  // Unlike the removal of links, this asks no existence check.
  for (const std::string& tag : now)
    if (!past.tag_ids.contains(tag))
      preview.target[RestorationTargetKey::tag(tag)] = RestorationTargetValue::presence(false);
  return {};
}

}  // namespace

// Enters removals alone, never additions, and does nothing when the definition has no links now.
// With newer and vanished linked now, and alive and gone to keep, newer is marked for removal
// while vanished stays because its object no longer exists.
Status plan_relation_removals(db::Connection& conn, const RestorationContext& context,
                              std::string_view definition_id, const std::set<std::string>* keep,
                              RestorationTarget& target) {
  auto present = context.state.relations.find(std::string(definition_id));
  if (present == context.state.relations.end()) return {};
  for (const std::string& id : present->second) {
    if (keep != nullptr && keep->contains(id)) continue;
    auto exists = object_exists(conn, context, id);
    if (!exists) return fail(exists.error());
    if (*exists)
      target[RestorationTargetKey::relation(std::string(definition_id), id)] =
          RestorationTargetValue::presence(false);
  }
  return {};
}

Result<PointRestorationPreview> history_preview_rows(db::Connection& conn, const RestorationContext& context,
                                                     std::int64_t at_ms,
                                                     const std::optional<HistoryAnchor>& anchor) {
  auto anchored = object_state_from_anchor(conn, context.object.id, at_ms, anchor);
  if (!anchored) return fail(anchored.error());
  // Without a snapshot the labels are empty, and names come from the present rows or the events.
  // The walk refers to this copy, so it must stay alive until the end.
  const SnapshotLabels labels = anchored->snapshot ? anchored->snapshot->labels : SnapshotLabels{};
  const std::optional<std::string> fallback =
      anchored->snapshot ? anchored->snapshot->object_type_id : std::optional<std::string>{};
  auto type_at = object_type_at(conn, context.object.id, at_ms, context.events, fallback);
  if (!type_at) return fail(type_at.error());

  const auto& events = context.events;
  // The search by halves needs the events in order of time, oldest first. Lines dated at the
  // moment itself count as past: for a moment of 1000, a line at 1000 has already happened and one
  // at 1001 is later.
  auto first_later = std::partition_point(events.begin(), events.end(),
                                          [&](const ObjectEvent& e) { return e.changed_at_ms <= at_ms; });
  PointRestorationPreview preview;
  // Set before the walk is built, as the walk keeps a reference to this field and judges every
  // definition by it.
  preview.past_type_id = *type_at;
  const ObjectState& past = anchored->state;
  PreviewWalk walk{
      conn,
      context,
      past,
      labels,
      preview.past_type_id,
      std::span<const ObjectEvent>(events).subspan(static_cast<std::size_t>(first_later - events.begin())),
      preview};
  // When the past state has no name, no key is entered and the present name stays.
  if (past.name) preview.target[RestorationTargetKey::name()] = RestorationTargetValue::name(*past.name);
  const std::set<std::string> past_definitions = definitions_of(past.property_values, past.relations);
  // All past definitions are followed together, and restore_definition then picks its answer by
  // id.
  walk.followed_now = follow_value_definitions(context, walk.later, past_definitions);
  for (const std::string& id : past_definitions)
    if (auto s = walk.restore_definition(id); !s) return fail(s.error());
  // Second pass, over what the object holds now. Without the test on restored, a definition just
  // refilled would have its target entry overwritten with an empty value.
  for (const std::string& id : definitions_of(context.state.property_values, context.state.relations)) {
    if (walk.restored.contains(id)) continue;
    if (auto s = walk.empty_present_definition(id); !s) return fail(s.error());
  }
  if (auto s = walk.restore_tags(); !s) return fail(s.error());
  // The walk goes by id, so the names arrive in no order a reader could use.
  std::sort(preview.untouched_properties.begin(), preview.untouched_properties.end());
  // The target may ask for what is already there; the comparison keeps the real differences, so
  // the list is empty once everything is back.
  auto changes = history_collect_differences(conn, context, preview.target);
  if (!changes) return fail(changes.error());
  preview.changes = std::move(*changes);
  return preview;
}

// With today at day 100 and a depth of 90, the last thinned day is 100 - 90 - 1 = 9: any moment of
// day 9 or before is beyond, and day 10 is not.
bool beyond_history_depth(std::int64_t at_ms, std::int64_t depth_days, std::int64_t now_ms) {
  if (depth_days < 1) return false;
  // A clock before the epoch counts as day 0. A huge depth puts the limit so far back that no
  // moment can reach it.
  const std::int64_t last_thinned_day =
      saturating_sub(saturating_sub(floor_div(std::max<std::int64_t>(now_ms, 0), kMsPerDay), depth_days), 1);
  // Floor division keeps whole days before the epoch too: -1 falls in day -1, where plain division
  // would put it in day 0.
  return floor_div(at_ms, kMsPerDay) <= last_thinned_day;
}

// The result is never before time_ms. With a time of 1000 and a margin of 300000, a bound of
// 200000 is taken as it is, while a bound of 400000 is cut to 301000. The addition saturates, so a
// time near the maximum does not wrap.
std::int64_t restoration_time_not_before(std::int64_t time_ms, std::optional<std::int64_t> bound_ms) {
  if (!bound_ms || *bound_ms <= time_ms) return time_ms;
  return std::min(*bound_ms, saturating_add(time_ms, kRestorationBoundMarginMs));
}

// The clock is read here alone; the planning below depends on the now_ms it is given.
Result<PointRestorationPlan> history_plan_point_restoration(db::Connection& conn, std::string_view object_id,
                                                            std::int64_t at_ms,
                                                            const std::optional<HistoryAnchor>& anchor) {
  return history_plan_point_restoration_at(conn, object_id, at_ms, anchor, unix_now_ms());
}

Result<PointRestorationPlan> history_plan_point_restoration_at(db::Connection& conn,
                                                               std::string_view object_id, std::int64_t at_ms,
                                                               const std::optional<HistoryAnchor>& anchor,
                                                               std::int64_t now_ms) {
  if (auto s = ensure_history_consultable(object_model_lookup(conn), object_id); !s) return fail(s.error());
  auto context = history_load_restoration_context(conn, object_id);
  if (!context) return fail(context.error());
  auto preview = history_preview_rows(conn, *context, at_ms, anchor);
  if (!preview) return fail(preview.error());
  PointRestorationPlan plan;
  plan.at_ms = at_ms;
  const auto& past_type = preview->past_type_id;
  // The name is filled in only when the past type is known and differs from the present one. It
  // comes from the type's row, or from the events if that row is gone.
  if (past_type && *past_type != context->object.object_type_id) {
    auto type = find_object_type(conn, *past_type);
    if (!type) return fail(type.error());
    plan.past_type_name = *type ? std::optional<std::string>((*type)->name)
                                : type_name_from_events(context->events, *past_type);
  }
  auto depth = read_history_depth_days(conn);
  if (!depth) return fail(depth.error());
  plan.beyond_history_depth = beyond_history_depth(at_ms, *depth, now_ms);
  // One relation change is enough to raise this, whether it adds or removes a link.
  plan.relation_order_not_restored =
      std::any_of(preview->changes.begin(), preview->changes.end(),
                  [](const RestorationChange& c) { return c.kind == "relation"; });
  // Must come before the changes are moved out on the next line, or it would be taken from a list
  // already emptied.
  plan.fingerprint = state_fingerprint(preview->changes);
  plan.changes = std::move(preview->changes);
  plan.skipped = std::move(preview->skipped);
  plan.untouched_properties = std::move(preview->untouched_properties);
  return plan;
}

// The scope opens before the context is loaded, so the reading, the fingerprint check and the
// writes all fall inside it. Each early return drops the scope without a commit, which takes back
// whatever this call had written.
Result<RestorationOutcome> history_restore_to_point(db::Connection& conn, std::string_view object_id,
                                                    std::int64_t at_ms,
                                                    const std::optional<HistoryAnchor>& anchor,
                                                    const std::optional<std::string>& fingerprint,
                                                    const ChangeStamp& stamp) {
  if (auto s = ensure_history_consultable(object_model_lookup(conn), object_id); !s) return fail(s.error());
  auto scope = begin_restoration_scope(conn);
  if (!scope) return fail(scope.error());
  auto context = history_load_restoration_context(conn, object_id);
  if (!context) return fail(context.error());
  auto preview = history_preview_rows(conn, *context, at_ms, anchor);
  if (!preview) return fail(preview.error());
  // The changes are computed afresh here, so a fingerprint from an earlier plan matches only if
  // the same changes still result. A call without fingerprint goes through unchecked.
  if (auto s = history_check_fingerprint(fingerprint, preview->changes); !s) return fail(s.error());
  if (preview->changes.empty()) return RestorationOutcome{};  // the scope is dropped: nothing was written
  auto outcome =
      history_apply_restoration(conn, *context, RestorationScope::point(at_ms), preview->target, stamp);
  if (!outcome) return fail(outcome.error());
  // The outcome is returned after the commit has succeeded, so a caller never gets one for writes
  // that were not kept.
  if (auto s = scope->commit(); !s) return fail(s.error());
  return outcome;
}

}  // namespace ombrel
