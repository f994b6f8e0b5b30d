/*
 * Runs one UPDATE by id and reduces its row count to a yes or no.
 */
#include "core/content/version_snapshots.hpp"

#include "core/db/rows.hpp"

namespace ombrel {

Result<bool> versions_set_snapshot_bytes(db::Connection& conn, std::string_view version_id, ContentUpdate bytes) {
  auto changed =
      db::execute(conn, "UPDATE versions SET snapshot_bytes = ?1 WHERE id = ?2", {db::nonnull_blob(bytes), version_id});
  if (!changed) return fail(changed.error());
  // SQLite counts matched rows, so rewriting identical bytes still gives true; an unknown id gives
  // false, not an error.
  return *changed > 0;
}

}  // namespace ombrel
