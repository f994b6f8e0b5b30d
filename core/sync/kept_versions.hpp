// A guest's copy of the named versions its user made on the server, and of
// the versions its user deleted there. A version lives on the server alone:
// a server put back to a file from before one no longer holds it, and no
// pull tells a copy so. Each new run of the server (a put-back starts one)
// makes them owed: the copy's next round makes those the server no longer
// lists again under their ids, as the server stored them, and sends the
// deletions again, which the server keeps whether it held the version or
// not (so that a version sent again afterwards stays deleted).
//
// What stays: every version this copy made, until this copy deletes it or
// the server refuses it for good (deleted, its target gone); they are its
// user's own work, named by hand, and each is one content. A deletion
// stays as its id alone, and so does a version the server made whose
// reading back failed, until a round reads it back whole.
//
// Thread safety: on the caller's connection, which its owner serializes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/replies.hpp"

namespace ombrel {

// The version as the server stored it, once it acknowledged its making;
// no longer unread.
Status keep_version(db::Connection& conn, const Version& version);
// The server made the version, but reading it back failed: read back by a
// later round, kept then.
Status note_unread_version(db::Connection& conn, std::string_view version_id);
// This copy's user deleted the version on the server.
Status note_version_deleted(db::Connection& conn, std::string_view version_id);
// The server started again: every kept version and deletion is owed until
// the server is seen holding it. In the caller's transaction.
Status owe_kept_versions(db::Connection& conn);

struct OwedVersion {
  std::string id;
  std::string target_id;
  friend bool operator==(const OwedVersion&, const OwedVersion&) = default;
};
// By target, then by time: the ids alone, each content being read as it
// goes (`kept_version`), never all at once.
Result<std::vector<OwedVersion>> owed_versions(db::Connection& conn);
Result<std::optional<Version>> kept_version(db::Connection& conn, std::string_view version_id);
Result<std::vector<std::string>> owed_version_deletions(db::Connection& conn);
Result<std::vector<std::string>> unread_versions(db::Connection& conn);
// The server holds the version (or made it again): kept, no longer owed.
Status settle_kept_version(db::Connection& conn, std::string_view version_id);
// The server will never hold it again (deleted there, its target gone):
// forgotten.
Status forget_kept_version(db::Connection& conn, std::string_view version_id);
// The server took the deletion again.
Status settle_version_deletion(db::Connection& conn, std::string_view version_id);
// The version to read back can never be kept (the server no longer holds
// it, or it is too large to be sent again).
Status forget_unread_version(db::Connection& conn, std::string_view version_id);

}  // namespace ombrel
