// The records of the guest's content cache: the kind of a cache target and
// one row of the target list.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/enumeration.hpp"

namespace ombrel {

// The kind of a content-cache target: a single value, written "object".
enum class ContentTargetKind { Object };
constexpr auto describe(std::type_identity<ContentTargetKind>) {
  return json::enumeration<ContentTargetKind>("ContentTargetKind", {{"object", ContentTargetKind::Object}});
}
std::string_view content_target_kind_name(ContentTargetKind kind);

// One row of a guest's content-cache target list.
struct ContentTarget {
  std::string id;
  std::optional<std::int64_t> updated_at;
  std::optional<std::int64_t> synced_at;
  std::optional<std::int64_t> remote_stamp;
  bool dirty = false;
  friend bool operator==(const ContentTarget&, const ContentTarget&) = default;
};

}  // namespace ombrel
