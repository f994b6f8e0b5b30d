#include "core/content/asset_gc.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>

#include "core/base/saturating.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/query/asset_gc.hpp"
#include "core/query/content_migration.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// An odd multiplier for the rolling hash; windows are hashed modulo 2^64.
constexpr std::uint64_t kHashBase = 0x100000001b3ULL;
// The filter's buckets come from the hash's top bits, mixed once more: the
// low bits of a polynomial hash depend on few input bits.
constexpr unsigned kFilterBits = 16;
std::size_t bucket_of(std::uint64_t hash) {
  return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ULL) >> (64 - kFilterBits));
}

std::uint64_t hash_of(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < size; ++i) h = h * kHashBase + data[i];
  return h;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The value of column `index` as bytes, whatever its storage class (a text
// as its UTF-8, a number as its text); empty for NULL.
std::span<const std::uint8_t> column_bytes(sqlite3_stmt* stmt, int index) {
  const void* data = sqlite3_column_blob(stmt, index);
  const int size = sqlite3_column_bytes(stmt, index);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

// Runs `sql` and hands every column of every row to `scan`, one row in
// memory at a time, until the scanner has found every id.
Status scan_rows(db::Connection& conn, std::string_view sql, AssetIdScanner& scanner,
                 const std::function<void(sqlite3_stmt*)>& scan) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  while (!scanner.complete()) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    scan(stmt->handle());
  }
  return {};
}

Status scan_columns(db::Connection& conn, std::string_view sql, AssetIdScanner& scanner) {
  return scan_rows(conn, sql, scanner, [&scanner](sqlite3_stmt* row) {
    for (int i = 0; i < sqlite3_column_count(row) && !scanner.complete(); ++i)
      scanner.scan(column_bytes(row, i));
  });
}

// Each object's merged content, one at a time; a log that does not merge
// fails the search.
Status scan_contents(db::Connection& conn, AssetIdScanner& scanner) {
  auto objects = list_objects_with_content(conn);
  if (!objects) return fail(objects.error());
  for (const auto& id : *objects) {
    if (scanner.complete()) break;
    auto state = load_content_doc(conn, id);
    if (!state) return fail(state.error());
    if (*state) scanner.scan(std::span<const std::uint8_t>(**state));
  }
  return {};
}

// A snapshot's text holds its values, icons and definitions as they stood,
// and its content states as arrays of numbers: both are searched, and an
// unreadable snapshot is still searched as text.
Status scan_trash(db::Connection& conn, AssetIdScanner& scanner) {
  return scan_rows(conn, "SELECT snapshot FROM trash WHERE snapshot IS NOT NULL", scanner,
                   [&scanner](sqlite3_stmt* row) {
                     const auto text = column_bytes(row, 0);
                     scanner.scan(text);
                     if (scanner.complete()) return;
                     const std::string_view snapshot(reinterpret_cast<const char*>(text.data()), text.size());
                     for (const auto& state : trash_snapshot_asset_scan(snapshot)) {
                       scanner.scan(std::span<const std::uint8_t>(state));
                       if (scanner.complete()) return;
                     }
                   });
}

// On a guest, an asset waiting for upload exists nowhere else yet: its id is
// taken as found whether or not the content mentioning it is stored here.
Status keep_queued_uploads(db::Connection& conn, AssetIdScanner& scanner) {
  return scan_rows(conn, "SELECT asset_id FROM pending_asset_uploads", scanner,
                   [&scanner](sqlite3_stmt* row) { scanner.scan_exact(column_bytes(row, 0)); });
}

}  // namespace

AssetIdScanner::AssetIdScanner(const std::vector<std::string>& ids, AssetIdSet& found)
    : ids_(ids), found_(found), done_(ids.size(), false) {
  std::map<std::size_t, std::size_t> group_of_length;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    // Every text holds the empty id: found at once, never scanned for.
    if (id.empty()) found_.insert(id);
    if (found_.contains(id)) {
      done_[i] = true;
      continue;
    }
    auto [at, added] = group_of_length.try_emplace(id.size(), groups_.size());
    if (added) {
      LengthGroup group;
      group.length = id.size();
      for (std::size_t k = 1; k < id.size(); ++k) group.top_power *= kHashBase;
      group.filter.assign((std::size_t{1} << kFilterBits) / 64, 0);
      groups_.push_back(std::move(group));
    }
    LengthGroup& group = groups_[at->second];
    const auto* data = reinterpret_cast<const std::uint8_t*>(id.data());
    const std::uint64_t h = hash_of(data, id.size());
    group.by_hash.push_back({h, i});
    const std::size_t b = bucket_of(h);
    group.filter[b / 64] |= std::uint64_t{1} << (b % 64);
    ++group.missing;
    ++missing_;
  }
  for (auto& group : groups_) {
    std::sort(group.by_hash.begin(), group.by_hash.end(),
              [](const Candidate& a, const Candidate& b) { return a.hash < b.hash; });
  }
}

void AssetIdScanner::mark_found(LengthGroup& group, std::size_t id) {
  if (done_[id]) return;
  done_[id] = true;
  found_.insert(ids_[id]);
  --group.missing;
  --missing_;
}

