#include "server/routes/snapshot.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/push_batches.hpp"
#include "core/sync/snapshot_build.hpp"
#include "server/gate.hpp"
#include "server/http/log.hpp"
#include "server/routes/common.hpp"
#include "server/server.hpp"
#include "server/wire/snapshot.hpp"
#include "server/workspaces.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

std::optional<std::string_view> query_value(const QueryMap& query, std::string_view key) {
  auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return std::string_view(it->second);
}

// The runs a pull names with a revision of each: the pairs of the run last
// pulled from and of those pushes reached, then the list of every run the
// copy reached since a pull covered it ("revision lineage", a comma between
// two; an entry that reads otherwise names nothing).
std::vector<PulledLineage> runs_named(const QueryMap& query) {
  std::vector<PulledLineage> named;
  for (const auto& [name, revision_name] :
       {std::pair{"lineage", "lineage_revision"}, std::pair{"pushed_lineage", "pushed_lineage_revision"},
        std::pair{"latest_pushed_lineage", "latest_pushed_lineage_revision"}}) {
    const auto lineage = query_value(query, name);
    const auto lineage_revision = read_query_integer(query_value(query, revision_name));
    if (lineage && !lineage->empty() && lineage_revision) named.push_back({std::string(*lineage), *lineage_revision});
  }
  const auto list = query_value(query, "runs_reached").value_or("");
  for (std::size_t start = 0; start < list.size();) {
    const auto comma = std::min(list.find(',', start), list.size());
    if (auto run = parse_server_revision_header(list.substr(start, comma - start))) named.push_back(std::move(*run));
    start = comma + 1;
  }
  return named;
}

std::optional<std::string> role_in_snapshot(AccessRole role) {
  if (role == AccessRole::Host) return std::nullopt;
  return std::string(role_log_name(role));
}

