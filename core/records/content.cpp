/*
 * Takes a kind's name from its JSON codec, so both spellings agree.
 */
#include "core/records/content.hpp"

namespace ombrel {

std::string_view content_target_kind_name(ContentTargetKind kind) {
  return json::Codec<ContentTargetKind>::name_of(kind);
}

}  // namespace ombrel
