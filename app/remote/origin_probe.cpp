#include "app/remote/origin_probe.hpp"

namespace ombrel::app::remote {

namespace {

std::expected<std::uint16_t, std::string> status_of(const HttpClient& client, std::string_view base_url,
                                                    const std::string* origin) {
  HttpRequest request;
  // A workspace's path, which every router in front of the nodes passes on
  // (the README's answers 404 itself for "/"); no workspace bears this id,
  // so no token is refused and counted.
  request.url = std::string(base_url) + "/workspace/origin-probe/snapshot";
  if (origin) request.header("Origin", *origin);
  auto outcome = client.send(std::move(request));
  if (!outcome) return std::unexpected("serveur injoignable : " + outcome.error().text);
  return outcome->status;
}

}  // namespace

std::expected<bool, std::string> server_refuses_origin(const HttpClient& client, std::string_view base_url,
                                                       std::string_view origin) {
  const std::string given(origin);
  auto with = status_of(client, base_url, &given);
  if (!with) return std::unexpected(std::move(with.error()));
  if (*with != 403) return false;
  auto without = status_of(client, base_url, nullptr);
  if (!without) return std::unexpected(std::move(without.error()));
  return *without != 403;
}

}  // namespace ombrel::app::remote