asio::awaitable<Response> snapshot(const ServerState& state, RouteInputs& in) {
  const std::string& workspace_id = in.params[0];
  const Endpoint& client = in.request.peer;
  auto opened = co_await server_open_workspace(state, workspace_id);
  if (!opened) {
    server_log(LogStream::Err, {"snapshot refusé : ", outside(opened.error())});
    co_return Response::empty(404);
  }
  auto checked =
      co_await check_bearer_token(state.admission(), *opened, in.request.headers, in.query, client);
  if (auto* refusal = std::get_if<RefusalKind>(&checked)) {
    log_token_refusal(workspace_id, client, *refusal);
    co_return refusal_response(*refusal);
  }
  const AccessRole role = std::get<ResolvedAccess>(checked).role;
  if (auto outdated = co_await check_client_protocol(state, *opened, in.query, workspace_id, client))
    co_return std::move(*outdated);

  const auto events = snapshot_cursor_of(in.query);
  const auto thinnings_after = thinning_cursor_of(in.query);
  const ThinningsCursor thinnings{thinnings_after.has_value(), thinnings_after.value_or(0)};
  const auto since = read_query_integer(query_value(in.query, "since"));
  // A copy names the lineage it read a revision under, and those pushes of
  // it reached later revisions under: another one here means this file
  // was put back to an older one since, even when its revision climbed past
  // that one again, and so does a revision past this file's own (a copy
  // knows of a revision a file put back never reached: a file it sent
  // writes one and nothing else); the copy then gets the whole snapshot,
  // told so.
  bool went_back = false;
  const auto named = runs_named(in.query);
  if (!named.empty()) {
    auto conn = co_await lock_workspace_connection(*opened);
    if (!conn) co_return Response::empty(503);
    auto now = read_metadata_revision(**conn);
    for (const auto& [lineage, revision] : named) {
      auto ours = lineage_of_revision(**conn, revision);
      // A failed lookup finds nothing.
      went_back = (ours && *ours && **ours != lineage) || (now && revision > *now);
      if (went_back) break;
    }
  }
  if (since && !went_back) {
    auto conn = co_await lock_workspace_connection(*opened);
    if (!conn) co_return Response::empty(503);
    auto unchanged = snapshot_unchanged_since(**conn, *since, events, thinnings);
    if (unchanged && *unchanged) co_return Response::empty(204);  // a failed test counts as a change
  }
  // A client that holds the workspace at `since` may take the rest of the
  // journal alone; one that does not say so gets the whole snapshot.
  const bool journal_alone = since && events && !went_back && query_value(in.query, "events_alone") == "1";
  Result<WorkspaceSnapshot> built = std::unexpected(CoreError::rule(""));
  {
    auto conn = co_await lock_workspace_connection(*opened);
    if (!conn) co_return Response::empty(503);
    built = journal_alone ? journal_page_for_pull(**conn, *since, *events, thinnings)
                          : workspace_snapshot_for_pull(**conn, events, thinnings);
    if (!built) {
      server_log(LogStream::Err,
                 {"snapshot de ", outside(workspace_id), " échoué : ", outside(built.error().display())});
      co_return Response::empty(500);
    }
    built->my_role = role_in_snapshot(role);
    if (auto written = lineage_of_revision(**conn, built->revision); written && *written)
      built->revision_lineage = std::move(**written);
    if (went_back) built->lineage_changed = true;
    if (!built->events_alone.value_or(false)) {
      auto stretches = list_revision_lineages(**conn);
      if (stretches && !stretches->empty()) built->revision_lineages = std::move(*stretches);
      auto deleted = list_deleted_rows(**conn);
      if (deleted && !deleted->empty()) built->deleted_rows = std::move(*deleted);
      auto deleted_at = list_deletion_times(**conn);
      if (deleted_at && !deleted_at->empty()) built->deletion_times = std::move(*deleted_at);
      auto times = list_field_change_times(**conn);
      if (times) built->field_times = std::move(*times);
    }
  }
  std::size_t event_count = 0;
  for (const auto& group : built->object_events) event_count += group.events.size();
  if (built->events_alone.value_or(false))
    server_log(LogStream::Out, {"journal servi : ", outside(workspace_id), " → ", endpoint_text(client),
                                " (rôle : ", role_log_name(role), ", ", std::to_string(event_count), " événements)"});
  else
    server_log(LogStream::Out, {"snapshot servi : ", outside(workspace_id), " → ", endpoint_text(client),
                                " (rôle : ", role_log_name(role), ", ", std::to_string(built->objects.size()),
                                " objets, ", std::to_string(event_count), " événements)"});
  try {
    std::string body;
    wire::snapshot_serialize(body, *built);
    co_return Response::json(200, std::move(body));
  } catch (const std::bad_alloc&) {
    const wire::ReplyFailure failure;
    co_return Response::text(failure.status, failure.text);
  }
}

}  // namespace

std::optional<std::int64_t> read_query_integer(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Accumulated on the negative side, which holds the most negative value.
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<EventsCursor> snapshot_cursor_of(const QueryMap& query) {
  const auto revision = read_query_integer(query_value(query, "events_after_revision"));
  if (!revision) return std::nullopt;
  EventsCursor cursor{*revision, std::nullopt};
  if (auto id = query_value(query, "events_after_id"); id && !id->empty()) cursor.event_id = std::string(*id);
  return cursor;
}

std::optional<std::int64_t> thinning_cursor_of(const QueryMap& query) {
  return read_query_integer(query_value(query, "thinnings_after"));
}

Handler serve_snapshot(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    // Every answer names this run of the program, 204 included: a copy
    // that pulled the revision of a backup put back while it held text the
    // rooms took meanwhile learns so from a run other than its last one.
    Response reply = with_protocol_header(co_await snapshot(state, in));
    reply.set(std::string(kRunHeader), this_run_lineage());
    co_return reply;
  };
}

}  // namespace ombrel::server
