// The step of workspace version 54: the shared tokens of `workspace_tokens`
// (kept in clear by the older access model) become the personal-token model.
// The oldest token labelled "Owner — …" becomes the owner's access token,
// stored only as its digest; without such a label the digests of every
// former token wait in `pending_owner_claims` for the owner to claim one.
// `workspace_tokens` is dropped.
//
// Thread safety: runs inside the version's transaction, on its caller's
// connection.
#pragma once

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Status migrate_legacy_tokens(db::Connection& conn);

}  // namespace ombrel
