// The server's wire: reading push bodies and writing the snapshot reply, side
// by side with nlohmann/json's DOM parse and dump of the same texts.
//
//   ./build/bench/wire_bench --benchmark_counters_tabular=true
//
// bytes_per_second is the body (or reply) size over one pass. For the push
// shapes, peak_factor is the most memory held at once while the body is read
// (the ops returned included) over the body's size: the bound a server's
// memory budget for pushes multiplies by.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sync/body_limits.hpp"
#include "core/testing/metadata_op_samples.hpp"
#include "server/wire/push.hpp"
#include "server/wire/snapshot.hpp"

namespace {

// Both counters hold malloc_usable_size, not the size asked for, because operator delete has only
// the pointer to go by: what an allocation adds, its release takes off exactly. They are
// constant-initialised, so allocations made while other statics are being built already find them
// ready.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

}  // namespace

// Replaces the allocator of the whole program, the library's own allocations and the default array
// form included. malloc(0) may return null, which would read as out of memory, so an empty request
// asks for one byte.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // fetch_add returns the total before the addition, so the block's size is added once more to get
  // the total that includes it.
  const long long live = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                         static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // The size has to be read while the block is still allocated, hence before free.
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
// Compilers may call this sized form instead, so it goes through the same accounting.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using ombrel::MetadataOp;
namespace wire = ombrel::wire;

// The 64 bytes left under the limit take the closing brackets and the small overshoot of the loops
// below.
constexpr std::size_t kTarget = ombrel::kRequestBodyLimit - 64;

// Repeats one element as a JSON array. The 2 in the test counts a comma and the closing bracket,
// so the result stays under kTarget; an element too large to fit gives "[]".
std::string fill(const std::string& element) {
  std::string body = "[";
  while (body.size() + element.size() + 2 < kTarget) {
    if (body.size() > 1) body += ",";
    body += element;
  }
  body += "]";
  return body;
}

// Cycles through the sample ops. An op's length is known only once it is written, so the loop
// stops within 4096 bytes of the target to leave room for the last one.
std::string mixed_push() {
  const auto samples = ombrel::testing::metadata_op_samples();
  std::string body = "[";
  for (std::size_t i = 0; body.size() < kTarget - 4096; ++i) {
    if (i) body += ",";
    samples[i % samples.size()].serialize_into(body);
  }
  body += "]";
  return body;
}

std::string tiny_ops() { return fill(R"({"kind":"delete_tag","id":"t"})"); }

// A single op whose unread member holds nearly the whole body: two bytes of text for each number,
// and almost nothing to keep in the result.
std::string unknown_zeros() {
  std::string body = R"([{"kind":"delete_tag","id":"t","x":[0)";
  while (body.size() < kTarget) body += ",0";
  body += "]}]";
  return body;
}

std::string deep_ops() {
  // The body's array and the op's object take two levels: 125 more is the most
  // a body may nest.
  return fill(R"({"kind":"delete_tag","id":"t","x":)" + std::string(125, '[') + std::string(125, ']') + "}");
}

// One op nested as deep as allowed: what one op's buffer costs over its text
// while it is held (each op's buffer is freed once read).
std::string one_deep_op() {
  // This body is only 287 bytes, so fixed costs show: a buffer of 1024 bytes alone would give a
  // peak_factor above 3.
  return R"([{"kind":"delete_tag","id":"t","x":)" + std::string(125, '[') + std::string(125, ']') + "}]";
}

constexpr int kShapes = 5;

// The first call builds all the texts and later ones return references to them. The order here
// must match kShapeNames, and `which` is not range-checked.
const std::string& shape(int which) {
  static const std::string texts[kShapes] = {mixed_push(), tiny_ops(), unknown_zeros(), deep_ops(), one_deep_op()};
  return texts[which];
}

