#include "core/sync/push_batches.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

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

namespace {

// A span of queue ids whose rows a batch of the client applied.
struct AppliedRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Kept per client: past it the oldest two spans are joined, the ids
// between them counted as applied, as the last queue id alone counted them.
constexpr std::int64_t kRangesKept = 64;

// The id after `id`, the largest one standing for itself (a header may name it).
std::int64_t id_after(std::int64_t id) { return id == std::numeric_limits<std::int64_t>::max() ? id : id + 1; }

// The span of `client`'s applied batches that starts last at or before
// `id`. A client recorded before the spans were kept has none: its last
// queue id `through` stands for every id below it.
Result<std::optional<AppliedRange>> range_from(db::Connection& conn, const std::string& client, std::int64_t id,
                                               std::int64_t through) {
  auto read = [](const db::Row& row) -> Result<AppliedRange> {
    auto first = row.integer(0);
    if (!first) return fail(first.error());
    auto last = row.integer(1);
    if (!last) return fail(last.error());
    return AppliedRange{*first, *last};
  };
  auto rows = db::read_all_rows(conn,
                                "SELECT first_queue_id, last_queue_id FROM applied_push_ranges\n"
                                " WHERE client_id = ?1 AND first_queue_id <= ?2 ORDER BY first_queue_id DESC LIMIT 1",
                                {client, id}, read);
  if (!rows) return fail(rows.error());
  if (!rows->empty()) return rows->front();
  auto any = db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM applied_push_ranges WHERE client_id = ?1)", {client},
                              db::column_integer);
  if (!any) return fail(any.error());
  if (*any || through == 0) return std::nullopt;
  return AppliedRange{1, through};
}

// The first id of the first span of `client` that starts past `first` and
// at or before `last`: a batch of those ids holds rows a batch applied.
Result<std::optional<std::int64_t>> span_start_within(db::Connection& conn, const std::string& client,
                                                      std::int64_t first, std::int64_t last) {
  return db::read_one_row(conn,
                          "SELECT MIN(first_queue_id) FROM applied_push_ranges\n"
                          " WHERE client_id = ?1 AND first_queue_id > ?2 AND first_queue_id <= ?3",
                          {client, first, last}, db::column_optional_integer);
}

}  // namespace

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
  // Known as applied by the span that holds the batch's first id: one that
  // starts between two spans holds rows no batch applied here (a copy put
  // back holds again what a server put back lost), and goes as new.
  auto span = range_from(conn, name.client_id, name.first_queue_id, applied.last_queue_id);
  if (!span) return fail(span.error());
  if (!*span || name.first_queue_id > (*span)->last) {
    auto reached = span_start_within(conn, name.client_id, name.first_queue_id, name.last_queue_id);
    if (!reached) return fail(reached.error());
    if (*reached) {
      verdict.kind = PushBatchVerdict::Kind::ReachesApplied;
      verdict.applied_from = **reached;
    }
    return verdict;
  }
  const std::int64_t through = (*span)->last;
  verdict.kind = name.last_queue_id <= through ? PushBatchVerdict::Kind::AlreadyApplied
                                               : PushBatchVerdict::Kind::Overlaps;
  // A batch ending short of the last applied one leaves that one queued:
  // the reply that takes it off names what it set aside. Only the span that
  // holds the last applied batch holds it.
  const bool last_span = through == applied.last_queue_id;
  const bool reaches = last_span && (verdict.kind == PushBatchVerdict::Kind::Overlaps ||
                                     name.last_queue_id == applied.last_queue_id);
  verdict.applied_through = through;
  // The list is this server's own writing; one that does not read names none.
  if (reaches && applied.set_aside)
    if (auto kept = json::from_text<PushReply>(*applied.set_aside); kept && !kept->set_aside.empty())
      verdict.set_aside = std::move(*kept);
  return verdict;
}

namespace {

// The batch's ids joined to the spans: to the one it starts in or right
// after, and with those it then reaches or touches, so that the spans stay
// apart. A client recorded before the spans first gets the one its last
// queue id stood for.
Status record_applied_range(db::Connection& conn, const PushBatchName& name) {
  const std::string& client = name.client_id;
  if (auto s = db::run(conn,
                       "INSERT INTO applied_push_ranges (client_id, first_queue_id, last_queue_id)\n"
                       "  SELECT client_id, 1, last_queue_id FROM applied_push_batches WHERE client_id = ?1\n"
                       "   AND NOT EXISTS (SELECT 1 FROM applied_push_ranges WHERE client_id = ?1)",
                       {client});
      !s)
    return s;
  auto before = range_from(conn, client, name.first_queue_id, 0);
  if (!before) return fail(before.error());
  AppliedRange joined{name.first_queue_id, name.last_queue_id};
  // Its end is taken with those the batch reaches: it starts among them.
  if (*before && name.first_queue_id <= id_after((*before)->last)) joined.first = (*before)->first;
  auto reached = db::read_one_row(conn,
                                  "SELECT MAX(last_queue_id) FROM applied_push_ranges\n"
                                  " WHERE client_id = ?1 AND first_queue_id BETWEEN ?2 AND ?3",
                                  {client, joined.first, id_after(joined.last)}, db::column_optional_integer);
  if (!reached) return fail(reached.error());
  if (*reached) joined.last = std::max(joined.last, **reached);
  if (auto s = db::run(conn,
                       "DELETE FROM applied_push_ranges WHERE client_id = ?1 AND first_queue_id BETWEEN ?2 AND ?3",
                       {client, joined.first, id_after(joined.last)});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "INSERT INTO applied_push_ranges (client_id, first_queue_id, last_queue_id) VALUES (?1, ?2, ?3)",
                       {client, joined.first, joined.last});
      !s)
    return s;
  auto count = db::read_one_row(conn, "SELECT COUNT(*) FROM applied_push_ranges WHERE client_id = ?1", {client},
                                db::column_integer);
  if (!count) return fail(count.error());
  if (*count <= kRangesKept) return {};
  // Past the count kept, the oldest span takes in the next one.
  const std::string second =
      "(SELECT first_queue_id FROM applied_push_ranges WHERE client_id = ?1 ORDER BY first_queue_id LIMIT 1 OFFSET 1)";
  if (auto s = db::run(conn,
                       "UPDATE applied_push_ranges SET last_queue_id = (SELECT last_queue_id FROM applied_push_ranges\n"
                       "       WHERE client_id = ?1 AND first_queue_id = " + second + ")\n"
                       " WHERE client_id = ?1 AND first_queue_id = (SELECT MIN(first_queue_id) FROM applied_push_ranges\n"
                       "       WHERE client_id = ?1)",
                       {client});
      !s)
    return s;
  return db::run(conn, "DELETE FROM applied_push_ranges WHERE client_id = ?1 AND first_queue_id = " + second, {client});
}

}  // namespace

Status record_applied_push_batch(db::Connection& conn, const PushBatchName& name,
                                 const std::vector<SetAsideEdit>& set_aside) {
  if (auto s = record_applied_range(conn, name); !s) return s;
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
