#include "core/content/version_snapshots.hpp"

#include "core/db/rows.hpp"

namespace ombrel {

Result<bool> versions_set_snapshot_bytes(db::Connection& conn, std::string_view version_id, ContentUpdate bytes) {
  static const std::uint8_t kNoByte = 0;
  const std::span<const std::uint8_t> blob = bytes.data() ? bytes : std::span<const std::uint8_t>(&kNoByte, 0);
  auto changed = db::execute(conn, "UPDATE versions SET snapshot_bytes = ?1 WHERE id = ?2", {blob, version_id});
  if (!changed) return fail(changed.error());
  return *changed > 0;
}

}  // namespace ombrel
