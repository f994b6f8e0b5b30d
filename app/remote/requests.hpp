// What every request to a workspace server shares: the HTTP base of a
// server address, where a workspace's server is and which bearer it takes,
// the client with the requests' time limit, the bearer and `uid` of a
// request, and the French texts of the replies that are not a success.
//
// A local workspace is served by the program's own server on the loopback
// address and takes the process's local secret as bearer; a remote one
// takes its row's token. The local secret is handed in by the caller (it
// belongs to the application's state, above this library).
//
// Thread safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/remote/http_client.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel::app::remote {

// The port of the program's own workspace server: $OMBREL_SERVER_PORT when
// it holds a port number (1 to 65535, digits only), else 3001. Tests set it
// to run several programs at once; everything that needs the port asks here.
inline constexpr const char* kServerPortVariable = "OMBREL_SERVER_PORT";
inline constexpr std::uint16_t kDefaultServerPort = 3001;
std::optional<std::uint16_t> parse_server_port(std::string_view text);
// Read once per process.
std::uint16_t local_server_port();
// "http://127.0.0.1:" and the port.
std::string loopback_base();
inline constexpr std::chrono::seconds kRequestTimeLimit{8};
inline constexpr int kClientProtocolLevel = 12;
inline constexpr std::string_view kProtocolHeader = "x-ombrel-protocol";
inline constexpr std::string_view kRefusalHeader = "x-ombrel-refusal";

struct WorkspaceServer {
  std::string base_url;              // never ends with "/"
  std::optional<std::string> token;  // absent: the local secret
};

// "ws://" becomes "http://", "wss://" becomes "https://" (exact, case
// sensitive prefixes; anything else passes), then every trailing "/" goes.
std::string http_base_of_server_url(std::string_view server_url);

// The server of a workspace row: the loopback base without a server
// address, else the address's base with the row's token ("" when null).
WorkspaceServer workspace_server_of(const std::optional<std::string>& server_url,
                                    const std::optional<std::string>& auth_token);

// A client whose only limit is 8 seconds in total per request.
std::expected<HttpClient, std::string> build_http_client();

// Sets `Authorization` to "Bearer " and the token, or the local secret
// when the server has no token, and adds the pair `uid`.
HttpRequest authorized_request(const WorkspaceServer& server, HttpRequest request, std::string_view profile_id,
                               std::string_view local_secret);

// Sets `Authorization` when a token is given; else the request is unchanged.
HttpRequest with_bearer_token(HttpRequest request, const std::optional<std::string>& token);

// The server's protocol header of a reply, when it holds only tabs and
// visible ASCII characters (any other value counts as absent).
std::optional<std::string_view> server_protocol_header(const HttpReply& reply);

// The run of the server program that answered a pull, as its `x-ombrel-run`
// header names it: 1 to 64 visible ASCII characters (anything else, or a
// server from before the header, names none).
inline constexpr std::string_view kRunHeader = "x-ombrel-run";
std::optional<std::string> server_run_header(const HttpReply& reply);

// The value of a header without the spaces and tabs around it.
std::string_view trim_blanks(std::string_view value);

// The revision a reply that says the server holds what this copy sent (an
// applied batch, a stored file) names in `x-ombrel-revision`, with the
// lineage that wrote it: one this copy knows the server reached, so that a
// server found below it later went back. None when the reply names none or
// not in that form.
std::optional<PulledLineage> server_revision_named(const HttpReply& reply);

// Who answered a request to a workspace server. The server stamps its
// protocol header on every reply of the routes whose answers are acted on
// here (push, snapshot, join, asset upload, creation, accesses,
// invitations), successes included: a reply without it came from something
// on the path (a captive portal's page, a bare 204, a router's body limit,
// a proxy's 403 or its 502 while the server restarts). Servers from before
// the header are still recognised by what they sent then: a 401 or a 426,
// or a success whose body is JSON (their snapshot); such a success tells a
// server too old to take pushes, never an acknowledgement.
enum class Answerer : std::uint8_t { Server, OlderServer, Path };
Answerer answerer_of(const HttpReply& reply);

// A reply from the path: the server was not reached, nothing is dropped,
// acknowledged or concluded, the request goes again later.
bool is_path_answer(const HttpReply& reply);

// "Serveur injoignable : " and why, for a transfer that failed or an
// answer from the path; nothing when the server itself answered.
std::optional<std::string> unreached_server_text(const HttpOutcome& outcome);

// For a request that makes something: the text of an outcome nobody knows,
// when it went out whole and got no answer in time, or the router passed it
// on and gave up waiting (its 504): the server may have made it.
std::optional<std::string> unknown_outcome_text(const HttpOutcome& outcome);

// The text of an access or invitation reply that is not a success, or
// nullopt for a 2xx.
std::optional<std::string> access_status_error(const HttpReply& reply);

// The reason the server wrote for a refusal of its own (a plain-text body
// of a 4xx, in French), kept whole; a 5xx's body is the server failing, not
// a reason for the user. Callers ask it only of the server's own replies.
std::optional<std::string> server_reason(const HttpReply& reply);
// A refusal of the server's own that the caller has no sentence for: its
// reason, else `what` and the status in words.
std::string server_refusal_text(const HttpReply& reply, std::string_view what);

// The reply for a 2xx, else the French text of the failure or status.
std::expected<HttpReply, std::string> classify_access_reply(HttpOutcome outcome);

// The refusals of a role, each naming the roles the action is for.
inline constexpr std::string_view kForEditorsText = "403 : rôle lecteur — action réservée aux éditeurs";
inline constexpr std::string_view kForAdminsText = "Réservé aux administrateurs du workspace.";

// The text of a version route's status, nothing for a 2xx. `refused`: the
// text of a 403, the refusal of the roles the route is not for.
std::optional<std::string> version_http_error_message(const HttpReply& reply, std::string_view label,
                                                      std::string_view refused = kForEditorsText);

}  // namespace ombrel::app::remote
