/*
 * Serves the download and the upload of one stored file. Both handlers pass authorize_request
 * first, then reach the database through the workspace's connection, locked for each stretch of
 * work. An upload locks it twice: first to answer early from the id and the announced length,
 * then, once the body is in and its type settled, to test the real size and insert. The upload
 * slot is acquired between the two holds and kept until the reply.
 */
#include "server/routes/assets.hpp"

#include <limits>

#include "core/content/assets.hpp"
#include "core/content/upload_check.hpp"
#include "core/query/assets.hpp"
#include "core/sync/push_batches.hpp"
#include "server/http/log.hpp"
#include "server/routes/common.hpp"
#include "server/server.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

// An empty value passes, since no byte fails. DEL (0x7f) and the bytes of a multi-byte UTF-8
// character are rejected, so "text/é" is not header text.
bool is_header_value_text(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

// Unknown is kept apart from zero: "0" gives 0, while an absent header, a lone "+" or "12a" gives
// nullopt.
std::optional<std::uint64_t> announced_length(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view text = *header;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because an overflow could not be seen afterwards. With n =
    // 1844674407370955161 a next digit 5 still gives the 64-bit maximum, 18446744073709551615;
    // with 6 the bound drops to 1844674407370955160 and the length counts as unknown.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The caller must hold the connection lock, and keep it until the insert if the answer is to stay
// true. Without a quota the stored sizes are not even read. A total equal to the quota fits: with
// a limit of 100 and 90 bytes used, 10 more pass and 11 are refused.
std::optional<Response> check_asset_quota(std::optional<std::uint64_t> quota, db::Connection& conn,
                                          std::string_view workspace_id, std::uint64_t incoming) {
  if (!quota) return std::nullopt;
  auto used = total_asset_bytes(conn);
  if (!used) {
    server_log(LogStream::Err, {"taille des fichiers de ", outside(workspace_id),
                                " illisible : ", outside(used.error().display())});
    return Response::empty(500);
  }
  std::uint64_t total = *used + incoming;
  // An unsigned sum that wraps comes out below its operands, so a huge announced size would look
  // small. 10 used plus 18446744073709551615 incoming wraps to 9; the total is then pinned to the
  // maximum instead.
  if (total < *used) total = std::numeric_limits<std::uint64_t>::max();
  if (total <= *quota) return std::nullopt;
  server_log(LogStream::Err,
             {"fichier refusé sur ", outside(workspace_id), " : quota atteint (", std::to_string(*used),
              " + ", std::to_string(incoming), " octets, limite ", std::to_string(*quota), ")"});
  return Response::text(507, std::string(kQuotaFullText));
}

namespace {

// The file stored at a revision of its own, as an applied push is: a copy
// that sent it can then tell a server put back to before it, which lost it
// (its revision alone would not have moved).
Status store_asset_at_new_revision(db::Connection& conn, std::string_view asset_id, std::string_view mime_type,
                                   AssetBytes bytes) {
  // The insert and the revision bump share one transaction, and commit is reached only when both
  // succeeded. A stored file whose revision had not moved would defeat the comparison described
  // above.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto stored = insert_asset_if_absent(conn, asset_id, mime_type, bytes); !stored) return stored;
  if (auto bumped = bump_metadata_revision(conn); !bumped) return fail(bumped.error());
  return scope->commit();
}

// The server holds the file: its 204 names the revision it stands at (one
// that cannot be read is only not named).
Response holding_asset(db::Connection& conn, std::string_view asset_id) {
  auto reached = server_revision_reached(conn);
  if (!reached) {
    server_log(LogStream::Err, {"asset ", outside(asset_id), " : révision illisible, non donnée : ",
                                outside(reached.error().display())});
    return Response::empty(204);
  }
  // The revision is itself optional: when none has been reached, the 204 goes out without the
  // header.
  return naming_revision(Response::empty(204), *reached);
}

}  // namespace

Handler serve_read_asset(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& asset_id = in.params[1];
    auto admitted =
        co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    // The admission holds either a finished refusal, sent as it is, or the connection paired with
    // the caller's access.
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto& connection = std::get<0>(admitted).first;
    auto conn = co_await lock_workspace_connection(connection);
    if (!conn) co_return Response::empty(503);
    auto asset = read_asset(**conn, asset_id);
    if (!asset) {
      server_log(LogStream::Err,
                 {"lecture de l'asset ", outside(asset_id), " échouée : ", outside(asset.error().display())});
      co_return Response::empty(500);
    }
    // Two layers to unwrap: a failed read was answered 500 above, while a read that worked but
    // found no such asset is a 404.
    if (!*asset) co_return Response::empty(404);
    const std::string& type = (*asset)->mime_type;
    if (!is_header_value_text(type)) {
      // A type holding CR, LF or other control bytes would forge headers.
      server_log(LogStream::Err, {"lecture de l'asset ", outside(asset_id), " échouée : type illisible « ",
                                  outside(type), " »"});
      co_return Response::empty(500);
    }
    Response reply;
    reply.status = 200;
    reply.set("content-type", type);
    reply.set("x-content-type-options", "nosniff");
    if (is_text_mime_type(type)) {
      reply.set("content-security-policy", "sandbox");
      reply.set("content-disposition", "attachment");
    }
    auto& bytes = (*asset)->bytes;
    // The length is given explicitly, so zero bytes inside a file do not end the body. The reply
    // owns its copy and no longer depends on the asset or the lock.
    reply.body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    co_return reply;
  };
}

Handler serve_upload_asset(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    const std::string& asset_id = in.params[1];
    auto admitted =
        co_await authorize_request(state, workspace_id, in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    // These names refer into admitted, which must therefore live until the second lock below.
    auto& [connection, access] = std::get<0>(admitted);
    if (access.role == AccessRole::Viewer) co_return Response::empty(403);
    if (asset_id.empty() || asset_id.size() > kAssetIdBytes) co_return Response::empty(400);
    const auto announced = announced_length(in.request.headers.first("content-length"));
    // A length that is missing or unreadable passes here; the limit given to read_body still
    // bounds the transfer.
    if (announced && *announced > kAssetBodyLimit) co_return Response::empty(413);
    {
      // This block ends the hold before a slot is awaited. An upload that has a slot needs this
      // same lock to insert, so waiting for a slot with the lock held could leave both stuck.
      auto conn = co_await lock_workspace_connection(connection);
      if (!conn) co_return Response::empty(503);
      auto exists = asset_exists(**conn, asset_id);
      // Answered before the quota is looked at, so repeating an upload already stored succeeds
      // even in a full workspace.
      if (exists && *exists) co_return holding_asset(**conn, asset_id);  // a failed lookup counts as absent
      // An unknown length counts as 0, which refuses only a workspace already over its quota; the
      // second check decides with the real size.
      if (auto refused =
              check_asset_quota(state.asset_quota_bytes, **conn, workspace_id, announced.value_or(0)))
        co_return std::move(*refused);
    }
    // The slot stays in scope to the end of the handler, so it covers the body held in memory, the
    // content check and the insert, not just the transfer.
    auto slot = co_await state.upload_slots->acquire();
    if (!slot) co_return Response::empty(503);
    // Only now is the body read: every refusal above cost the client no transfer.
    auto read = co_await in.read_body(kAssetBodyLimit);
    if (!read) co_return Response::empty(413);
    const std::string body = std::move(*read);
    const auto declared_header = in.request.headers.first("content-type");
    // An absent or unprintable type is passed on as empty rather than refused here, leaving the
    // verdict to validate_upload_mime. It also keeps such bytes out of the log line below.
    const std::string_view declared =
        declared_header && is_header_value_text(*declared_header) ? *declared_header : std::string_view();
    // A view over body, not a copy: body must stay unchanged until the insert is done.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                              body.size());
    auto canonical = validate_upload_mime(declared, bytes);
    if (!canonical) {
      server_log(LogStream::Err, {"fichier refusé sur ", outside(workspace_id), " (",
                                  endpoint_text(in.request.peer), ") : annoncé « ", outside(declared), " », ",
                                  std::to_string(body.size()), " octets — ", canonical.error()});
      co_return Response::text(415, canonical.error());
    }
    auto conn = co_await lock_workspace_connection(connection);
    if (!conn) co_return Response::empty(503);
    // Uses the bytes received, since the announced length may have been absent, and other uploads
    // may have filled the space since the first check.
    if (auto refused = check_asset_quota(state.asset_quota_bytes, **conn, workspace_id, body.size()))
      co_return std::move(*refused);
    // What is stored is the type returned by the content check, not the one the client declared.
    if (auto stored = store_asset_at_new_revision(**conn, asset_id, *canonical, bytes); !stored) {
      server_log(LogStream::Err, {"téléversement de l'asset ", outside(asset_id),
                                  " échoué : ", outside(stored.error().display())});
      co_return Response::empty(500);
    }
    // Read after the commit and under the same hold, so the revision named already includes this
    // upload's bump.
    co_return holding_asset(**conn, asset_id);
  };
}

}  // namespace ombrel::server
