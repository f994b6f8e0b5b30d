#include "app/remote/asset_fetch.hpp"

#include "app/remote/requests.hpp"
#include "app/remote/routes.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

HttpLimits asset_fetch_limits() {
  HttpLimits limits;
  limits.connect = std::chrono::seconds(15);
  limits.inactivity = std::chrono::seconds(30);
  limits.body_limit = kAssetReplyLimit;
  return limits;
}

HttpLimits trash_fetch_limits() {
  HttpLimits limits = HttpLimits::total_only(std::chrono::seconds(15));
  limits.body_limit = kJsonReplyLimit;
  return limits;
}

std::string fetched_asset_type(const HttpReply& reply) {
  auto value = reply.header("content-type");
  if (!value) return std::string(kUntypedAsset);
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return std::string(kUntypedAsset);
  }
  return std::string(*value);
}

std::expected<std::optional<FetchedAsset>, std::string> fetch_asset_bytes(std::string_view server_url,
                                                                          const std::optional<std::string>& auth_token,
                                                                          std::string_view workspace_id,
                                                                          std::string_view asset_id,
                                                                          const HttpLimits& limits) {
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"asset", asset_id});
  if (!url) return std::optional<FetchedAsset>();
  auto client = HttpClient::build(limits);
  if (!client) return std::unexpected(std::move(client.error()));
  HttpRequest request;
  request.url = std::move(*url);
  auto outcome = client->send(with_bearer_token(std::move(request), auth_token));
  if (!outcome || outcome->status < 200 || outcome->status > 299 || outcome->body_failure)
    return std::optional<FetchedAsset>();
  FetchedAsset asset{fetched_asset_type(*outcome), std::move(outcome->body)};
  return std::optional<FetchedAsset>(std::move(asset));
}

std::expected<TrashEntry, std::string> fetch_host_trash_entry(std::string_view server_url,
                                                              const std::optional<std::string>& auth_token,
                                                              std::string_view workspace_id,
                                                              std::string_view trash_id, const HttpLimits& limits) {
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"trash", trash_id});
  if (!url) return std::unexpected(std::string(kHostTrashMissing));
  auto client = HttpClient::build(limits);
  if (!client) return std::unexpected(std::move(client.error()));
  HttpRequest request;
  request.url = std::move(*url);
  auto outcome = client->send(with_bearer_token(std::move(request), auth_token));
  if (!outcome) return std::unexpected(std::move(outcome.error().text));
  if (outcome->status == 404) return std::unexpected(std::string(kHostTrashMissing));
  if (outcome->status < 200 || outcome->status > 299)
    return std::unexpected("l'hôte a répondu HTTP " + status_line(outcome->status));
  auto text = std::move(*outcome).text();
  if (!text) return std::unexpected(std::move(text.error()));
  auto entry = json::from_text<TrashEntry>(*text);
  if (!entry) return std::unexpected(std::string(kUndecodableBody));
  return std::move(*entry);
}

}  // namespace ombrel::app::remote
