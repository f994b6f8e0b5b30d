#include "core/sync/push_batches.hpp"

#include <charconv>

#include "core/db/rows.hpp"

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

Result<std::string> read_sync_client_id(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT client_id FROM sync_client WHERE id = 1", {}, db::column_text);
}

Result<PushBatchVerdict> judge_push_batch(db::Connection& conn, const PushBatchName& name) {
  auto rows = db::read_all_rows(conn, "SELECT last_queue_id FROM applied_push_batches WHERE client_id = ?1",
                                {name.client_id}, db::column_integer);
  if (!rows) return fail(rows.error());
  PushBatchVerdict verdict;
  if (rows->empty()) return verdict;
  verdict.applied_through = rows->front();
  if (name.last_queue_id <= verdict.applied_through)
    verdict.kind = PushBatchVerdict::Kind::AlreadyApplied;
  else if (name.first_queue_id <= verdict.applied_through)
    verdict.kind = PushBatchVerdict::Kind::Overlaps;
  return verdict;
}

Status record_applied_push_batch(db::Connection& conn, const PushBatchName& name) {
  return db::run(conn,
                 "INSERT INTO applied_push_batches (client_id, last_queue_id, applied_at)\n"
                 "         VALUES (?1, ?2, strftime('%s','now'))\n"
                 "         ON CONFLICT(client_id) DO UPDATE SET\n"
                 "            last_queue_id = MAX(last_queue_id, excluded.last_queue_id),\n"
                 "            applied_at    = excluded.applied_at",
                 {name.client_id, name.last_queue_id});
}

}  // namespace ombrel
