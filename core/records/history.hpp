// The records of a workspace's history kept beside the change log: a
// version's metadata and the server's thinning instructions.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// One thinning instruction of the server.
struct HistoryThinning {
  std::int64_t id = 0;
  std::int64_t day = 0;
  std::vector<std::string> object_ids;
  friend bool operator==(const HistoryThinning&, const HistoryThinning&) = default;
};

}  // namespace ombrel
