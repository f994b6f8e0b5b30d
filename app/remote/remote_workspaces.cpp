#include "app/remote/remote_workspaces.hpp"

#include "app/remote/requests.hpp"
#include "app/remote/routes.hpp"

namespace ombrel::app::remote {

std::string websocket_form_of_address(std::string_view address) {
  if (address.starts_with("http://")) return "ws://" + std::string(address.substr(7));
  if (address.starts_with("https://")) return "wss://" + std::string(address.substr(8));
  if (address.starts_with("ws://") || address.starts_with("wss://")) return std::string(address);
  return "ws://" + std::string(address);
}

std::expected<void, std::string> send_create_request(const HttpClient& client, std::string_view server_url,
                                                     std::string_view workspace_id, std::string_view secret,
                                                     const CreateWorkspaceBody& body) {
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"create"});
  if (!url) return std::unexpected(url.error());
  HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.header(std::string(kCreateSecretHeader), std::string(secret));
  request.json(json::to_text(body));
  auto outcome = client.send(std::move(request));
  if (!outcome) return std::unexpected("Serveur injoignable : " + outcome.error().text);
  const auto status = outcome->status;
  if (status >= 200 && status <= 299) return {};
  if (status == 403)
    return std::unexpected(
        std::string("Création refusée : secret du serveur invalide, ou création désactivée sur ce serveur."));
  if (status == 409) return std::unexpected(std::string("Un workspace avec cet identifiant existe déjà sur le serveur."));
  return std::unexpected("Création refusée par le serveur : HTTP " + std::to_string(status));
}

}  // namespace ombrel::app::remote
