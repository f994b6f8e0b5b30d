// Creating a workspace on a server, or joining one by an invitation: the
// address forms, the request bodies, and the requests with their French
// outcome texts.
//
// The creation secret travels in one header only; the owner token travels
// in the body. Neither is ever logged here.
//
// Thread safety: pure functions, but for `send_create_request`, which waits
// for its reply on the calling thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/remote/http_client.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

inline constexpr std::string_view kCreateSecretHeader = "X-Ombrel-Create-Secret";

struct CreateOwner {
  std::string id;
  std::string username;
  std::string display_name;
  std::string email;
  std::string color;
};
constexpr auto describe(std::type_identity<CreateOwner>) {
  using json::field;
  return json::record("OwnerInfo", field("id", &CreateOwner::id), field("username", &CreateOwner::username),
                      field("display_name", &CreateOwner::display_name), field("email", &CreateOwner::email),
                      field("color", &CreateOwner::color));
}
struct CreateWorkspaceBody {
  CreateOwner owner;
  std::string token;
};
constexpr auto describe(std::type_identity<CreateWorkspaceBody>) {
  using json::field;
  return json::record("CreateWorkspaceRequest", field("owner", &CreateWorkspaceBody::owner),
                      field("token", &CreateWorkspaceBody::token));
}

// The typed address (already trimmed, trailing "/" removed) in its stored
// websocket form: "http://" → "ws://", "https://" → "wss://", websocket
// forms unchanged, a bare host or address prefixed with "ws://".
std::string websocket_form_of_address(std::string_view address);

// POSTs the creation and classifies the status; the body is never read.
std::expected<void, std::string> send_create_request(const HttpClient& client, std::string_view server_url,
                                                     std::string_view workspace_id, std::string_view secret,
                                                     const CreateWorkspaceBody& body);

struct JoinBody {
  std::string secret;
  std::string profile_id;
  std::string display_name;
};
constexpr auto describe(std::type_identity<JoinBody>) {
  using json::field;
  return json::record("JoinRequest", field("secret", &JoinBody::secret), field("profile_id", &JoinBody::profile_id),
                      field("display_name", &JoinBody::display_name));
}

// 36 characters, exactly four "-", every other one an ASCII letter, a digit
// or "_" (so a canonical UUID always passes, and "/" or "." never does).
bool is_joinable_workspace_id(std::string_view id);

// POSTs the join with `pv`; only 200 is success. The access token granted.
std::expected<std::string, std::string> send_join_request(const HttpClient& client, std::string_view server_url,
                                                          std::string_view workspace_id, const JoinBody& body);

}  // namespace ombrel::app::remote
