// Reading and writing a large list of workspace-object records, side by side
// with reference libraries on the same text: nlohmann/json, RapidJSON (DOM
// parse, and its writer driven from the same records) and simdjson (DOM parse,
// the ceiling). RapidJSON and simdjson are measured when their packages are
// installed.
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

#ifdef OMBREL_BENCH_RAPIDJSON
// SSE2 is in every x86-64: the fastest RapidJSON this build's target allows.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef OMBREL_BENCH_SIMDJSON
#include <simdjson.h>
#endif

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

// The same into a list read before: its storage, and that of its elements'
// texts, is reused, which takes the allocation of a fresh 30 MB array and of
// its 400,000 texts out of the figure.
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

#ifdef OMBREL_BENCH_RAPIDJSON
// Into a fresh document each pass, like ReadRecords into a fresh list.
template <unsigned Flags>
void RapidJsonParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    rapidjson::Document dom;
    dom.Parse<Flags>(t.data(), t.size());
    if (dom.HasParseError() || !dom.IsArray() || dom.Size() != kRecords) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

void rapidjson_text(rapidjson::Writer<rapidjson::StringBuffer>& w, const std::optional<std::string>& v) {
  if (v)
    w.String(v->data(), static_cast<rapidjson::SizeType>(v->size()));
  else
    w.Null();
}

// RapidJSON's writer fed from the records, field by field: the same work as
// WriteRecords, into RapidJSON's own buffer.
void RapidJsonWrite(benchmark::State& state) {
  const auto& list = records();
  std::size_t size = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    for (const BenchObject& o : list) {
      w.StartObject();
      w.Key("id");
      w.String(o.id.data(), static_cast<rapidjson::SizeType>(o.id.size()));
      w.Key("object_type_id");
      w.String(o.object_type_id.data(), static_cast<rapidjson::SizeType>(o.object_type_id.size()));
      w.Key("name");
      w.String(o.name.data(), static_cast<rapidjson::SizeType>(o.name.size()));
      w.Key("icon");
      rapidjson_text(w, o.icon);
      w.Key("is_template");
      w.Bool(o.is_template);
      w.Key("template_target_type_id");
      rapidjson_text(w, o.template_target_type_id);
      w.Key("created_at");
      w.Int64(o.created_at);
      w.Key("updated_at");
      w.Int64(o.updated_at);
      w.Key("created_by");
      rapidjson_text(w, o.created_by);
      w.Key("updated_by");
      rapidjson_text(w, o.updated_by);
      w.EndObject();
    }
    w.EndArray();
    size = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  // The same work only if it gave the same text.
  {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    rapidjson::Document dom;
    dom.Parse(text().data(), text().size());
    dom.Accept(w);
    if (std::string_view(buffer.GetString(), buffer.GetSize()) != text()) state.SkipWithError("not the same text");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
#endif

#ifdef OMBREL_BENCH_SIMDJSON
// One parser kept across passes, as simdjson is meant to be used: its DOM
// storage is reused.
void SimdjsonParse(benchmark::State& state) {
  const simdjson::padded_string t(text());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element dom;
    if (parser.parse(t).get(dom) != simdjson::SUCCESS || dom.get_array().size() != kRecords)
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
#endif

BENCHMARK(ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRecordsReusingList)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);
#ifdef OMBREL_BENCH_RAPIDJSON
BENCHMARK(RapidJsonParse<rapidjson::kParseDefaultFlags>)->Name("RapidJsonParse")->Unit(benchmark::kMillisecond);
// With the UTF-8 check our reader always makes.
BENCHMARK(RapidJsonParse<rapidjson::kParseValidateEncodingFlag>)
    ->Name("RapidJsonParseValidatingUtf8")
    ->Unit(benchmark::kMillisecond);
#endif
#ifdef OMBREL_BENCH_SIMDJSON
BENCHMARK(SimdjsonParse)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(ParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRecords)->Unit(benchmark::kMillisecond);
#ifdef OMBREL_BENCH_RAPIDJSON
BENCHMARK(RapidJsonWrite)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
