// Tags: workspace-wide coloured labels (`tags`) and the links between objects
// and tags (`object_tags`). Creating a tag reuses the one whose name matches
// ignoring ASCII case; attaching, detaching, replacing a tag set and deleting
// a tag record object events when given a stamp; renaming and recolouring
// record none. Names are stored trimmed of Unicode white space.
// The reads of tags and links live in core/query/tags.hpp (`find_tag_by_name`
// trims the name it is given).
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/query/tags.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// Default colours, taken in turn by the number of tags modulo 8.
inline constexpr std::array<std::string_view, 8> kTagPalette = {"#6bb5d7", "#7cc47f", "#e0a458", "#d97d7d",
                                                                "#a98bd4", "#5fb3a8", "#c9868b", "#8a9bb5"};

// The refusal of an empty name: subject, then "le nom ne peut pas être vide".
CoreError require_non_empty_name(std::string_view subject);

// The existing tag of that name, or a new one (the palette colour when none
// is given).
Result<Tag> insert_tag(db::Connection& conn, std::string_view name, const std::optional<std::string>& color);
Status rename_tag_row(db::Connection& conn, std::string_view tag_id, std::string_view name);
Status set_tag_color_row(db::Connection& conn, std::string_view tag_id, std::string_view color);
// A peer's tag, written as received (name trimmed, may be empty).
Status upsert_tag_row(db::Connection& conn, const Tag& tag);
Status delete_tag_row(db::Connection& conn, std::string_view tag_id, const ChangeStamp* stamp);

// Each tagged object's tag ids, by the tags' LOWER(name).
Result<std::map<std::string, std::vector<std::string>>> list_object_tag_pairs_by_name(db::Connection& conn);

Status attach_tag_to_object(db::Connection& conn, std::string_view object_id, std::string_view tag_id,
                            const ChangeStamp* stamp);
Status detach_tag_from_object(db::Connection& conn, std::string_view object_id, std::string_view tag_id,
                              const ChangeStamp* stamp);
// The object's whole tag set becomes the given ids that name a tag.
Status replace_object_tags(db::Connection& conn, std::string_view object_id,
                           std::span<const std::string> tag_ids, const ChangeStamp* stamp);

}  // namespace ombrel
