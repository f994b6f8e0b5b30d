// Writing and reading a queue of 100,000 mixed metadata operations: a
// quarter carry a core record (every record kind in turn), a quarter append
// four object events, half are deletes. Each is measured beside the JSON
// layer's own floor on the same data in the same run:
//
//   BM_ParseTexts  json::parse of every op text    BM_ReadOps   MetadataOp::deserialize
//   BM_WriteFields json::to_text of what each op carries   BM_WriteOps  MetadataOp::serialize
//
//   ./build/bench/metadata_op_bench --benchmark_counters_tabular=true
//
// Reading should stay within twice the parse time; writing should take no
// longer than writing the carried records alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/sync/metadata_op.hpp"
#include "core/testing/metadata_op_samples.hpp"

namespace {

using ombrel::MetadataOp;

constexpr std::size_t kOps = 100000;

std::vector<MetadataOp> mixed_ops() {
  const auto samples = ombrel::testing::metadata_op_samples();
  std::vector<const MetadataOp*> carrying;
  for (const auto& op : samples)
    std::visit(
        [&](const auto& fields) {
          if constexpr (requires { fields.record; }) carrying.push_back(&op);
        },
        op.data);
  ombrel::ObjectEvent event{"", "object-0000-0000", "property", "definition", "Statut", std::nullopt, "\"a\"",
                            "\"b\"", 1700000000123, 0, "profile", false, std::nullopt};
  std::vector<MetadataOp> ops;
  ops.reserve(kOps);
  for (std::size_t i = 0; i < kOps; ++i) {
    const std::string id = "0f3c9a52-8d4e-4b7a-9c1d-" + std::to_string(100000000000 + i);
    switch (i % 4) {
      case 0:
        ops.push_back(*carrying[(i / 4) % carrying.size()]);
        break;
      case 1: {
        MetadataOp::AppendObjectEvents append;
        for (int k = 0; k < 4; ++k) {
          event.id = id + "-" + std::to_string(k);
          event.ordinal = k;
          append.events.push_back(event);
        }
        ops.push_back(std::move(append));
        break;
      }
      case 2: ops.push_back(MetadataOp::DeleteTag{id}); break;
      default: ops.push_back(MetadataOp::DeleteObject{id}); break;
    }
  }
  return ops;
}

const std::vector<MetadataOp>& ops() {
  static const std::vector<MetadataOp> all = mixed_ops();
  return all;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    out.reserve(kOps);
    for (const auto& op : ops()) out.push_back(op.serialize());
    return out;
  }();
  return all;
}

void count(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& t : texts()) bytes += t.size();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOps));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ParseTexts(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& text : texts()) {
      auto value = ombrel::json::parse(text);
      benchmark::DoNotOptimize(value);
    }
  count(state);
}
BENCHMARK(BM_ParseTexts)->Unit(benchmark::kMillisecond);

void BM_ReadOps(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& text : texts()) {
      auto op = MetadataOp::deserialize(text);
      if (!op) state.SkipWithError(op.error().display().c_str());
      benchmark::DoNotOptimize(op);
    }
  count(state);
}
BENCHMARK(BM_ReadOps)->Unit(benchmark::kMillisecond);

void BM_WriteFields(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& op : ops()) {
      std::string text = std::visit([](const auto& fields) { return ombrel::json::to_text(fields); }, op.data);
      benchmark::DoNotOptimize(text);
    }
  count(state);
}
BENCHMARK(BM_WriteFields)->Unit(benchmark::kMillisecond);

void BM_WriteOps(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& op : ops()) {
      std::string text = op.serialize();
      benchmark::DoNotOptimize(text);
    }
  count(state);
}
BENCHMARK(BM_WriteOps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
