// The gate of the access-management routes (accesses, invitations): the
// token admission every authenticated route runs, then the owner, an admin
// or the host's own token only. An editor or a viewer is answered 403 (not
// counted as a refused attempt); no reply of the gate has a body.
//
// Thread safety: any task; no lock is held when it returns.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/error.hpp"
#include "core/records/access.hpp"
#include "server/revocations.hpp"
#include "server/server.hpp"

namespace ombrel::server {

using Admitted = std::pair<SharedConnection, ResolvedAccess>;

boost::asio::awaitable<std::variant<Admitted, Response>> authorize_access_management(
    const ServerState& state, const std::string& workspace_id, const RouteInputs& in);

// A refused business rule: 400 with its sentence. Anything else: the line
// "{label} sur {workspace_id} échouée : {error}" and 500.
Response core_error_response(std::string_view label, std::string_view workspace_id, const CoreError& error);

// "rôle invalide : " and the text as sent.
Response invalid_role_response(std::string_view text);

// A revocation just made, kept beside the workspace's database (see
// server/revocations.hpp). A failure is logged and the revocation still
// answered: it holds, unless the file is put back from a backup made before it.
void keep_revocation(const ServerState& state, std::string_view workspace_id, Revoked kind, std::string_view id);

// A role just changed, kept the same way, so that a backup put back made
// before it does not give the member his earlier role again.
void keep_role_change(const ServerState& state, std::string_view workspace_id, std::string_view access_id,
                      MemberRole role);

}  // namespace ombrel::server
