// Reading stored trash snapshots: a large current snapshot (many values and a
// big content state), and a legacy text that first fails the current reader.
//
//   ./build/bench/trash_snapshot_bench --benchmark_counters_tabular=true
//
// bytes_per_second is the snapshot text size over the time of one reading.
#include <benchmark/benchmark.h>

#include <string>

#include "core/records/trash_snapshot.hpp"

namespace {

// Each of the 2,000 rounds adds one property value, one relation and one tag, so reading exercises
// long lists as well as the 1 MiB content state.
ombrel::TrashSnapshot large_snapshot() {
  ombrel::TrashSnapshot s{.snapshot_version = 6};
  s.entry = ombrel::TreeEntry{"o", "object", "parent", 1};
  s.object = ombrel::Object{"o", "page", "Page", "📄", false, std::nullopt, 1, 2, "p", "p"};
  for (int i = 0; i < 2000; ++i) {
    // The value is itself JSON text: i = 7 stores ["valeur","7"], whose quotes must be escaped
    // again when the snapshot is written as JSON.
    s.property_values.push_back({"o", "definition-" + std::to_string(i), "[\"valeur\",\"" + std::to_string(i) + "\"]"});
    s.relation_values.push_back({"o", "relation", "target-" + std::to_string(i), i});
    s.tags.push_back("tag-" + std::to_string(i));
  }
  s.content_state = ombrel::ContentBytes(1 << 20);
  // The cast keeps the low eight bits, so i = 9 gives 279 - 256 = 23; 31 being odd, each run of
  // 256 bytes holds every byte value once.
  for (std::size_t i = 0; i < s.content_state->size(); ++i) (*s.content_state)[i] = static_cast<std::uint8_t>(i * 31);
  return s;
}

std::string legacy_text() {
  std::string text = R"({"node":{"id":"n","type":"folder","name":"Dossier"},"children":[)";
  for (int i = 0; i < 2000; ++i) {
    if (i) text += ',';
    // The root's node is an object with named keys, a child's a positional array: i = 7 begins
    // {"node":["c7","n","document".
    text += R"({"node":["c)" + std::to_string(i) + R"(","n","document","Doc",null,0,1,2,"p"],"yjs_state":[1,2,3,4]})";
  }
  return text + "]}";
}

void read_stored(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto stored = ombrel::parse_trash_snapshot(text, "(bench)");
    if (!stored) state.SkipWithError(stored.error().display().c_str());
    benchmark::DoNotOptimize(stored);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadCurrentSnapshot(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; static
  // builds the text once, outside the timed loop.
  static const std::string text = ombrel::write_trash_snapshot(large_snapshot());
  read_stored(state, text);
}
BENCHMARK(BM_ReadCurrentSnapshot)->Unit(benchmark::kMillisecond);

void BM_ReadLegacySnapshot(benchmark::State& state) {
  static const std::string text = legacy_text();
  read_stored(state, text);
}
BENCHMARK(BM_ReadLegacySnapshot)->Unit(benchmark::kMillisecond);

void BM_WriteCurrentSnapshot(benchmark::State& state) {
  static const ombrel::TrashSnapshot snapshot = large_snapshot();
  // Set inside the loop, as the size is known only once a text is written; the snapshot is const,
  // so the last size stands for all iterations.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = ombrel::write_trash_snapshot(snapshot);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCurrentSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
