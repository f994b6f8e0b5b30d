/*
 * Carries out the restoration of one journal line and lists the lines that could be restored. Both
 * paths load a RestorationContext and have a plan made for a line by its index in the context's
 * events. The listing returns the plans with a fingerprint, while the restore makes the plan again
 * inside its own transaction and compares fingerprints before it writes. Writing compares each
 * target entry with the state held in the context, sends names and values to the setters at once,
 * and gathers relations and tags so that each group is replaced in a single call.
 */
#include "core/history/restoration.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/base/saturating.hpp"
#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/query/objects.hpp"
#include "core/query/restoration.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

// Shared by three refusals: the recorder returned no event id, the plan found nothing to do, or
// the setters journaled nothing.
CoreError nothing_to_restore() {
  return CoreError::rule(std::string(restoration_sentence::kNothingToRestore));
}

// The working copy of the relation rows: targets put back go after the
// last position of their definition, a target taken away loses every row it
// has. Kept with an index of what it holds, so a restoration of many
// targets costs no scan of the rows per target.
class WorkingRelations {
 public:
  explicit WorkingRelations(const std::vector<RelationValue>& rows) : rows_(rows) {
    for (const RelationValue& r : rows_) {
      // Held as a pair, so a target that has several rows under one definition counts once.
      held_.insert({r.property_definition_id, r.target_object_id});
      auto [it, first] = last_.emplace(r.property_definition_id, r.position);
      // Rows need not arrive sorted by position, so the highest one is kept: positions 4 and 0
      // leave 4.
      if (!first) it->second = std::max(it->second, r.position);
    }
  }
  // True when the rows changed.
  bool apply(const std::string& object_id, const RestorationTargetKey& key, bool present) {
    // Asking for the state a pair is already in is no change, so a target can be applied without
    // checking first what is held.
    std::pair<std::string, std::string> pair{key.definition_id, key.element_id};
    if (held_.contains(pair) == present) return false;
    if (!present) {
      held_.erase(pair);
      removed_.insert(std::move(pair));
      return true;
    }
    // A definition without rows starts at position 0, any other continues one past its highest:
    // after 0 and 4 come 5 and 6. A removal does not lower the stored position, so gaps may
    // remain.
    auto [last, first] = last_.emplace(key.definition_id, 0);
    if (!first) last->second = saturating_add(last->second, 1);
    rows_.push_back({.object_id = object_id,
                     .property_definition_id = key.definition_id,
                     .target_object_id = key.element_id,
                     .position = last->second});
    removed_.erase(pair);  // taken away and put back: only the new row stays
    held_.insert(std::move(pair));
    added_.insert(rows_.size() - 1);
    return true;
  }
  // The rows in their order, without those taken away.
  std::vector<RelationValue> rows() const {
    std::vector<RelationValue> out;
    out.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const RelationValue& r = rows_[i];
      if (!added_.contains(i) && removed_.contains({r.property_definition_id, r.target_object_id})) continue;
      out.push_back(r);
    }
    return out;
  }

 private:
  std::vector<RelationValue> rows_;
  std::set<std::pair<std::string, std::string>> held_;
  std::set<std::pair<std::string, std::string>> removed_;
  // Indices into rows_, which stay valid because rows_ only grows.
  std::set<std::size_t> added_;
  std::map<std::string, std::int64_t> last_;
};

}  // namespace

Result<db::TransactionScope> begin_restoration_scope(db::Connection& conn) {
  return db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
}

