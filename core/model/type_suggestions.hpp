// Type suggestions: groups of plain pages that carry the same local property
// names (at least two names shared by at least three pages), proposed as a
// new Type or as an existing user Type that already covers most of the names.
// Adopting one moves the pages to the Type and their local values onto its
// definitions. A dismissal hides a suggestion while its objects stay the same.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

struct TypeSuggestion {
  std::string signature{};  // the names joined by U+0001
  std::vector<std::string> common_property_names{};
  std::vector<std::string> object_ids{};
  std::optional<std::string> suggested_existing_type_id{};
  friend bool operator==(const TypeSuggestion&, const TypeSuggestion&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TypeSuggestion>) {
  using json::field;
  using R = TypeSuggestion;
  return json::record("TypeSuggestion",
                      field("signature", &R::signature),
                      field("common_property_names", &R::common_property_names),
                      field("object_ids", &R::object_ids),
                      field("suggested_existing_type_id", &R::suggested_existing_type_id));
}
// clang-format on

// The settings key of a dismissal, before the suggestion's signature: a
// copy's own, kept on the user's copy alone.
inline constexpr std::string_view kDismissedSuggestionPrefix = "type_suggestion_dismissed:";

Result<std::vector<TypeSuggestion>> suggest_types_from_local_properties(db::Connection& conn);
Status dismiss_type_suggestion_key(db::Connection& conn, std::string_view signature,
                                   std::vector<std::string> object_ids);
Result<ObjectType> adopt_type_suggestion(db::Connection& conn, const std::vector<std::string>& object_ids,
                                         const std::vector<std::string>& property_names,
                                         const std::optional<std::string>& existing_type_id,
                                         const std::optional<std::string>& new_type_name, const ChangeStamp* stamp);

}  // namespace ombrel
