// The asset collection: the assets that nothing in the workspace mentions
// any more are deleted once they have gone unused for a grace period (the
// setting `asset_gc_grace_days`, 7 days by default; 0 or below deletes
// nothing). Each machine collects its own copy, at most once a day: the gate
// keeps its last run in `asset_gc_meta`, which never travels.
//
// An asset counts as in use when its id occurs, byte for byte, anywhere in:
// a property value, an object's merged content, a Type's icon, an object's
// own icon, a trash snapshot (its text, and the content states it holds),
// a version (its content state and its properties snapshot), and, on a
// guest's copy, the queue of uploads still to send (until the host has it,
// this copy is the only one). The search runs before any write; assets found
// are stamped `last_used_at`, then those stamped longer ago than the grace
// are deleted, both in one transaction of the collection's own.
//
// The search looks for every id at once: one pass over the bytes per
// distinct id length, each window's rolling hash looked up among the ids of
// that length, instead of comparing each id with each window.
//
// Thread safety: on the caller's connection, used by one thread. Two
// connections may run the gate on one file: the second within the interval
// does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

using AssetIdSet = std::set<std::string>;

// Whether assets still queued for upload count as in use. Kept when the
// application collects a workspace held on a remote server; collectable on
// a host, whose queue never drains.
enum class QueuedUploads { Collectable, Kept };

// Collects when the last run is at least `min_interval_seconds` old (by the
// database clock) or there was none; none when it was too recent. The run
// is stamped after the collection has committed; a failure leaves the stamp
// as it was, so the next call tries again.
Result<std::optional<std::int64_t>> run_asset_gc_if_due(db::Connection& conn, std::int64_t grace_days,
                                                        std::int64_t min_interval_seconds,
                                                        QueuedUploads queued = QueuedUploads::Collectable);

// Stamps the assets in use and deletes those unused for more than the grace
// (strictly); the number deleted. Needs a connection in autocommit mode: its
// transaction never joins a caller's. A content log that cannot be merged
// fails it before anything is written.
Result<std::int64_t> collect_unused_assets(db::Connection& conn, std::int64_t grace_days,
                                           QueuedUploads queued = QueuedUploads::Collectable);

// The ids of the stored assets found in use. Stops reading as soon as every
// asset is found. An empty id counts as found.
Result<AssetIdSet> find_referenced_assets(db::Connection& conn,
                                          QueuedUploads queued = QueuedUploads::Collectable);

// Adds to `found` each id of `ids` that occurs in `bytes` and is not in it
// yet.
void scan_for_asset_ids(std::span<const std::uint8_t> bytes, const std::vector<std::string>& ids,
                        AssetIdSet& found);

// Looks for many ids at once in a stream of byte strings; an id found once
// is not looked for again. Building it costs one pass over the ids.
class AssetIdScanner {
 public:
  // The ids already in `found` are not looked for; found ids are added to it.
  AssetIdScanner(const std::vector<std::string>& ids, AssetIdSet& found);

  void scan(std::span<const std::uint8_t> bytes);
  void scan(std::string_view text);
  // Finds an id only when it is the whole of `bytes`.
  void scan_exact(std::span<const std::uint8_t> bytes);
  // Every id is found: nothing is left to look for.
  bool complete() const { return missing_ == 0; }

 private:
  struct Candidate {
    std::uint64_t hash;
    std::size_t id;  // index in ids_
  };
  // The missing ids of one length, by rolling hash.
  struct LengthGroup {
    std::size_t length = 0;
    std::uint64_t top_power = 1;        // base^(length - 1), to drop the leaving byte
    std::vector<Candidate> by_hash;     // sorted by hash
    std::vector<std::uint64_t> filter;  // one bit per hash bucket: most windows stop here
    std::size_t missing = 0;
  };

  void scan_group(LengthGroup& group, const std::uint8_t* data, std::size_t size);
  void mark_found(LengthGroup& group, std::size_t id);

  const std::vector<std::string>& ids_;
  AssetIdSet& found_;
  std::vector<bool> done_;
  std::vector<LengthGroup> groups_;
  std::size_t missing_ = 0;
};

}  // namespace ombrel
