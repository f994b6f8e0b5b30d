// The plan of a restoration: for one journal line (or a whole earlier
// restoration), what putting it back would write (`RestorationTarget`),
// the differences from the present that the page shows and the fingerprint
// hashes, whether the user must confirm, or why it cannot be restored (a
// reason code with its fixed sentence).
//
// Planning only reads: the restoration context in memory, and the lookups
// of definitions (through the context's cache), tags and target objects.
// Line i of a context is `context.events[i]`; callers pass valid indices.
//
// Thread safety: on the caller's thread, with the caller's context.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/history/restoration_context.hpp"
#include "core/history/restoration_records.hpp"

namespace ombrel {

namespace restoration_reason {
inline constexpr std::string_view kContext = "context";
inline constexpr std::string_view kTagDeleted = "tag_deleted";
inline constexpr std::string_view kTargetGone = "target_gone";
inline constexpr std::string_view kDefinitionDeleted = "definition_deleted";
inline constexpr std::string_view kReplaced = "replaced";
inline constexpr std::string_view kOtherType = "other_type";
inline constexpr std::string_view kKindChanged = "kind_changed";
}  // namespace restoration_reason

// What an entry of a target is about. Ordered by kind (name, properties,
// relations, tags), then by ids byte by byte.
struct RestorationTargetKey {
  enum class Kind { Name, Property, Relation, Tag };
  Kind kind = Kind::Name;
  std::string definition_id{};  // Property, Relation
  std::string element_id{};     // Relation: the target; Tag: the tag

  static RestorationTargetKey name() { return {Kind::Name, {}, {}}; }
  static RestorationTargetKey property(std::string definition_id) {
    return {Kind::Property, std::move(definition_id), {}};
  }
  static RestorationTargetKey relation(std::string definition_id, std::string target_id) {
    return {Kind::Relation, std::move(definition_id), std::move(target_id)};
  }
  static RestorationTargetKey tag(std::string tag_id) { return {Kind::Tag, {}, std::move(tag_id)}; }

  friend auto operator<=>(const RestorationTargetKey&, const RestorationTargetKey&) = default;
};

// What to put back: a name, a stored value (absent: remove it), or whether
// a relation target or tag must be there.
struct RestorationTargetValue {
  std::optional<std::string> text{};  // Name: always present
  bool present = false;               // Relation, Tag

  static RestorationTargetValue name(std::string name) { return {std::move(name), false}; }
  static RestorationTargetValue value(std::optional<std::string> text) { return {std::move(text), false}; }
  static RestorationTargetValue presence(bool present) { return {std::nullopt, present}; }

  friend bool operator==(const RestorationTargetValue&, const RestorationTargetValue&) = default;
};

using RestorationTarget = std::map<RestorationTargetKey, RestorationTargetValue>;

struct EventVerdict {
  enum class Kind { Restore, AlreadyThere, Refused };
  Kind kind = Kind::AlreadyThere;
  RestorationTarget target{};
  bool needs_confirmation = false;
  std::string reason{};  // Refused
};

struct RestorationPlan {
  enum class Kind { NothingToRestore, Refused, Changes };
  Kind kind = Kind::NothingToRestore;
  std::string reason{};  // Refused
  std::vector<RestorationChange> changes{};
  RestorationTarget target{};
  bool needs_confirmation = false;
};

Result<RestorationPlan> history_plan_restoration(db::Connection& conn, const RestorationContext& context,
                                                 std::size_t event_index);
// `alone` is false for a line restored as part of undoing a restoration:
// the other half of a swapped single relation is then not paired with it.
Result<EventVerdict> history_event_refusal_reason(db::Connection& conn, const RestorationContext& context,
                                                  std::size_t event_index, bool alone);
// At most one change per entry, in target order.
Result<std::vector<RestorationChange>> history_collect_differences(db::Connection& conn,
                                                                   const RestorationContext& context,
                                                                   const RestorationTarget& target);
// The `Rule` error of a reason code; an unknown code gets the "context" one.
CoreError history_restoration_refusal_message(std::string_view reason);

// The definition (which still belongs to the object and has the expected
// nature) or a reason code.
Result<std::variant<PropertyDefinition, std::string>> check_restorable_definition(
    db::Connection& conn, const RestorationContext& context, std::string_view definition_id,
    bool relation_expected);
// A past value (as a journal line holds it) as the definition takes it now:
// converted as a change of kind converts the stored values, none to empty
// it; the reason code "kind_changed" when it does not convert.
std::variant<std::optional<std::string>, std::string> restorable_value_text(const std::optional<std::string>& text,
                                                                            const PropertyDefinition& definition);
// Why a value that a later line ended cannot come back.
Result<std::string> vanished_value_reason(db::Connection& conn, const RestorationContext& context,
                                          std::string_view definition_id);
// The other half of a swap of a single relation's target, if any.
std::optional<std::size_t> paired_relation_event(const RestorationContext& context, std::size_t event_index);
bool relation_target_present(const RestorationContext& context, std::string_view definition_id,
                             std::string_view target_id);
// Through the context's lookups.
Result<bool> tag_exists(db::Connection& conn, const RestorationContext& context, std::string_view tag_id);
Result<bool> object_exists(db::Connection& conn, const RestorationContext& context,
                           std::string_view object_id);

}  // namespace ombrel
