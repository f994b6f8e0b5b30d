/*
 * Sends GET requests to a workspace server for an asset or for trash rows and turns each reply
 * into a value or an error text. A start form builds the address, then the client; when either
 * fails it calls `done` itself, before returning and without `resume`, otherwise the reply's
 * callback does. The many-row fetch falls back on the one-row fetch when its route is answered
 * 404, carrying its arguments along in a shared record. The waiting forms run the start forms and
 * wait.
 */
#include "app/remote/asset_fetch.hpp"

#include <memory>

#include "app/remote/requests.hpp"
#include "app/remote/routes.hpp"
#include "core/sync/body_limits.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

HttpLimits asset_fetch_limits() {
  HttpLimits limits;
  limits.connect = std::chrono::seconds(15);
  limits.inactivity = std::chrono::seconds(30);
  limits.body_limit = kAssetBodyLimit;
  return limits;
}

HttpLimits trash_fetch_limits() {
  HttpLimits limits = HttpLimits::total_only(std::chrono::seconds(15));
  limits.body_limit = kJsonReplyLimit;
  return limits;
}

std::string fetched_asset_type(const HttpReply& reply) {
  // No Content-Type and an empty one both say no type.
  const std::string_view value = reply.header("content-type").value_or(std::string_view());
  if (value.empty()) return std::string(kUntypedAsset);
  for (char c : value) {
    // A bad byte drops the whole type rather than being cut out: `image/png` followed by 0x7f
    // fails on its last byte. Read as unsigned, the 0xc3 of a UTF-8 é is 195, past 0x7e whatever
    // the sign of `char`.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return std::string(kUntypedAsset);
  }
  return std::string(value);
}

void start_fetch_asset_bytes(std::string_view server_url, const std::optional<std::string>& auth_token,
                             std::string_view workspace_id, std::string_view asset_id, const Resume& resume,
                             Later<std::optional<FetchedAsset>> done, const HttpLimits& limits) {
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"asset", asset_id});
  if (!url) return done(std::optional<FetchedAsset>());
  auto client = HttpClient::build(limits);
  if (!client) return done(std::unexpected(std::move(client.error())));
  HttpRequest request;
  request.url = std::move(*url);
  // The local client ends with this call and the caller's strings may be gone before the reply
  // comes, so the callback owns the one thing it needs, `done`.
  client->start(with_bearer_token(std::move(request), auth_token), resume,
                [done = std::move(done)](HttpOutcome& reply) -> void {
                  // The missing reply is tested first, as the rest reads through it.
                  // `body_failure` counts even with status 200: without it, a body stopped at the
                  // limit would be handed over as a whole asset.
                  if (!reply || reply->status < 200 || reply->status > 299 || reply->body_failure)
                    return done(std::optional<FetchedAsset>());
                  FetchedAsset asset{fetched_asset_type(*reply), std::move(reply->body)};
                  done(std::optional<FetchedAsset>(std::move(asset)));
                });
}

namespace {

// The host's reply to a fetch of trash rows read as `T`, its failures told
// alike for one row and for many.
template <class T>
void answer_trash_reply(HttpOutcome& reply, const Later<T>& done) {
  if (!reply) return done(std::unexpected(std::move(reply.error().text)));
  if (reply->status == 404) return done(std::unexpected(std::string(kHostTrashMissing)));
  if (reply->status < 200 || reply->status > 299)
    return done(std::unexpected("l'hôte a répondu " + shown_status(reply->status)));
  // Reading the text consumes the reply, so the status is judged before it; a body past the limit
  // fails here.
  auto text = std::move(*reply).text();
  if (!text) return done(std::unexpected(std::string(kHostTrashUnreadable)));
  auto read = json::from_text<T>(*text);
  if (!read) return done(std::unexpected(std::string(kHostTrashUnreadable)));
  done(std::move(*read));
}

}  // namespace

void start_fetch_host_trash_entry(std::string_view server_url, const std::optional<std::string>& auth_token,
                                  std::string_view workspace_id, std::string_view trash_id, const Resume& resume,
                                  Later<TrashEntry> done, const HttpLimits& limits) {
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"trash", trash_id});
  if (!url) return done(std::unexpected(std::string(kHostTrashMissing)));
  auto client = HttpClient::build(limits);
  if (!client) return done(std::unexpected(std::move(client.error())));
  HttpRequest request;
  request.url = std::move(*url);
  client->start(with_bearer_token(std::move(request), auth_token), resume,
                [done = std::move(done)](HttpOutcome& reply) { answer_trash_reply(reply, done); });
}

