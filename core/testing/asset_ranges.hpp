// What the asset range benchmarks share: a count of the bytes allocated
// through operator new (live and peak), the best of several measured runs,
// a large patterned asset, and the reference reading of its ranges with raw
// sqlite3_blob_read loops.
//
// This header replaces the global operator new and delete: include it from
// exactly one file of a program (a benchmark's only source).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "core/content/assets.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/testing/bench_support.hpp"

namespace ombrel::testing {
inline std::atomic<std::int64_t> g_allocated_live{0};
inline std::atomic<std::int64_t> g_allocated_peak{0};
}  // namespace ombrel::testing

// Out of line, so that the compiler never pairs a caller's new with the free
// inside these.
[[gnu::noinline]] void* operator new(std::size_t size) {
  using namespace ombrel::testing;
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  const std::int64_t live =
      g_allocated_live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t peak = g_allocated_peak.load();
  while (live > peak && !g_allocated_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* base = static_cast<char*>(p) - 16;
  ombrel::testing::g_allocated_live.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(base)));
  std::free(base);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace ombrel::testing {

// One measured run: its time and the most it allocated above what was live
// when it began.
struct RangeRun {
  double ms = 0;
  std::int64_t peak_bytes = 0;
};

// The most allocated since its construction above what was live then.
class AllocationPeak {
 public:
  AllocationPeak() : before_(g_allocated_live.load()) { g_allocated_peak = before_; }
  std::int64_t bytes() const { return g_allocated_peak.load() - before_; }

 private:
  std::int64_t before_;
};

// The best time over runs, and the highest peak.
inline void keep_best(RangeRun& best, const RangeRun& r) {
  best.ms = std::min(best.ms, r.ms);
  best.peak_bytes = std::max(best.peak_bytes, r.peak_bytes);
}
inline RangeRun no_run_yet() { return {1e300, 0}; }

// Stores `bytes` of a fixed pattern as asset `id`; its rowid.
inline std::int64_t insert_patterned_asset(db::Connection& conn, std::string_view id, std::uint64_t bytes) {
  {
    db::Bytes big(bytes);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131 + 7);
    must(insert_asset_if_absent(conn, id, "video/mp4", big));
  }
  return must(asset_blob_info(conn, id))->rowid;
}

// Times the reading of an asset range after range (`read(at)` answers the
// middle byte of the range at `at`) and follows its allocations.
template <class Read>
RangeRun read_ranges_through(std::uint64_t asset_bytes, std::uint64_t range_bytes, Read&& read) {
  const AllocationPeak peak;
  std::uint64_t sum = 0;
  const auto t = BenchClock::now();
  for (std::uint64_t at = 0; at < asset_bytes; at += range_bytes) sum += read(at);
  const RangeRun run{ms_since(t), peak.bytes()};
  if (sum == 0) std::printf("(somme nulle)\n");
  return run;
}

enum class RawHandles { OnePerRange, OneForAll };
enum class RawBuffers { OnePerRange, OneForAll };

// The raw loop over an asset's ranges: one handle for the whole file or, as
// separate requests arrive, one per range; one buffer reused or, as an
// answer carries its own bytes away, one per range.
inline RangeRun read_raw_ranges(db::Connection& conn, std::int64_t rowid, std::uint64_t asset_bytes,
                                std::uint64_t range_bytes, RawHandles handles, RawBuffers buffers) {
  const AllocationPeak peak;
  std::vector<std::uint8_t> shared(buffers == RawBuffers::OneForAll ? range_bytes : 0);
  std::uint64_t sum = 0;
  const auto t = BenchClock::now();
  sqlite3_blob* blob = nullptr;
  for (std::uint64_t at = 0; at < asset_bytes; at += range_bytes) {
    std::vector<std::uint8_t> own(buffers == RawBuffers::OnePerRange ? range_bytes : 0);
    auto& buffer = buffers == RawBuffers::OnePerRange ? own : shared;
    if (blob == nullptr &&
        sqlite3_blob_open(conn.handle(), "main", "assets", "asset_bytes", rowid, 0, &blob) != SQLITE_OK)
      std::exit(1);
    if (sqlite3_blob_read(blob, buffer.data(), static_cast<int>(range_bytes), static_cast<int>(at)) !=
        SQLITE_OK)
      std::exit(1);
    sum += buffer[buffer.size() / 2];
    if (handles == RawHandles::OnePerRange) {
      sqlite3_blob_close(blob);
      blob = nullptr;
    }
  }
  if (blob != nullptr) sqlite3_blob_close(blob);
  const RangeRun run{ms_since(t), peak.bytes()};
  if (sum == 0) std::printf("(somme nulle)\n");
  return run;
}

}  // namespace ombrel::testing
