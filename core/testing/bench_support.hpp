// Helpers of the benchmarks: a benchmark has no test runner to report to,
// so a failed step ends it at once rather than measuring a broken setup.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "core/workspace_db.hpp"

namespace ombrel::testing {

template <class T>
T must(Result<T> r) {
  if (!r) std::abort();
  return std::move(*r);
}
inline void must(const Status& s) {
  if (!s) std::abort();
}

using BenchClock = std::chrono::steady_clock;

// Milliseconds since `t`.
inline double ms_since(BenchClock::time_point t) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - t).count();
}

// The machine's load as /proc/loadavg gives it, printed beside a figure
// measured while other work may run; empty where it cannot be read.
inline std::string machine_load() {
  std::string text;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, f)) text = buffer;
    std::fclose(f);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A workspace database at `path`, opened and brought to the current schema.
inline db::Connection migrated_workspace(const std::filesystem::path& path) {
  auto conn = must(open_workspace_db(path));
  must(migrate_workspace_db(conn));
  return conn;
}

// The same on a fresh file: whatever an earlier run left at `path` (with its
// write-ahead log) is removed first.
inline db::Connection fresh_migrated_workspace(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-wal");
  std::filesystem::remove(path.string() + "-shm");
  return migrated_workspace(path);
}

}  // namespace ombrel::testing
