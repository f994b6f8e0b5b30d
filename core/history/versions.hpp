// Versions: saved copies of an object's content (one CRDT state), with its
// title, contributors and properties snapshot at that moment.
//
// Three kinds: "auto" (the server's periodic job, when the content differs
// from the latest version), "milestone" (named by a user, never pruned) and
// "restore" (stored like a milestone, pruned like an automatic one). Rows
// have no foreign key to their object, so they outlive a move to the trash;
// they go only through the deletions and the pruning below.
//
// No operation opens a transaction: each statement stands alone or joins the
// caller's (pruning runs inside the thinning's, target deletion inside the
// purge's). Listing and pruning never read the content blob.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/history.hpp"
#include "core/records/replies.hpp"
#include "json/record.hpp"

namespace ombrel {

// `Version` (a version with its content and properties snapshot) is the
// reply record of core/records/replies.hpp, shared with the client.

namespace version_sentence {
inline constexpr std::string_view kUnknownTarget = "cible non versionnable ou inconnue : ";
inline constexpr std::string_view kNoContent = "aucun contenu à versionner pour ";
}  // namespace version_sentence

Result<std::optional<Version>> versions_get(db::Connection& conn, std::string_view version_id);
// A version read from the columns id, target_id, version_kind, label,
// title, contributors, created_at, created_by, snapshot_bytes and
// properties_snapshot, in that order.
Result<Version> version_of_row(const db::Row& row);
// Newest first, ties by the greater id.
Result<std::vector<VersionMeta>> versions_list_for_target(db::Connection& conn, std::string_view target_id);
// A milestone or restore version; refuses an unknown target and a target
// without content.
Result<VersionMeta> versions_create_named(db::Connection& conn, std::string_view target_id, std::string_view kind,
                                          const std::optional<std::string>& label,
                                          const std::optional<std::string>& author,
                                          std::span<const std::string> contributors);
// An automatic version when the content's bytes differ from the latest
// version of any kind; nothing for an unknown target or one without content.
Result<std::optional<VersionMeta>> versions_create_auto_if_changed(db::Connection& conn, std::string_view target_id,
                                                                   std::span<const std::string> contributors);
// Writes one row with the target's present properties snapshot.
Status versions_insert(db::Connection& conn, const VersionMeta& meta, std::span<const std::uint8_t> state);
// A named version its maker's copy sends again after a put-back, written
// as it was stored (`version`'s target, kind, label, author, time, content
// and properties snapshot): nothing new when the id is held (the version held under it comes
// back) or was deleted (none comes back); refuses an unknown target.
Result<std::optional<VersionMeta>> versions_create_again(db::Connection& conn, const Version& version);
Result<bool> versions_delete(db::Connection& conn, std::string_view version_id);
// The deletion of a version by its id, whether this database held it or
// not, kept so that the version sent again after a put-back does not come
// back; in one transaction with the row's deletion. Whether a row went.
Result<bool> versions_delete_for_good(db::Connection& conn, std::string_view version_id);
// Rows deleted, summed over the targets.
Result<std::int64_t> versions_delete_for_target(db::Connection& conn, std::span<const std::string> target_ids);
// The same without the count, as a deletion for good takes it
// (`DeleteVersionsOf`, core/model/objects.hpp).
Status versions_delete_of(db::Connection& conn, std::span<const std::string> target_ids);
// Prunes the versions of days up to `last_day` (UTC days since the epoch),
// keeping each target's oldest of them, every milestone and the latest of
// each day; the number deleted. A restore version pruned is kept deleted
// (see versions_delete_for_good): its maker's copy keeps it.
Result<std::int64_t> versions_prune_older_than(db::Connection& conn, std::int64_t last_day);
Result<std::optional<std::string>> versions_target_name(db::Connection& conn, std::string_view object_id);
// The database clock in whole seconds.
Result<std::int64_t> versions_now_secs(db::Connection& conn);

}  // namespace ombrel
