#include "app/remote/access_requests.hpp"

#include <initializer_list>

#include "app/remote/routes.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

namespace {

std::expected<HttpReply, std::string> access_call(const AccessCaller& caller, std::string_view workspace_id,
                                                  std::initializer_list<std::string_view> tail, std::string method,
                                                  std::optional<std::string> json_body = std::nullopt) {
  auto url = workspace_route(caller.server.base_url, workspace_id, tail);
  if (!url) return std::unexpected(std::move(url.error()));
  auto client = HttpClient::build(caller.limits);
  if (!client) return std::unexpected(std::move(client.error()));
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(*url);
  request = authorized_request(caller.server, std::move(request), caller.profile_id, caller.local_secret);
  if (json_body) request.json(std::move(*json_body));
  return access_http_error_message(*client, std::move(request));
}

template <class T>
std::expected<T, std::string> decoded(HttpReply&& reply) {
  auto text = std::move(reply).text();
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = json::from_text<T>(*text);
  if (!value) return std::unexpected(std::string(kUndecodableBody));
  return std::move(*value);
}

}  // namespace

std::expected<void, std::string> check_invitation_request(const InvitationCreateRequest& request) {
  if (request.role != "admin" && request.role != "editor" && request.role != "viewer")
    return std::unexpected("rôle invalide : " + request.role);
  if (request.max_uses && *request.max_uses < 1) return std::unexpected(std::string(kMaxUsesTooLow));
  return {};
}

std::expected<InvitationCreated, std::string> send_create_invitation(const AccessCaller& caller,
                                                                     std::string_view workspace_id,
                                                                     const InvitationCreateRequest& request) {
  auto reply = access_call(caller, workspace_id, {"invitations"}, "POST", request_body_text(request));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return decoded<InvitationCreated>(std::move(*reply));
}

std::expected<std::vector<Invitation>, std::string> send_list_invitations(const AccessCaller& caller,
                                                                          std::string_view workspace_id) {
  auto reply = access_call(caller, workspace_id, {"invitations"}, "GET");
  if (!reply) return std::unexpected(std::move(reply.error()));
  return decoded<std::vector<Invitation>>(std::move(*reply));
}

std::expected<void, std::string> send_revoke_invitation(const AccessCaller& caller, std::string_view workspace_id,
                                                        std::string_view invitation_id) {
  auto reply = access_call(caller, workspace_id, {"invitations", invitation_id}, "DELETE");
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

std::expected<std::vector<AccessGrant>, std::string> send_list_accesses(const AccessCaller& caller,
                                                                        std::string_view workspace_id) {
  auto reply = access_call(caller, workspace_id, {"accesses"}, "GET");
  if (!reply) return std::unexpected(std::move(reply.error()));
  return decoded<std::vector<AccessGrant>>(std::move(*reply));
}

std::expected<void, std::string> send_revoke_access(const AccessCaller& caller, std::string_view workspace_id,
                                                    std::string_view access_id) {
  auto reply = access_call(caller, workspace_id, {"accesses", access_id}, "DELETE");
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

std::expected<void, std::string> send_set_access_role(const AccessCaller& caller, std::string_view workspace_id,
                                                      std::string_view access_id, std::string_view role) {
  auto reply = access_call(caller, workspace_id, {"accesses", access_id}, "PATCH",
                           request_body_text(AccessRoleRequest{std::string(role)}));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace ombrel::app::remote
