#include "app/remote/version_requests.hpp"

#include <initializer_list>
#include <optional>

#include "app/remote/routes.hpp"
#include "core/sync/requests.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

namespace {

constexpr std::string_view kUnreachable = "serveur de versions injoignable : ";
constexpr std::string_view kUnreadable = "réponse illisible : ";

struct VersionRoute {
  std::string_view segment;  // "versions" (by target) or "version" (by id)
  std::string_view id;
  std::string method;
  std::string_view label;
};

std::expected<HttpReply, std::string> version_call(const VersionCaller& caller, std::string_view workspace_id,
                                                   const VersionRoute& route,
                                                   std::optional<std::string> profile_id = std::nullopt,
                                                   std::optional<std::string> json_body = std::nullopt) {
  auto url = workspace_route(caller.server.base_url, workspace_id, {route.segment, route.id});
  if (!url) return std::unexpected(std::string(kUnreachable) + url.error());
  auto client = HttpClient::build(caller.limits);
  if (!client) return std::unexpected(std::move(client.error()));
  HttpRequest request;
  request.method = route.method;
  request.url = std::move(*url);
  request.header("Authorization",
                 "Bearer " + (caller.server.token ? *caller.server.token : caller.local_secret));
  if (profile_id) request.query_pair("uid", std::move(*profile_id));
  if (json_body) request.json(std::move(*json_body));
  auto outcome = client->send(std::move(request));
  if (!outcome) return std::unexpected(std::string(kUnreachable) + outcome.error().text);
  if (auto refused = version_http_error_message(outcome->status, route.label))
    return std::unexpected(std::move(*refused));
  return std::move(*outcome);
}

std::expected<std::string, std::string> body_text(HttpReply&& reply) {
  auto text = std::move(reply).text();
  if (!text) return std::unexpected(std::string(kUnreadable) + text.error());
  return std::move(*text);
}

template <class T>
std::expected<T, std::string> decoded(HttpReply&& reply) {
  auto text = body_text(std::move(reply));
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = json::from_text<T>(*text);
  if (!value) return std::unexpected(std::string(kUnreadable) + std::string(kUndecodableBody));
  return std::move(*value);
}

}  // namespace

std::expected<VersionMeta, std::string> send_create_version(const VersionCaller& caller,
                                                            std::string_view workspace_id,
                                                            std::string_view target_id, std::string_view label,
                                                            std::string_view kind, std::string_view profile_id) {
  const CreateVersionRequest body{std::string(kind), std::string(label), std::string(profile_id)};
  auto reply = version_call(caller, workspace_id, {"versions", target_id, "POST", kVersionCreateLabel},
                            std::string(profile_id), request_body_text(body));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return decoded<VersionMeta>(std::move(*reply));
}

std::expected<std::vector<VersionMeta>, std::string> send_list_versions(const VersionCaller& caller,
                                                                        std::string_view workspace_id,
                                                                        std::string_view target_id) {
  auto reply = version_call(caller, workspace_id, {"versions", target_id, "GET", kVersionListLabel});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return decoded<std::vector<VersionMeta>>(std::move(*reply));
}

std::expected<Version, std::string> send_get_version(const VersionCaller& caller, std::string_view workspace_id,
                                                     std::string_view version_id) {
  auto reply = version_call(caller, workspace_id, {"version", version_id, "GET", kVersionReadLabel});
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto text = body_text(std::move(*reply));
  if (!text) return std::unexpected(std::move(text.error()));
  auto version = read_version_reply(*text);
  if (!version) return std::unexpected(std::string(kUnreadable) + std::string(kUndecodableBody));
  return std::move(*version);
}

std::expected<void, std::string> send_delete_version(const VersionCaller& caller, std::string_view workspace_id,
                                                     std::string_view version_id) {
  auto reply = version_call(caller, workspace_id, {"version", version_id, "DELETE", kVersionDeleteLabel});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace ombrel::app::remote
