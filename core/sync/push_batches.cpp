#include "core/sync/push_batches.hpp"

#include <charconv>

#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace ombrel {

namespace {

bool client_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<std::int64_t> positive_id(std::string_view text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::string push_batch_header_value(const PushBatchName& name) {
  return name.client_id + " " + std::to_string(name.first_queue_id) + " " + std::to_string(name.last_queue_id);
}

std::optional<PushBatchName> parse_push_batch_header(std::string_view value) {
  const auto first_space = value.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  const auto second_space = value.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return std::nullopt;
  const std::string_view client = value.substr(0, first_space);
  if (client.empty() || client.size() > 64) return std::nullopt;
  for (char c : client)
    if (!client_id_char(c)) return std::nullopt;
  auto first = positive_id(value.substr(first_space + 1, second_space - first_space - 1));
  auto last = positive_id(value.substr(second_space + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return PushBatchName{std::string(client), *first, *last};
}

std::string server_revision_header_value(const PulledLineage& reached) {
  return std::to_string(reached.revision) + " " + reached.lineage;
}

std::optional<PulledLineage> parse_server_revision_header(std::string_view value) {
  const auto space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto revision = positive_id(value.substr(0, space));
  const std::string_view lineage = value.substr(space + 1);
  if (!revision || lineage.empty() || lineage.size() > 64) return std::nullopt;
  for (char c : lineage)
    if (!client_id_char(c)) return std::nullopt;
  return PulledLineage{std::string(lineage), *revision};
}

Result<std::optional<PulledLineage>> server_revision_reached(db::Connection& conn) {
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  auto lineage = lineage_of_revision(conn, *revision);
  if (!lineage) return fail(lineage.error());
  if (!*lineage) return std::nullopt;
  return PulledLineage{std::move(**lineage), *revision};
}

Result<std::string> read_sync_client_id(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT client_id FROM sync_client WHERE id = 1", {}, db::column_text);
}

Result<PushBatchVerdict> judge_push_batch(db::Connection& conn, const PushBatchName& name) {
  struct Applied {
    std::int64_t last_queue_id = 0;
    std::optional<std::string> set_aside;
  };
  auto rows = db::read_all_rows(conn, "SELECT last_queue_id, set_aside FROM applied_push_batches WHERE client_id = ?1",
                                {name.client_id}, [](const db::Row& row) -> Result<Applied> {
                                  auto last = row.integer(0);
                                  if (!last) return fail(last.error());
                                  auto kept = row.optional_text(1);
                                  if (!kept) return fail(kept.error());
                                  return Applied{*last, std::move(*kept)};
                                });
  if (!rows) return fail(rows.error());
  PushBatchVerdict verdict;
  if (rows->empty()) return verdict;
  const Applied& applied = rows->front();
  verdict.applied_through = applied.last_queue_id;
  if (name.last_queue_id <= verdict.applied_through)
    verdict.kind = PushBatchVerdict::Kind::AlreadyApplied;
  else if (name.first_queue_id <= verdict.applied_through)
    verdict.kind = PushBatchVerdict::Kind::Overlaps;
  // A batch ending short of the last applied one leaves that one queued:
  // the reply that takes it off names what it set aside.
  const bool reaches = verdict.kind == PushBatchVerdict::Kind::Overlaps ||
                       (verdict.kind == PushBatchVerdict::Kind::AlreadyApplied &&
                        name.last_queue_id == verdict.applied_through);
  // The list is this server's own writing; one that does not read names none.
  if (reaches && applied.set_aside)
    if (auto kept = json::from_text<PushReply>(*applied.set_aside); kept && !kept->set_aside.empty())
      verdict.set_aside = std::move(*kept);
  return verdict;
}

Status record_applied_push_batch(db::Connection& conn, const PushBatchName& name,
                                 const std::vector<SetAsideEdit>& set_aside) {
  std::optional<std::string> kept;
  if (!set_aside.empty()) kept = json::to_text(PushReply{set_aside});
  // A batch at or below the last one recorded moves nothing back.
  return db::run(conn,
                 "INSERT INTO applied_push_batches (client_id, last_queue_id, applied_at, set_aside)\n"
                 "         VALUES (?1, ?2, strftime('%s','now'), ?3)\n"
                 "         ON CONFLICT(client_id) DO UPDATE SET\n"
                 "            set_aside     = CASE WHEN excluded.last_queue_id > last_queue_id\n"
                 "                                 THEN excluded.set_aside ELSE set_aside END,\n"
                 "            last_queue_id = MAX(last_queue_id, excluded.last_queue_id),\n"
                 "            applied_at    = excluded.applied_at",
                 {name.client_id, name.last_queue_id, kept});
}

}  // namespace ombrel
