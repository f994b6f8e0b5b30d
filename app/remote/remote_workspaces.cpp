/*
 * Sends the requests that create or join a workspace and turns each reply into a result or a
 * French text for the user. A start form builds the route and request, then gives the reply to its
 * classifier inside the callback; the waiting form wraps the start form in wait_here. The
 * classifiers first separate replies that leave the outcome unknown, then servers not reached, and
 * only then judge the status. That order matters because a request that may have taken effect must
 * not be told as a plain failure.
 */
#include "app/remote/remote_workspaces.hpp"

#include <memory>

#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/routes.hpp"
#include "core/records/replies.hpp"

namespace ombrel::app::remote {

std::string websocket_form_of_address(std::string_view address) {
  if (address.starts_with("http://")) return "ws://" + std::string(address.substr(7));
  if (address.starts_with("https://")) return "wss://" + std::string(address.substr(8));
  if (address.starts_with("ws://") || address.starts_with("wss://")) return std::string(address);
  return "ws://" + std::string(address);
}

namespace {

// An unknown outcome is returned as a value, not an error, so the caller can tell "perhaps made"
// from "refused".
std::expected<CreationAnswer, std::string> classify_create_reply(const HttpOutcome& outcome, bool sent_before) {
  if (auto unknown = unknown_outcome_text(outcome)) return CreationAnswer{std::move(unknown)};
  if (auto away = unreached_server_text(outcome)) return std::unexpected(std::move(*away));
  const auto status = outcome->status;
  if (status >= 200 && status <= 299) return CreationAnswer{};
  // The id was drawn for this creation alone: the workspace its first try made.
  if (status == 409 && sent_before) return CreationAnswer{};
  if (status == 403)
    return std::unexpected(
        std::string("Création refusée : secret du serveur invalide, ou création désactivée sur ce serveur."));
  // Reached only on a first try, where the existing workspace cannot come from this creation; a
  // repeat's 409 has already returned as success.
  if (status == 409) return std::unexpected(std::string("Un workspace avec cet identifiant existe déjà sur le serveur."));
  return std::unexpected(server_refusal_text(*outcome, "Création refusée par le serveur : "));
}

std::expected<std::string, std::string> read_join_reply(HttpOutcome& outcome) {
  // A host from before the join route answers 405 from its router, without the header.
  const bool older_host = outcome && outcome->status == 405;
  // Comes before the status switch so that a router's 504, after which the invitation may be
  // spent, is not told as a refusal.
  if (auto unknown = unknown_outcome_text(outcome)) return std::unexpected(std::move(*unknown));
  // A 405 without the server's header would otherwise end here as an unreachable server; the flag
  // lets it through to its own text in the switch.
  if (auto away = unreached_server_text(outcome); away && !older_host) return std::unexpected(std::move(*away));
  // Only 200 goes on to the body. Another success status such as 201 falls to the default and is
  // told as an unexpected answer.
  switch (outcome->status) {
    case 200:
      break;
    case 403:
      return std::unexpected(std::string("Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien."));
    case 404:
      return std::unexpected(std::string("Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être hébergé ailleurs ou momentanément absent. Réessaie plus tard, ou demande à son hôte."));
    case 405:
      return std::unexpected(
          std::string("L'hôte utilise une version plus ancienne de Ombrel : il doit la mettre à jour."));
    case 426:
      return std::unexpected(std::string(
          "Ce workspace demande une version plus récente de Ombrel. Mets Ombrel à jour, puis rouvre le lien."));
    case 429:
      return std::unexpected(std::string("Trop de tentatives refusées. Réessaie dans une minute."));
    default:
      return std::unexpected(server_refusal_text(*outcome, "Le serveur a refusé l'invitation : "));
  }
  // Moves the body out of the outcome, so nothing may read it from there afterwards.
  auto text = std::move(*outcome).text();
  if (!text) return std::unexpected(text.error());
  auto reply = json::from_text<JoinResponse>(*text);
  if (!reply) return std::unexpected(std::string(kUndecodableBody));
  return std::move(reply->token);
}

}  // namespace

// Works on bytes, so a non-ASCII letter matches none of the ranges and is refused. Hyphens are
// counted but their positions are not checked.
bool is_joinable_workspace_id(std::string_view id) {
  if (id.size() != 36) return false;
  int hyphens = 0;
  for (unsigned char c : id) {
    if (c == '-')
      ++hyphens;
    else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
      return false;
  }
  return hyphens == 4;
}

void start_create_request(const HttpClient& client, std::string_view server_url, std::string_view workspace_id,
                          std::string_view secret, const CreateWorkspaceRequest& body, const Resume& resume,
                          Later<CreationAnswer> done, bool sent_before) {
  // The stored websocket address is brought back to its HTTP form before the route is added.
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"create"});
  // Nothing is sent for an unusable id; `done` gets the error at once, on the calling thread.
  if (!url) return done(std::unexpected(url.error()));
  HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.header(std::string(kCreateSecretHeader), std::string(secret));
  request.json(request_body_text(body));
  // The server may have made the workspace even when a try fails, so repeating is left to the
  // caller, who then passes `sent_before`.
  request.sent_once = true;
  client.start(std::move(request), resume,
               [done = std::move(done), sent_before](HttpOutcome& reply) {
                 done(classify_create_reply(reply, sent_before));
               });
}

std::expected<CreationAnswer, std::string> send_create_request(const HttpClient& client, std::string_view server_url,
                                                               std::string_view workspace_id, std::string_view secret,
                                                               const CreateWorkspaceRequest& body,
                                                               bool sent_before) {
  // The lambda captures by reference, which relies on the arguments outliving the wait; they do,
  // as this call returns only after it.
  return wait_here<CreationAnswer>([&](const Resume& resume, Later<CreationAnswer> done) {
    start_create_request(client, server_url, workspace_id, secret, body, resume, std::move(done), sent_before);
  });
}

void start_join_request(const HttpClient& client, std::string_view server_url, std::string_view workspace_id,
                        const JoinRequest& body, const Resume& resume, Later<std::string> done) {
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"join"});
  if (!url) return done(std::unexpected(url.error()));
  HttpRequest request;
  request.method = "POST";
  request.url = *url;
  // Tells the server this client's protocol level; a 426 reply is reported as a workspace that
  // needs a newer client.
  request.query_pair("pv", std::to_string(kClientProtocolLevel));
  request.json(request_body_text(body));
  request.sent_once = true;  // a one-use invitation is spent by the first
  client.start(std::move(request), resume,
               [done = std::move(done)](HttpOutcome& reply) { done(read_join_reply(reply)); });
}

std::expected<std::string, std::string> send_join_request(const HttpClient& client, std::string_view server_url,
                                                          std::string_view workspace_id, const JoinRequest& body) {
  // Shares the start form's request and reply handling, so both forms give the same token or text.
  return wait_here<std::string>([&](const Resume& resume, Later<std::string> done) {
    start_join_request(client, server_url, workspace_id, body, resume, std::move(done));
  });
}

}  // namespace ombrel::app::remote
