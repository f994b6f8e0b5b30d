// The invitation and access requests of a workspace server: one request
// pattern for the six of them (address, client, bearer and `uid`, body,
// classified reply, decoded record), and the local checks of a new
// invitation, which run before anything is looked up or sent.
//
// The texts of the refusals come from `access_status_error`; a reply that
// is not the record expected reads as "error decoding response body".
//
// Each request has a start form, which hands the reply to `resume` and
// then to `done` (no thread waits on the server), and a waiting form.
//
// Thread safety: the start forms may be called from any thread; the
// waiting forms wait for their one reply on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/http_client.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "core/records/access.hpp"
#include "core/records/replies.hpp"
#include "core/sync/requests.hpp"

namespace ombrel::app::remote {

inline constexpr std::string_view kMaxUsesTooLow = "Le nombre d'usages doit être d'au moins 1.";

// Who calls and where: the workspace's server, the local profile's id sent
// as `uid`, and the local secret for a server without a token.
struct AccessCaller {
  WorkspaceServer server;
  std::string profile_id;
  std::string local_secret;
  HttpLimits limits = HttpLimits::total_only(kRequestTimeLimit);
};

// The role exactly "admin", "editor" or "viewer", then `max_uses` at least 1
// when given.
std::expected<void, std::string> check_invitation_request(const InvitationCreateRequest& request);

std::expected<InvitationCreated, std::string> send_create_invitation(const AccessCaller& caller,
                                                                     std::string_view workspace_id,
                                                                     const InvitationCreateRequest& request);
std::expected<std::vector<Invitation>, std::string> send_list_invitations(const AccessCaller& caller,
                                                                          std::string_view workspace_id);
std::expected<void, std::string> send_revoke_invitation(const AccessCaller& caller, std::string_view workspace_id,
                                                        std::string_view invitation_id);

std::expected<std::vector<AccessGrant>, std::string> send_list_accesses(const AccessCaller& caller,
                                                                        std::string_view workspace_id);
std::expected<void, std::string> send_revoke_access(const AccessCaller& caller, std::string_view workspace_id,
                                                    std::string_view access_id);
// The role travels as given; the server judges it.
std::expected<void, std::string> send_set_access_role(const AccessCaller& caller, std::string_view workspace_id,
                                                      std::string_view access_id, std::string_view role);

// The start forms of the requests above.
void start_create_invitation(const AccessCaller& caller, std::string_view workspace_id,
                             const InvitationCreateRequest& request, const Resume& resume,
                             Later<InvitationCreated> done);
void start_list_invitations(const AccessCaller& caller, std::string_view workspace_id, const Resume& resume,
                            Later<std::vector<Invitation>> done);
void start_revoke_invitation(const AccessCaller& caller, std::string_view workspace_id,
                             std::string_view invitation_id, const Resume& resume, Later<void> done);
void start_list_accesses(const AccessCaller& caller, std::string_view workspace_id, const Resume& resume,
                         Later<std::vector<AccessGrant>> done);
void start_revoke_access(const AccessCaller& caller, std::string_view workspace_id, std::string_view access_id,
                         const Resume& resume, Later<void> done);
void start_set_access_role(const AccessCaller& caller, std::string_view workspace_id, std::string_view access_id,
                           std::string_view role, const Resume& resume, Later<void> done);

}  // namespace ombrel::app::remote
