// The content store and the content passes against yjs on the same work:
// loading an object whose log holds the first edits of an editing trace
// (merging them into one state), and the toggle batch read over thousands
// of stored documents. The yjs figures come from a Node child run in the
// same process run, on the same data, and the ratios are printed at the end.
//
//   node bench/content/content_bench.mjs generate --out DIR
//   content_bench --data=DIR [--node=node] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/content/content_migration/toggle.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "json/record.hpp"

namespace {

using namespace ombrel;

// load_data() turns two binary files into two temporary databases, one with a single long log and
// one with many documents, and must succeed before any benchmark runs, since they read these
// globals. Keeper notes each native time as it is reported. Once the benchmarks are over, main has
// the Node child measure the same folder and sets its times beside the noted ones.
std::string gDir;
std::string gNode = "node";
// Declared before the connections so that it is destroyed after them: the databases are closed
// before their directory object goes.
std::optional<testing::TempDir> gTemp;
std::optional<db::Connection> gTraceDb;
std::optional<db::Connection> gDocsDb;
std::size_t gTraceUpdates = 0;
std::size_t gDocuments = 0;

// A file that can't be opened gives an empty string, which load_data takes as a failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian, read from the highest byte down: the bytes 01 02 00 00 give 2 * 256 + 1 = 513.
// The cast to an unsigned byte stops values from 0x80 up being sign-extended. Four bytes must
// remain at `at`.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(k)]);
  return v;
}

ContentUpdate bytes_at(const std::string& s, std::size_t at, std::size_t len) {
  return {reinterpret_cast<const std::uint8_t*>(s.data() + at), len};
}

// Fills the slot only once the schema is migrated, so a failure leaves it empty. gTemp must be set
// beforehand.
bool open_db(std::optional<db::Connection>& slot, const std::string& name) {
  auto conn = open_workspace_db(*gTemp / name);
  if (!conn || !migrate_workspace_db(*conn)) return false;
  slot.emplace(std::move(*conn));
  return true;
}

bool load_data() {
  gTemp.emplace();
  const std::string trace = read_file(gDir + "/trace/updates.bin");
  const std::string docs = read_file(gDir + "/docs.bin");
  if (trace.empty() || docs.empty() || !open_db(gTraceDb, "trace.db") || !open_db(gDocsDb, "docs.db")) return false;
  // One transaction per database, so that the thousands of appends are not each committed alone.
  if (!gTraceDb->execute_batch("BEGIN")) return false;
  // Each record is a length then its bytes: a 10-byte update at 0 puts the next at 14. The counter
  // goes up only after an append that succeeded.
  for (std::size_t at = 0; at + 4 <= trace.size(); ++gTraceUpdates) {
    const std::uint32_t len = u32_at(trace, at);
    if (!append_content_update(*gTraceDb, "trace", bytes_at(trace, at + 4, len), std::nullopt)) return false;
    at += 4 + len;
  }
  if (!gTraceDb->execute_batch("COMMIT")) return false;
  if (!gDocsDb->execute_batch("BEGIN")) return false;
  // Here a count comes before the records. A document of two updates of 3 and 5 bytes takes 4 + 7
  // + 9 = 20 bytes. gDocuments numbers the ids from doc-0 and ends as the total.
  for (std::size_t at = 0; at + 4 <= docs.size(); ++gDocuments) {
    const std::uint32_t n = u32_at(docs, at);
    at += 4;
    const std::string id = "doc-" + std::to_string(gDocuments);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t len = u32_at(docs, at);
      if (!append_content_update(*gDocsDb, id, bytes_at(docs, at + 4, len), std::nullopt)) return false;
      at += 4 + len;
    }
  }
  return static_cast<bool>(gDocsDb->execute_batch("COMMIT"));
}

void BM_LoadContentDoc(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = load_content_doc(*gTraceDb, "trace");
    if (!loaded || !*loaded) state.SkipWithError("chargement impossible");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["updates"] = static_cast<double>(gTraceUpdates);
}
// The minimum time becomes part of the benchmark's reported name, and main looks the result up by
// that name: change one and the other must follow.
BENCHMARK(BM_LoadContentDoc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ToggleBatchRead(benchmark::State& state) {
  std::size_t offered = 0;
  for (auto _ : state) {
    auto batch = read_toggle_migration_items(*gDocsDb);
    if (!batch) state.SkipWithError("lecture impossible");
    offered = batch->items.size();
    benchmark::DoNotOptimize(batch);
  }
  state.counters["documents"] = static_cast<double>(gDocuments);
  // Shows how many items the last batch held, beside the number of documents stored.
  state.counters["offered"] = static_cast<double>(offered);
}
BENCHMARK(BM_ToggleBatchRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration, in milliseconds, for the ratios.
class Keeper : public benchmark::ConsoleReporter {
 public:
  // Aggregates such as means are passed over, and with repetitions the last run's time stays. The
  // times are in milliseconds because both benchmarks ask for that unit. The base class still
  // prints its usual lines.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ms;
};

std::optional<json::Value> measure_yjs() {
  const std::string script = std::string(BENCH_SOURCE_DIR) + "/content/content_bench.mjs";
  const std::string command = gNode + " " + script + " measure --data " + gDir;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The output is read to its end first, then pclose waits for the child; a non-zero status
  // discards what was read.
  if (pclose(pipe) != 0) return std::nullopt;
  // Only the first line is parsed; without a newline, find returns npos and substr takes the whole
  // text.
  auto value = json::parse(out.substr(0, out.find('\n')));
  if (!value) return std::nullopt;
  return *value;
}

// A whole figure such as 12 may be parsed as an unsigned integer and 12.5 as a float, so both
// kinds are accepted. Anything else, or a missing key, counts as 0.
double number(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (m == nullptr) return 0;
  if (m->kind() == json::Value::Kind::Float) return m->as_float();
  if (m->kind() == json::Value::Kind::UInt) return static_cast<double>(m->as_uint());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments not recognised here go on to the benchmark library, which expects the program's name
  // first.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) gDir = argv[i] + 7;
    else if (std::strncmp(argv[i], "--node=", 7) == 0) gNode = argv[i] + 7;
    else rest.push_back(argv[i]);
  }
  if (gDir.empty() || !load_data()) {
    std::fprintf(stderr, "[ombrel] content_bench : données illisibles (--data=DOSSIER de bench/content/content_bench.mjs)\n");
    return 2;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  Keeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  // Run after the native benchmarks, so the two sides never compete for the processor.
  auto yjs = measure_yjs();
  if (!yjs) {
    std::fprintf(stderr, "[ombrel] content_bench : mesure yjs impossible\n");
    return 1;
  }
  const double load = keeper.ms["BM_LoadContentDoc/min_time:2.000"];
  const double toggles = keeper.ms["BM_ToggleBatchRead/min_time:2.000"];
  std::printf("\n%-44s %12s %12s %8s\n", "", "natif (ms)", "yjs (ms)", "rapport");
  // The ratio is yjs over native: 30 ms against 10 ms prints 3.0x, and above 1 the native side is
  // faster.
  std::printf("%-44s %12.2f %12.2f %7.1fx\n", ("load_content_doc, " + std::to_string(gTraceUpdates) + " updates").c_str(),
              load, number(*yjs, "loadMs"), number(*yjs, "loadMs") / load);
  std::printf("%-44s %12.2f %12.2f %7.1fx\n",
              ("lot toggle, " + std::to_string(gDocuments) + " documents").c_str(), toggles, number(*yjs, "toggleMs"),
              number(*yjs, "toggleMs") / toggles);
  return 0;
}
