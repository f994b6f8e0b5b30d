/*
 * Turns a workspace's address and token into authorized requests, and turns what comes back into a
 * usable reply or a French sentence for the user. Going out, workspace_server_of picks the base
 * and the bearer, and authorized_request adds the bearer and the profile. Coming back, answerer_of
 * decides who replied, and classify_access_reply relies on that before it reads a status as the
 * server's own word. The one piece of shared state is the local port, fixed at its first use.
 */
#include "app/remote/requests.hpp"

#include <charconv>
#include <cstdlib>

#include "core/sync/push_batches.hpp"

namespace ombrel::app::remote {

namespace {

// An empty text counts as blank, since the loop finds nothing against it.
bool is_blank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
  return true;
}

}  // namespace

std::optional<std::uint16_t> parse_server_port(std::string_view text) {
  // Five characters at most keep the value under 100000, so the conversion cannot overflow; the
  // cap also turns away "003001", whose value alone would pass.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no sign, blank or prefix here and stops at the first non-digit: "30o1" gives
  // 30 with `end` on the "o", which the comparison with the text's end refuses.
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::uint16_t local_server_port() {
  // The initialiser of this static runs once, even when several threads call, so a change of the
  // variable after the first call has no effect.
  static const std::uint16_t port = [] {
    const char* set = std::getenv(kServerPortVariable);
    return set ? parse_server_port(set).value_or(kDefaultServerPort) : kDefaultServerPort;
  }();
  return port;
}

std::string loopback_base() { return "http://127.0.0.1:" + std::to_string(local_server_port()); }

std::string http_base_of_server_url(std::string_view server_url) {
  std::string base;
  if (server_url.starts_with("ws://"))
    base = "http://" + std::string(server_url.substr(5));
  else if (server_url.starts_with("wss://"))
    base = "https://" + std::string(server_url.substr(6));
  else
    base = std::string(server_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

WorkspaceServer workspace_server_of(const std::optional<std::string>& server_url,
                                    const std::optional<std::string>& auth_token) {
  // A remote row without a token gets "" rather than nullopt: nullopt would make
  // authorized_request send the local secret to a remote server.
  if (!server_url) return WorkspaceServer{loopback_base(), std::nullopt};
  return WorkspaceServer{http_base_of_server_url(*server_url), auth_token.value_or("")};
}

std::expected<HttpClient, std::string> build_http_client() {
  return HttpClient::build(HttpLimits::total_only(kRequestTimeLimit));
}

HttpRequest authorized_request(const WorkspaceServer& server, HttpRequest request, std::string_view profile_id,
                               std::string_view local_secret) {
  const std::string_view token = server.token ? std::string_view(*server.token) : local_secret;
  request.header("Authorization", "Bearer " + std::string(token));
  request.query_pair("uid", std::string(profile_id));
  return request;
}

HttpRequest with_bearer_token(HttpRequest request, const std::optional<std::string>& token) {
  if (token) request.header("Authorization", "Bearer " + *token);
  return request;
}

std::optional<std::string_view> server_protocol_header(const HttpReply& reply) {
  auto value = reply.header(kProtocolHeader);
  if (!value) return std::nullopt;
  // An empty value passes this loop and counts as a header that is present.
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  return value;
}

std::optional<std::string> server_run_header(const HttpReply& reply) {
  auto value = reply.header(kRunHeader);
  if (!value || value->empty() || value->size() > 64) return std::nullopt;
  for (unsigned char c : *value)
    if (c <= 0x20 || c > 0x7E) return std::nullopt;
  return std::string(*value);
}

std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

std::optional<PulledLineage> server_revision_named(const HttpReply& reply) {
  const auto named = reply.header(kServerRevisionHeader);
  return named ? parse_server_revision_header(trim_blanks(*named)) : std::nullopt;
}

namespace {

// The first character of a body that is not blank, if any.
std::optional<char> first_visible(std::string_view text) {
  // These four are JSON's own blanks; a form feed is visible here, though is_blank skips it.
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c;
  return std::nullopt;
}

}  // namespace

Answerer answerer_of(const HttpReply& reply) {
  // The header is asked first, so a 502 that the server stamped is its own answer, whatever the
  // body.
  if (server_protocol_header(reply)) return Answerer::Server;
  const auto status = reply.status;
  if (status == 401 || status == 426) return Answerer::OlderServer;
  if (status >= 200 && status <= 299 && !reply.body_failure) {
    const auto first = first_visible(reply.body);
    // An empty optional equals neither character, so a success without a visible body falls
    // through to Path.
    if (first == '{' || first == '[') return Answerer::OlderServer;
  }
  return Answerer::Path;
}

bool is_path_answer(const HttpReply& reply) { return answerer_of(reply) == Answerer::Path; }

std::optional<std::string> unreached_server_text(const HttpOutcome& outcome) {
  if (!outcome) return "Serveur injoignable : " + outcome.error().text;
  if (is_path_answer(*outcome)) return "Serveur injoignable : " + shown_status(outcome->status);
  return std::nullopt;
}

std::optional<std::string> unknown_outcome_text(const HttpOutcome& outcome) {
  constexpr std::string_view maybe = " : la demande lui est peut-être parvenue, et a peut-être été faite.";
  if (outcome && outcome->status == 504 && is_path_answer(*outcome))
    return "Pas de réponse du serveur à temps (le routeur a répondu " + shown_status(504) + ")" + std::string(maybe);
  // `outcome` is tested first because error() may be read only on a failure.
  if (outcome || !outcome.error().unanswered_after) return std::nullopt;
  // Rounds to the nearest second: 1499 ms gives 1999 / 1000 = 1, and 1500 ms gives 2.
  const auto seconds = (outcome.error().unanswered_after->count() + 500) / 1000;
  return "Pas de réponse du serveur en " + std::to_string(seconds) + " s" + std::string(maybe);
}

std::optional<std::string> access_status_error(const HttpReply& reply) {
  const auto status = reply.status;
  if (status >= 200 && status <= 299) return std::nullopt;
  switch (status) {
    case 400: {
      // A body that could not be read gets the same fixed sentence as a blank one.
      auto text = reply.text();
      if (text && !is_blank(*text)) return *text;
      return "Demande refusée par le serveur.";
    }
    case 401:
      return "401 : accès invalide ou révoqué";
    case 403:
      return std::string(kForAdminsText);
    case 404:
      return "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. Réessaie plus tard, ou demande à son hôte.";
    case 429:
      return "Trop de tentatives refusées. Réessaie dans une minute.";
    default:
      return server_refusal_text(reply, "Erreur du serveur : ");
  }
}

std::optional<std::string> server_reason(const HttpReply& reply) {
  if (reply.status < 400 || reply.status > 499 || reply.body_failure) return std::nullopt;
  const auto type = reply.header("content-type");
  // Matching the prefix lets a type with parameters through, such as "text/plain; charset=utf-8".
  if (!type || !type->starts_with("text/plain") || is_blank(reply.body)) return std::nullopt;
  return reply.body;
}

std::string server_refusal_text(const HttpReply& reply, std::string_view what) {
  return server_reason(reply).value_or(std::string(what) + shown_status(reply.status));
}

std::expected<HttpReply, std::string> classify_access_reply(HttpOutcome outcome) {
  // This comes first: a proxy's 403 would otherwise be told as a role refusal, and `*outcome`
  // below is valid because a failed transfer has already returned here.
  if (auto away = unreached_server_text(outcome)) return std::unexpected(std::move(*away));
  if (auto error = access_status_error(*outcome)) return std::unexpected(std::move(*error));
  return std::move(*outcome);
}

std::optional<std::string> version_http_error_message(const HttpReply& reply, std::string_view label,
                                                      std::string_view refused) {
  const auto status = reply.status;
  if (status >= 200 && status <= 299) return std::nullopt;
  const std::string in_label = " (" + std::string(label) + ")";
  switch (status) {
    case 401:
      return "401 : token invalide ou révoqué";
    case 403:
      return std::string(refused);
    case 404:
      return "404 : introuvable" + in_label;
    case 422:
      return "422 : contenu non versionnable" + in_label;
    default:
      // The label goes with the status words only; a reason from the server is returned as it
      // came.
      return server_reason(reply).value_or(shown_status(status) + in_label);
  }
}

}  // namespace ombrel::app::remote