// Compares the target with the context and not with the database, so the context must still match
// the stored object. An error return undoes nothing here: rows already written stay until the
// caller's scope drops them.
Result<RestorationOutcome> history_apply_restoration(db::Connection& conn, const RestorationContext& context,
                                                     const RestorationScope& scope,
                                                     const RestorationTarget& target,
                                                     const ChangeStamp& stamp) {
  const std::string& object_id = context.object.id;
  // Recorded under the caller's own stamp and before any change, because its id is the cause that
  // all the changes below carry.
  auto recorded = record_restoration_event(conn, &stamp, object_id, scope);
  if (!recorded) return fail(recorded.error());
  if (!*recorded) return fail(nothing_to_restore());
  const std::string event_id = **recorded;
  const ChangeStamp caused = stamp.with_cause(event_id);

  WorkingRelations relations(context.relation_rows);
  std::set<std::string> tags = context.state.tag_ids;
  RestorationOutcome outcome;
  outcome.restoration_event_id = event_id;
  bool relations_changed = false;
  for (const auto& [key, value] : target) {
    switch (key.kind) {
      case RestorationTargetKey::Kind::Name: {
        // A target without a name text leaves the name as it is; a name is never cleared.
        if (!value.text || *value.text == context.object.name) break;
        if (auto s = update_object_fields(conn, object_id, ObjectUpdate{.name = value.text}, &caused); !s)
          return fail(s.error());
        outcome.renamed_to = value.text;
        break;
      }
      case RestorationTargetKey::Kind::Property: {
        auto it = context.state.property_values.find(key.definition_id);
        std::optional<std::string> now;
        if (it != context.state.property_values.end()) now = it->second;
        // Compares JSON meaning, not text: an absent value and a stored null are the same, so
        // neither causes a write or a delete.
        if (same_json_value(now, value.text)) break;
        // A target without text means the line's value did not exist, so the row is deleted.
        auto s = value.text ? set_property_value_row(conn, object_id, key.definition_id, *value.text, &caused)
                            : delete_property_value_row(conn, object_id, key.definition_id, &caused);
        if (!s) return fail(s.error());
        outcome.values_changed = true;
        break;
      }
      case RestorationTargetKey::Kind::Relation:
        // Changes the working copy only; the rows are written once, after the loop.
        if (relations.apply(object_id, key, value.present)) relations_changed = true;
        break;
      case RestorationTargetKey::Kind::Tag: {
        const bool changed =
            value.present ? tags.insert(key.element_id).second : tags.erase(key.element_id) > 0;
        if (changed) outcome.tags_changed = true;
        break;
      }
    }
  }
  if (relations_changed) {
    if (auto s = replace_relation_value_rows(conn, object_id, relations.rows(), &caused); !s)
      return fail(s.error());
    // Relations count as values in the outcome; there is no flag of their own.
    outcome.values_changed = true;
  }
  if (outcome.tags_changed) {
    const std::vector<std::string> tag_ids(tags.begin(), tags.end());
    if (auto s = replace_object_tags(conn, object_id, tag_ids, &caused); !s) return fail(s.error());
  }
  // Rows, not flags: a setter that found nothing to change journals nothing.
  auto count = count_caused_events(conn, object_id, event_id);
  if (!count) return fail(count.error());
  if (*count == 0) return fail(nothing_to_restore());
  return outcome;
}

Result<std::vector<EventRestorationPlan>> history_list_restorable_events(db::Connection& conn,
                                                                         std::string_view object_id) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  // Must come before the context is loaded, since loading one for a missing object is an error and
  // not an empty list.
  if (!*type || **type == kWhiteboardTypeId) return std::vector<EventRestorationPlan>{};
  auto context = history_load_restoration_context(conn, object_id);
  if (!context) return fail(context.error());
  std::vector<EventRestorationPlan> out;
  // One context serves all the lines, so its index and cached lookups are built once.
  for (std::size_t i = 0; i < context->events.size(); ++i) {
    auto plan = history_plan_restoration(conn, *context, i);
    if (!plan) return fail(plan.error());
    if (plan->kind != RestorationPlan::Kind::Changes) continue;
    // Taken before the changes are moved into the result below; afterwards there would be nothing
    // left to hash.
    std::string fingerprint = state_fingerprint(plan->changes);
    out.push_back({.event_id = context->events[i].id,
                   .changes = std::move(plan->changes),
                   .needs_confirmation = plan->needs_confirmation,
                   .fingerprint = std::move(fingerprint)});
  }
  return out;
}

Result<RestorationOutcome> history_restore_event(db::Connection& conn, std::string_view object_id,
                                                 std::string_view event_id,
                                                 const std::optional<std::string>& fingerprint,
                                                 const ChangeStamp& stamp) {
  if (auto s = ensure_history_consultable(object_model_lookup(conn), object_id); !s) return fail(s.error());
  // Opened before the context is read, so the plan and its writes rest on the same state. Each
  // return before the commit leaves the scope uncommitted.
  auto scope = begin_restoration_scope(conn);
  if (!scope) return fail(scope.error());
  auto context = history_load_restoration_context(conn, object_id);
  if (!context) return fail(context.error());
  const auto& events = context->events;
  auto line =
      std::find_if(events.begin(), events.end(), [&](const ObjectEvent& e) { return e.id == event_id; });
  if (line == events.end()) return fail(CoreError::rule(std::string(restoration_sentence::kLineGone)));
  // The planner takes the position in the journal, not the id.
  auto plan = history_plan_restoration(conn, *context, static_cast<std::size_t>(line - events.begin()));
  if (!plan) return fail(plan.error());
  if (plan->kind == RestorationPlan::Kind::NothingToRestore) return fail(nothing_to_restore());
  if (plan->kind == RestorationPlan::Kind::Refused)
    return fail(history_restoration_refusal_message(plan->reason));
  // The plan was just made again, so this compares what the user was shown with what would happen
  // now.
  if (auto s = history_check_fingerprint(fingerprint, plan->changes); !s) return fail(s.error());
  // Restoring a line that is itself a restoration is recorded as undoing it, with a scope of its
  // own kind.
  const RestorationScope restored = line->event_kind == event_kind::kRestoration
                                        ? RestorationScope::restoration(std::string(event_id))
                                        : RestorationScope::event(std::string(event_id));
  auto outcome = history_apply_restoration(conn, *context, restored, plan->target, stamp);
  if (!outcome) return fail(outcome.error());
  if (auto s = scope->commit(); !s) return fail(s.error());
  return outcome;
}

}  // namespace ombrel
