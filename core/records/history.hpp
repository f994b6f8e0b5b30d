// The records of a workspace's history kept beside the change log: a
// version's metadata and the server's thinning instructions.
//
// Each record is followed by its field table, the key order of its reply.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace ombrel {

// A version's metadata, without its content or properties snapshot.
struct VersionMeta {
  std::string id;
  std::string target_id;
  std::string kind;
  std::optional<std::string> label;
  std::string title;
  std::vector<std::string> contributors;
  std::int64_t created_at = 0;
  std::optional<std::string> created_by;
  friend bool operator==(const VersionMeta&, const VersionMeta&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<VersionMeta>) {
  using json::field;
  return json::record("VersionMeta",
                      field("id", &VersionMeta::id),
                      field("target_id", &VersionMeta::target_id),
                      field("kind", &VersionMeta::kind),
                      field("label", &VersionMeta::label),
                      field("title", &VersionMeta::title),
                      field("contributors", &VersionMeta::contributors),
                      field("created_at", &VersionMeta::created_at),
                      field("created_by", &VersionMeta::created_by));
}
// clang-format on

// One thinning instruction of the server.
struct HistoryThinning {
  std::int64_t id = 0;
  std::int64_t day = 0;
  std::vector<std::string> object_ids;
  friend bool operator==(const HistoryThinning&, const HistoryThinning&) = default;
};
constexpr auto describe(std::type_identity<HistoryThinning>) {
  using json::field;
  return json::record("HistoryThinning", field("id", &HistoryThinning::id), field("day", &HistoryThinning::day),
                      field("object_ids", &HistoryThinning::object_ids));
}

}  // namespace ombrel