namespace {

// Owned copies, because the caller's views and references may be gone when a later reply starts
// the next fetch. Shared as const, so each step passes the pointer and not the ids.
struct OneByOne {
  std::string server_url;
  std::optional<std::string> auth_token;
  std::string workspace_id;
  std::vector<std::string> trash_ids;
  Resume resume;
  HttpLimits limits;
};

// The rows from `next` on through the one-entry route, one after the other;
// the first failure ends it, a row the host lacks told as for one row.
void fetch_trash_entries_one_by_one(std::shared_ptr<const OneByOne> asked, std::size_t next,
                                    std::vector<TrashEntry> got, Later<std::vector<TrashEntry>> done) {
  if (next == asked->trash_ids.size()) return done(std::move(got));
  // `asked` is copied into the closure and not moved, since the other arguments of this same call
  // read through it and their order of evaluation is unspecified.
  start_fetch_host_trash_entry(
      asked->server_url, asked->auth_token, asked->workspace_id, asked->trash_ids[next], asked->resume,
      [asked, next, got = std::move(got),
       done = std::move(done)](std::expected<TrashEntry, std::string> entry) mutable {
        if (!entry) return done(std::unexpected(std::move(entry.error())));
        got.push_back(std::move(*entry));
        // Reached only once the row before has arrived, so one request is out at a time and the
        // rows keep the order asked. The moves empty this closure, which must therefore run once.
        fetch_trash_entries_one_by_one(std::move(asked), next + 1, std::move(got), std::move(done));
      },
      asked->limits);
}

}  // namespace

void start_fetch_host_trash_entries(std::string_view server_url, const std::optional<std::string>& auth_token,
                                    std::string_view workspace_id, const std::vector<std::string>& trash_ids,
                                    const Resume& resume, Later<std::vector<TrashEntry>> done,
                                    const HttpLimits& limits) {
  std::string listed;
  for (const auto& id : trash_ids) {
    // A comma would split one id into two, and an empty id would upset the separator test below,
    // which takes an empty `listed` for the first id. One such id refuses the whole list.
    if (id.empty() || id.find(',') != std::string::npos) return done(std::unexpected(std::string(kHostTrashMissing)));
    if (!listed.empty()) listed += ',';
    listed += id;
  }
  auto url = workspace_route(http_base_of_server_url(server_url), workspace_id, {"trash"});
  // No ids at all is refused as missing, not answered with an empty list.
  if (!url || listed.empty()) return done(std::unexpected(std::string(kHostTrashMissing)));
  auto client = HttpClient::build(limits);
  if (!client) return done(std::unexpected(std::move(client.error())));
  HttpRequest request;
  // The joined list is encoded as one value, commas included: `t1` and `t 2` give `ids=t1%2Ct+2`.
  request.url = std::move(*url) + "?ids=" + form_encode(listed);
  // The route answers the rows the host lacks left out, never 404 for one:
  // a 404 is a host older than the route, which holds the one-entry route.
  auto asked = std::make_shared<const OneByOne>(
      OneByOne{std::string(server_url), auth_token, std::string(workspace_id), trash_ids, resume, limits});
  client->start(with_bearer_token(std::move(request), auth_token), resume,
                [asked = std::move(asked), done = std::move(done)](HttpOutcome& reply) mutable {
                  // Caught before `answer_trash_reply`, which would end the fetch as missing; the
                  // fallback starts from row 0 with nothing gathered.
                  if (reply && reply->status == 404)
                    return fetch_trash_entries_one_by_one(std::move(asked), 0, {}, std::move(done));
                  answer_trash_reply(reply, done);
                });
}

std::expected<std::optional<FetchedAsset>, std::string> fetch_asset_bytes(std::string_view server_url,
                                                                          const std::optional<std::string>& auth_token,
                                                                          std::string_view workspace_id,
                                                                          std::string_view asset_id,
                                                                          const HttpLimits& limits) {
  // Capturing by reference holds because this call does not return until `done` has been called,
  // with the reply or with an early refusal.
  return wait_here<std::optional<FetchedAsset>>(
      [&](const Resume& resume, Later<std::optional<FetchedAsset>> done) {
        start_fetch_asset_bytes(server_url, auth_token, workspace_id, asset_id, resume, std::move(done), limits);
      });
}

std::expected<TrashEntry, std::string> fetch_host_trash_entry(std::string_view server_url,
                                                              const std::optional<std::string>& auth_token,
                                                              std::string_view workspace_id,
                                                              std::string_view trash_id, const HttpLimits& limits) {
  return wait_here<TrashEntry>([&](const Resume& resume, Later<TrashEntry> done) {
    start_fetch_host_trash_entry(server_url, auth_token, workspace_id, trash_id, resume, std::move(done), limits);
  });
}

}  // namespace ombrel::app::remote
