// The creations and joins a server accepted whose workspace file could not
// be written on this computer yet (app.db, never synchronized): the try
// again of the same request takes the workspace the server made, or the
// access it gave for an invitation it takes only once, even after the
// program was closed. Each row is found by a digest of what named its
// request; its token is kept protected by the secrets store, never in the
// clear, and the row goes once the workspace is listed.
//
// Thread safety: runs on the app.db connection under the caller's `AppDb`
// mutex; takes no lock of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/appdb/secret_store.hpp"
#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

struct AcceptedRemoteWorkspace {
  std::string workspace_id;
  std::string token;  // in the clear once read
};

Result<std::optional<AcceptedRemoteWorkspace>> read_accepted_remote_workspace(db::Connection& conn,
                                                                              const SecretStore& secrets,
                                                                              std::string_view request);
Status keep_accepted_remote_workspace(db::Connection& conn, const SecretStore& secrets, std::string_view request,
                                      const AcceptedRemoteWorkspace& accepted);
// Every row of the workspace, whatever request kept it.
Status forget_accepted_remote_workspace(db::Connection& conn, std::string_view workspace_id);

}  // namespace ombrel