// Lowers the peak to the current level, reads the body once and takes the rise. With 5000 bytes
// held before, a peak of 8000 and a body of 1000, the factor is 3. The body is already in
// `before`, so it is not counted.
double peak_factor(const std::string& body) {
  const long long before = g_live.load();
  g_peak.store(before);
  {
    auto ops = wire::read_push_body(body);
    if (!ops) std::abort();
    benchmark::DoNotOptimize(ops);
  }
  return static_cast<double>(g_peak.load() - before) / static_cast<double>(body.size());
}

void ReadPush(benchmark::State& state) {
  const std::string& body = shape(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto ops = wire::read_push_body(body);
    if (!ops) state.SkipWithError(ops.error().text().c_str());
    benchmark::DoNotOptimize(ops);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  // Taken after the loop, so this extra read is not timed.
  state.counters["peak_factor"] = peak_factor(body);
}

void NlohmannParsePush(benchmark::State& state) {
  const std::string& body = shape(static_cast<int>(state.range(0)));
  // Each tree is destroyed within its pass, so the time includes freeing it.
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

const char* const kShapeNames[kShapes] = {"mixed", "tiny_ops", "unknown_zeros", "deep_127", "one_deep_127"};

wire::WorkspaceSnapshot big_snapshot() {
  using namespace ombrel;
  wire::WorkspaceSnapshot s;
  s.object_types.push_back(ObjectType{"page", "Page", "Pages", "📄", std::nullopt, true, 0, 1, 2, std::nullopt, std::nullopt});
  for (int i = 0; i < 10'000; ++i) {
    // The added number always has twelve digits, which keeps each id at the 36 characters of a
    // UUID.
    const std::string id = "0b4c6f3e-8d2a-4f7b-9c1e-" + std::to_string(100000000000 + i);
    // The title carries quotes and accented letters, so the writers meet escapes and multi-byte
    // text in each object.
    s.objects.push_back(Object{id, "page", "Objet n° " + std::to_string(i) + " \"cité\"", std::nullopt, false,
                               std::nullopt, 1700000000 + i, 1700000100 + i, "ana", "bob"});
    s.object_values.push_back(wire::ObjectValues{id, {PropertyValue{id, "statut", "[\"todo\"]"}}, {}});
    s.tree_entries.push_back(TreeEntry{id, "object", std::nullopt, i});
    s.object_tags.emplace_back(id, "urgent");
    // One object in ten is also a task: 1,000 tasks for 10,000 objects.
    if (i % 10 == 0)
      s.pm_tasks.push_back(TaskDetails{id, "bug", "todo", "ws", std::nullopt, "[]", "2026-01-31", "ana", "[]",
                                       "bob", std::nullopt, std::nullopt, i, 1700000000, i});
  }
  s.tags.push_back(Tag{"urgent", "Urgent", "#f00"});
  s.snapshot_at = 1700000000;
  s.revision = 12345;
  s.my_role = "editor";
  return s;
}

const wire::WorkspaceSnapshot& snapshot() {
  static const wire::WorkspaceSnapshot s = big_snapshot();
  return s;
}

void WriteSnapshot(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    // The string starts empty on each pass, so growing it is part of the time.
    std::string out;
    wire::snapshot_serialize(out, snapshot());
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void NlohmannDumpSnapshot(benchmark::State& state) {
  std::string text;
  wire::snapshot_serialize(text, snapshot());
  // Parsed before the loop from the wire's own output, so only dump is timed, on the same content.
  const auto doc = nlohmann::json::parse(text);
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    // The size comes from dump's text, which may differ in length from the wire's.
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgName("shape");
  for (int i = 0; i < kShapes; ++i) b->Arg(i);
}

}  // namespace

BENCHMARK(ReadPush)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParsePush)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDumpSnapshot)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Lists what each shape number in the results stands for, and builds the bodies before a
  // benchmark runs.
  for (int i = 0; i < kShapes; ++i)
    std::printf("shape %d = %s, %zu bytes\n", i, kShapeNames[i], shape(i).size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
