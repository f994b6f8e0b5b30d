// Creating a workspace on a server, or joining one by an invitation: the
// address forms and the requests with their French outcome texts (the
// bodies are the records of core/sync/requests.hpp).
//
// The creation secret travels in one header only; the owner token travels
// in the body. Neither is ever logged here.
//
// Thread safety: pure functions, but for the two requests: their start
// forms hand the reply to `resume` and then to `done`, their waiting forms
// wait for it on the calling thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/remote/http_client.hpp"
#include "app/remote/resume.hpp"
#include "core/sync/requests.hpp"

namespace ombrel::app::remote {

inline constexpr std::string_view kCreateSecretHeader = "X-Ombrel-Create-Secret";

// The typed address (already trimmed, trailing "/" removed) in its stored
// websocket form: "http://" → "ws://", "https://" → "wss://", websocket
// forms unchanged, a bare host or address prefixed with "ws://".
std::string websocket_form_of_address(std::string_view address);

// What a creation came to when the server did not refuse it: made, or
// perhaps made (sent whole and not answered in time, or given up by the
// router: the server may have made it, or make it yet), with the text that
// says so.
struct CreationAnswer {
  std::optional<std::string> unknown_outcome;
};

// POSTs the creation and classifies the status; the body is never read.
// `sent_before`: the same id and token again, after a try the server may
// have taken; its "already there" is that try's workspace.
std::expected<CreationAnswer, std::string> send_create_request(const HttpClient& client, std::string_view server_url,
                                                               std::string_view workspace_id, std::string_view secret,
                                                               const CreateWorkspaceRequest& body,
                                                               bool sent_before = false);

// 36 characters, exactly four "-", every other one an ASCII letter, a digit
// or "_" (so a canonical UUID always passes, and "/" or "." never does).
bool is_joinable_workspace_id(std::string_view id);

// POSTs the join with `pv`; only 200 is success. The access token granted.
std::expected<std::string, std::string> send_join_request(const HttpClient& client, std::string_view server_url,
                                                          std::string_view workspace_id, const JoinRequest& body);

void start_create_request(const HttpClient& client, std::string_view server_url, std::string_view workspace_id,
                          std::string_view secret, const CreateWorkspaceRequest& body, const Resume& resume,
                          Later<CreationAnswer> done, bool sent_before = false);
void start_join_request(const HttpClient& client, std::string_view server_url, std::string_view workspace_id,
                        const JoinRequest& body, const Resume& resume, Later<std::string> done);

}  // namespace ombrel::app::remote
