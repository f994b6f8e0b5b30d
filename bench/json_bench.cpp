// Reading and writing a large list of workspace-object records, side by side
// with nlohmann/json parsing the same text into its DOM.
//
//   ./build/bench/json_bench --benchmark_counters_tabular=true
//
// bytes_per_second is the JSON text size over the time of one pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace {

// The shape of the workspace object record: ten fields, four optional texts.
struct BenchObject {
  std::string id;
  std::string object_type_id;
  std::string name;
  std::optional<std::string> icon;
  bool is_template = false;
  std::optional<std::string> template_target_type_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> created_by;
  std::optional<std::string> updated_by;
};

constexpr auto describe(std::type_identity<BenchObject>) {
  using ombrel::json::field;
  return ombrel::json::record(
      "Object", field("id", &BenchObject::id), field("object_type_id", &BenchObject::object_type_id),
      field("name", &BenchObject::name), field("icon", &BenchObject::icon),
      field("is_template", &BenchObject::is_template),
      field("template_target_type_id", &BenchObject::template_target_type_id),
      field("created_at", &BenchObject::created_at), field("updated_at", &BenchObject::updated_at),
      field("created_by", &BenchObject::created_by), field("updated_by", &BenchObject::updated_by).with_default());
}

constexpr std::size_t kRecords = 100'000;

std::string uuid_like(std::uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-8%03llx-%012llx", static_cast<unsigned long long>(n * 2654435761u % 0xffffffffu),
                static_cast<unsigned long long>(n % 0xffff), static_cast<unsigned long long>(n % 0xfff),
                static_cast<unsigned long long>((n * 7) % 0xfff), static_cast<unsigned long long>(n * 40503u));
  return buf;
}

const std::vector<BenchObject>& records() {
  static const std::vector<BenchObject> list = [] {
    std::vector<BenchObject> v;
    v.reserve(kRecords);
    for (std::uint64_t i = 0; i < kRecords; ++i) {
      BenchObject o;
      o.id = uuid_like(i);
      o.object_type_id = i % 3 == 0 ? "page" : i % 3 == 1 ? "task" : uuid_like(i / 3);
      o.name = "Note de réunion n°" + std::to_string(i) + (i % 10 == 0 ? " \"urgent\"\tà relire" : "");
      if (i % 2 == 0) o.icon = "📄";
      o.is_template = i % 50 == 0;
      if (o.is_template) o.template_target_type_id = "task";
      o.created_at = 1'700'000'000 + static_cast<std::int64_t>(i);
      o.updated_at = o.created_at + 3600;
      o.created_by = uuid_like(i % 17);
      if (i % 4 != 0) o.updated_by = uuid_like(i % 13);
      v.push_back(std::move(o));
    }
    return v;
  }();
  return list;
}

const std::string& text() {
  static const std::string t = ombrel::json::to_text(records());
  return t;
}

void ReadRecords(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto list = ombrel::json::from_text<std::vector<BenchObject>>(t);
    if (!list || list->size() != kRecords) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

// The same into a list read before: its storage is reused, which takes the
// allocation of a fresh 30 MB array (and its page faults) out of the figure.
void ReadRecordsReusingList(benchmark::State& state) {
  const std::string& t = text();
  std::vector<BenchObject> list;
  for (auto _ : state) {
    if (!ombrel::json::from_text_into(t, list) || list.size() != kRecords) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

void WriteRecords(benchmark::State& state) {
  const auto& list = records();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out;
    ombrel::json::write(out, list);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void ParseValue(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto value = ombrel::json::parse(t);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

void NlohmannParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

void NlohmannDump(benchmark::State& state) {
  const auto dom = nlohmann::json::parse(text());
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = dom.dump();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRecordsReusingList)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