void AssetIdScanner::scan_group(LengthGroup& group, const std::uint8_t* data, std::size_t size) {
  const std::size_t n = group.length;
  if (size < n) return;
  std::uint64_t h = hash_of(data, n);
  for (std::size_t start = 0;; ++start) {
    const std::size_t b = bucket_of(h);
    if ((group.filter[b / 64] >> (b % 64)) & 1) {
      auto it = std::lower_bound(group.by_hash.begin(), group.by_hash.end(), h,
                                 [](const Candidate& c, std::uint64_t v) { return c.hash < v; });
      for (; it != group.by_hash.end() && it->hash == h; ++it) {
        if (!done_[it->id] &&
            std::equal(data + start, data + start + n, ids_[it->id].begin(),
                       [](std::uint8_t a, char c) { return a == static_cast<std::uint8_t>(c); })) {
          mark_found(group, it->id);
          if (group.missing == 0) return;
        }
      }
    }
    if (start + n >= size) return;
    h = (h - data[start] * group.top_power) * kHashBase + data[start + n];
  }
}

void AssetIdScanner::scan(std::span<const std::uint8_t> bytes) {
  for (auto& group : groups_) {
    if (group.missing > 0) scan_group(group, bytes.data(), bytes.size());
  }
}

void AssetIdScanner::scan(std::string_view text) { scan(bytes_of(text)); }

void AssetIdScanner::scan_exact(std::span<const std::uint8_t> bytes) {
  for (auto& group : groups_) {
    if (group.missing > 0 && group.length == bytes.size()) scan_group(group, bytes.data(), bytes.size());
  }
}

void scan_for_asset_ids(std::span<const std::uint8_t> bytes, const std::vector<std::string>& ids,
                        AssetIdSet& found) {
  AssetIdScanner scanner(ids, found);
  scanner.scan(bytes);
}

Result<AssetIdSet> find_referenced_assets(db::Connection& conn, QueuedUploads queued) {
  auto ids = list_asset_ids(conn);
  if (!ids) return fail(ids.error());
  AssetIdSet found;
  if (ids->empty()) return found;
  AssetIdScanner scanner(*ids, found);
  // Cheapest and most likely places first; each stage only adds ids and is
  // skipped once every asset is known to be in use.
  const std::function<Status()> stages[] = {
      [&] { return scan_columns(conn, "SELECT value FROM property_values", scanner); },
      [&] { return scan_contents(conn, scanner); },
      [&] { return scan_columns(conn, "SELECT icon FROM object_types WHERE icon IS NOT NULL", scanner); },
      [&] { return scan_trash(conn, scanner); },
      [&] { return scan_columns(conn, "SELECT icon FROM objects WHERE icon IS NOT NULL", scanner); },
      // Restoring a version brings back both its content and its values.
      [&] { return scan_columns(conn, "SELECT snapshot_bytes, properties_snapshot FROM versions", scanner); },
      [&] { return queued == QueuedUploads::Kept ? keep_queued_uploads(conn, scanner) : Status{}; },
  };
  for (const auto& stage : stages) {
    if (scanner.complete()) break;
    if (auto r = stage(); !r) return fail(r.error());
  }
  return found;
}

Result<std::int64_t> collect_unused_assets(db::Connection& conn, std::int64_t grace_days,
                                           QueuedUploads queued) {
  auto found = find_referenced_assets(conn, queued);
  if (!found) return fail(found.error());
  // Its own transaction, never a caller's: the stamps and the deletion land
  // together or not at all, whatever the caller does afterwards.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  for (const auto& id : *found) {
    if (auto r = db::run(conn, "UPDATE assets SET last_used_at = strftime('%s','now') WHERE id = ?1", {id});
        !r)
      return fail(r.error());
  }
  std::int64_t deleted = 0;
  if (grace_days >= 1) {
    auto n = db::execute(
        conn, "DELETE FROM assets WHERE last_used_at < (CAST(strftime('%s','now') AS INTEGER) - ?1)",
        {saturating_mul(grace_days, kSecondsPerDay)});
    if (!n) return fail(n.error());
    deleted = *n;
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  return deleted;
}

Result<std::optional<std::int64_t>> run_asset_gc_if_due(db::Connection& conn, std::int64_t grace_days,
                                                        std::int64_t min_interval_seconds,
                                                        QueuedUploads queued) {
  auto now = sqlite_now(conn);
  if (!now) return fail(now.error());
  auto last = last_run_at(conn);
  if (!last) return fail(last.error());
  // A clock set back below the last run gives a negative age: no run until
  // it passes that run again by the interval.
  if (*last && saturating_sub(*now, **last) < min_interval_seconds) return std::optional<std::int64_t>();
  auto deleted = collect_unused_assets(conn, grace_days, queued);
  if (!deleted) return fail(deleted.error());
  if (auto r =
          db::run(conn,
                  "INSERT INTO asset_gc_meta (id, last_run_at) VALUES (0, ?1) ON CONFLICT(id) DO UPDATE SET "
                  "last_run_at = excluded.last_run_at",
                  {*now});
      !r)
    return fail(r.error());
  return std::optional<std::int64_t>(*deleted);
}

}  // namespace ombrel
