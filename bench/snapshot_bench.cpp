// A workspace of 10,000 and of 100,000 objects (a value, a tag and a
// reference each) and 2,000 journal events: the server builds and writes its
// snapshot, the client reads it and applies it to a fresh database
// (re-indexing included), beside a raw sqlite3 loop inserting the same rows
// in one transaction. Also: a second application of the same snapshot
// (which writes nothing), reading the body beside json::parse of the same
// text, the up-to-date test, the memory a trash name takes from a 4 MB
// snapshot of tiny children, and a pull after 20,000 offline renames.
//
//   ./build/bench/snapshot_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db/rows.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/snapshot_apply.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const auto size = static_cast<long long>(malloc_usable_size(p));
  const long long live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace ombrel;
using testing::must;

constexpr int kTags = 100;
constexpr int kEvents = 2'000;

std::string numbered(std::string_view prefix, int n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

db::Connection fresh(const std::filesystem::path& path) {
  db::Connection conn = testing::fresh_migrated_workspace(path);
  must(db::run(
      conn,
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES ('d', 'page', 'Statut', 'text', 'single', 0)"));
  return conn;
}

// The host, written through plain statements in one transaction.
struct Host {
  testing::TempDir dir;
  db::Connection conn = fresh(dir / "host.db");
  explicit Host(int objects) {
    must(db::run(conn, "BEGIN"));
    for (int t = 0; t < kTags; ++t)
      must(db::run(conn, "INSERT INTO tags (id, name, color) VALUES (?1, ?2, '#f00')",
                   {numbered("g", t), numbered("tag ", t)}));
    for (int i = 0; i < objects; ++i) {
      const std::string id = numbered("o", i);
      must(db::run(conn,
                   "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
                   "VALUES (?1, 'page', ?2, 0, 1, 2)",
                   {id, numbered("Page ", i)}));
      must(db::run(
          conn, "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, 'd', ?2)",
          {id, numbered("\"v", i) + "\""}));
      must(db::run(conn, "INSERT INTO object_tags (object_id, tag_id) VALUES (?1, ?2)",
                   {id, numbered("g", i % kTags)}));
      must(db::run(conn,
                   "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES (?1, "
                   "'object', NULL, ?2)",
                   {id, std::int64_t{i}}));
    }
    for (int i = 0; i < objects; ++i)
      must(db::run(conn, "INSERT INTO object_references (source_object_id, target_object_id) VALUES (?1, ?2)",
                   {numbered("o", i), numbered("o", (i + 1) % objects)}));
    for (int i = 0; i < kEvents; ++i)
      must(db::run(
          conn,
          "INSERT INTO object_events (id, object_id, event_kind, property_definition_id, property_name, "
          "next_value, changed_at_ms, ordinal, changed_by, is_baseline, sync_revision) "
          "VALUES (?1, ?2, 'property', 'd', 'Statut', '\"x\"', ?3, 0, 'p', 0, 1)",
          {numbered("e", i), numbered("o", i), std::int64_t{1'700'000'000'000 + i}}));
    must(db::run(conn, "COMMIT"));
    must(bump_metadata_revision(conn));
  }
  WorkspaceSnapshot build() { return must(build_workspace_snapshot(conn, kJournalStart, {true, 0}, 1'000)); }
};

// One host and one body per size, made at first use.
Host& host(std::int64_t objects) {
  static std::map<std::int64_t, std::unique_ptr<Host>> hosts;
  auto& h = hosts[objects];
  if (!h) h = std::make_unique<Host>(static_cast<int>(objects));
  return *h;
}

const std::string& body(std::int64_t objects) {
  static std::map<std::int64_t, std::string> bodies;
  auto [it, made] = bodies.try_emplace(objects);
  if (made) write_workspace_snapshot(it->second, host(objects).build());
  return it->second;
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(10'000)->Arg(100'000); }

void BM_BuildAndWrite(benchmark::State& state) {
  body(state.range(0));  // the host and its first build (which writes the baselines) outside the timing
  for (auto _ : state) {
    auto s = host(state.range(0)).build();
    std::string out;
    write_workspace_snapshot(out, s);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(body(state.range(0)).size());
}
BENCHMARK(BM_BuildAndWrite)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  const std::string& text = body(state.range(0));
  for (auto _ : state) {
    auto s = read_workspace_snapshot(text);
    if (!s) std::abort();
    benchmark::DoNotOptimize(s->objects.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Read)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_JsonParseSameBody(benchmark::State& state) {
  const std::string& text = body(state.range(0));
  for (auto _ : state) {
    auto v = json::parse(text);
    if (!v) std::abort();
    benchmark::DoNotOptimize(&*v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseSameBody)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_FirstApply(benchmark::State& state) {
  testing::TempDir dir;
  const auto snapshot = *read_workspace_snapshot(body(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    {
      db::Connection guest = fresh(dir / "guest.db");
      state.ResumeTiming();
      must(apply_snapshot(guest, snapshot));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstApply)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SecondApply(benchmark::State& state) {
  testing::TempDir dir;
  const auto snapshot = *read_workspace_snapshot(body(state.range(0)));
  db::Connection guest = fresh(dir / "guest.db");
  must(apply_snapshot(guest, snapshot));
  for (auto _ : state) must(apply_snapshot(guest, snapshot));
}
BENCHMARK(BM_SecondApply)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows through prepared sqlite3 statements in one transaction.
void BM_RawInsertSameRows(benchmark::State& state) {
  testing::TempDir dir;
  const auto s = *read_workspace_snapshot(body(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    {
      db::Connection guest = fresh(dir / "raw.db");
      sqlite3* db = guest.handle();
      auto prepare = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
        return st;
      };
      auto text = [](sqlite3_stmt* st, int i, const std::string& v) {
        sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      };
      auto done = [](sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) std::abort();
        sqlite3_reset(st);
      };
      state.ResumeTiming();
      sqlite3_stmt* tag = prepare("INSERT INTO tags (id, name, color) VALUES (?1, ?2, ?3)");
      sqlite3_stmt* object = prepare(
          "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES (?1, "
          "?2, ?3, 0, ?4, ?5)");
      sqlite3_stmt* value = prepare(
          "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3)");
      sqlite3_stmt* object_tag = prepare("INSERT INTO object_tags (object_id, tag_id) VALUES (?1, ?2)");
      sqlite3_stmt* reference =
          prepare("INSERT INTO object_references (source_object_id, target_object_id) VALUES (?1, ?2)");
      sqlite3_stmt* entry = prepare(
          "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES (?1, ?2, NULL, ?3)");
      sqlite3_stmt* event = prepare(
          "INSERT INTO object_events (id, object_id, event_kind, property_definition_id, property_name, "
          "next_value, changed_at_ms, ordinal, changed_by, is_baseline, sync_revision) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, 0, 0)");
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (const auto& t : s.tags) {
        text(tag, 1, t.id), text(tag, 2, t.name), text(tag, 3, t.color), done(tag);
      }
      for (const auto& o : s.objects) {
        text(object, 1, o.id), text(object, 2, o.object_type_id), text(object, 3, o.name);
        sqlite3_bind_int64(object, 4, o.created_at), sqlite3_bind_int64(object, 5, o.updated_at),
            done(object);
      }
      for (const auto& v : s.object_values)
        for (const auto& p : v.values) {
          text(value, 1, p.object_id), text(value, 2, p.property_definition_id), text(value, 3, p.value),
              done(value);
        }
      for (const auto& [o, t] : s.object_tags) {
        text(object_tag, 1, o), text(object_tag, 2, t), done(object_tag);
      }
      for (const auto& r : s.object_references)
        for (const auto& t : r.target_object_ids) {
          text(reference, 1, r.source_object_id), text(reference, 2, t), done(reference);
        }
      for (const auto& e : s.tree_entries) {
        text(entry, 1, e.id), text(entry, 2, e.entry_kind), sqlite3_bind_int64(entry, 3, e.position),
            done(entry);
      }
      for (const auto& g : s.object_events)
        for (const auto& e : g.events) {
          text(event, 1, e.id), text(event, 2, e.object_id), text(event, 3, e.event_kind);
          text(event, 4, *e.property_definition_id), text(event, 5, *e.property_name),
              text(event, 6, *e.next_value);
          sqlite3_bind_int64(event, 7, e.changed_at_ms), text(event, 8, *e.changed_by), done(event);
        }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      for (auto* st : {tag, object, value, object_tag, reference, entry, event}) sqlite3_finalize(st);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RawInsertSameRows)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnchangedSince(benchmark::State& state) {
  Host& h = host(state.range(0));
  const std::int64_t rev = must(read_metadata_revision(h.conn));
  for (auto _ : state) {
    auto r = snapshot_unchanged_since(h.conn, rev, EventsCursor{rev, std::nullopt}, {true, 0});
    if (!r || !*r) std::abort();
  }
}
BENCHMARK(BM_UnchangedSince)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// A pull after a guest's 20,000 offline renames (a name event each) reached
// a workspace of 100,000 objects: what /snapshot?since= builds and writes
// then, its head being the reply's first byte. Arg 0 is the same pull before
// the renames, the baseline of the ratio.
void BM_PullAfterOfflineRenames(benchmark::State& state) {
  static Host renamed(100'000);
  // The first build after the rows were written reads them from disk: the
  // baseline is a warm build, as a busy server's is.
  [[maybe_unused]] static const bool warm = (renamed.build(), true);
  const int renames = static_cast<int>(state.range(0));
  static int applied = 0;
  if (renames > applied) {
    std::vector<MetadataOp> ops;
    for (int i = applied; i < renames; ++i) {
      const std::string id = numbered("o", i * 5 % 100'000);
      ops.push_back(MetadataOp::UpsertObject{Object{id, "page", numbered("Renommée ", i), std::nullopt, false,
                                                    std::nullopt, 1, 3 + i, std::nullopt, std::nullopt}});
      ops.push_back(MetadataOp::AppendObjectEvents{{ObjectEvent{numbered("r", i), id, "name", std::nullopt,
                                                                std::nullopt, std::nullopt, "\"Page\"",
                                                                "\"Renommée\"", 1'800'000'000'000 + i, 0, "p",
                                                                false, std::nullopt}}});
    }
    must(apply_ops(renamed.conn, ops));
    applied = renames;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    write_workspace_snapshot(text, renamed.build());
    bytes = text.size();
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PullAfterOfflineRenames)->Arg(0)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A member's copy of 100,000 objects (one that notes its changes) pulls
// them renamed by another member (Arg 0: every row's name differs, the two
// names taking turns), or the same snapshot again (Arg 1: nothing differs,
// the copy holding what the renaming pulls wrote): what the pull costs
// beside what it writes.
void BM_MembersPull(benchmark::State& state) {
  testing::TempDir dir;
  WorkspaceSnapshot first = *read_workspace_snapshot(body(100'000));
  WorkspaceSnapshot renamed = first;
  for (auto& o : renamed.objects) o.name = "Renommée " + o.id;
  for (auto* s : {&first, &renamed}) s->revision_lineage = "run";
  db::Connection guest = fresh(dir / "guest.db");
  must(capture_changed_fields(guest));
  must(write_last_pulled_lineage(guest, PulledLineage{"run", 1}));
  std::int64_t revision = 1;
  auto pull = [&](WorkspaceSnapshot& s) {
    s.revision = ++revision;
    must(apply_snapshot(guest, s));
  };
  pull(first);
  pull(renamed);
  bool turn = false;
  for (auto _ : state) {
    WorkspaceSnapshot& s = state.range(0) == 1 ? renamed : (turn = !turn) ? first : renamed;
    pull(s);
  }
}
BENCHMARK(BM_MembersPull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6);

// A member's first pull of 100,000 objects, every row made by it (Arg 0),
// or the same where each object was renamed once, the journal holding the
// rename, and was given an icon whose time the server keeps (Arg 1): what
// the notes of the fields a pull made whole cost, and how many it keeps.
void BM_MembersFirstPull(benchmark::State& state) {
  testing::TempDir dir;
  WorkspaceSnapshot s = *read_workspace_snapshot(body(100'000));
  s.revision_lineage = "run";
  s.revision = 2;
  if (state.range(0) == 1) {
    std::unordered_map<std::string, std::size_t> group;
    for (std::size_t g = 0; g < s.object_events.size(); ++g) group.emplace(s.object_events[g].object_id, g);
    std::vector<FieldChangeTime> times;
    times.reserve(s.objects.size());
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
      const Object& o = s.objects[i];
      const auto at = 1'700'000'100'000 + static_cast<std::int64_t>(i);
      ObjectEvent e{numbered("n", static_cast<int>(i)), o.id, "name", std::nullopt, std::nullopt, std::nullopt,
                    "\"Sans titre\"", json::to_text(o.name), at, 0, "p", false, std::nullopt};
      if (const auto g = group.find(o.id); g != group.end())
        s.object_events[g->second].events.push_back(std::move(e));
      else
        s.object_events.push_back(ObjectEventsForObject{o.id, {std::move(e)}});
      times.push_back(FieldChangeTime{"object", o.id, "icon", at + 1});
    }
    s.field_times = std::move(times);
  }
  std::int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      db::Connection guest = fresh(dir / "guest.db");
      must(capture_changed_fields(guest));
      state.ResumeTiming();
      must(apply_snapshot(guest, s));
      state.PauseTiming();
      kept = must(db::read_one_row(guest, "SELECT COUNT(*) FROM sync_pulled_fields", {}, db::column_integer));
    }
    state.ResumeTiming();
  }
  state.counters["pulled_fields"] = static_cast<double>(kept);
}
BENCHMARK(BM_MembersFirstPull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peak memory of a trash name over the snapshot's text, 4 MB of children.
void BM_TrashNamePeak(benchmark::State& state) {
  std::string text = R"({"snapshot_version":6,"display_name":"Racine","children":[)";
  while (text.size() < (4u << 20)) text += R"({"snapshot_version":2},)";
  text += R"({"snapshot_version":2}]})";
  double factor = 0;
  for (auto _ : state) {
    const long long before = g_live.load();
    g_peak.store(before);
    auto name = state.range(0) ? trash_entry_name_and_kind(text) : [&]() -> std::optional<TrashEntryName> {
      auto stored = parse_trash_snapshot(text, "(aperçu)");
      if (!stored) return std::nullopt;
      auto p = trash_snapshot_preview(*stored);
      return TrashEntryName{p.name, p.entry_kind};
    }();
    if (!name || name->name != "Racine") std::abort();
    factor = static_cast<double>(g_peak.load() - before) / static_cast<double>(text.size());
  }
  state.counters["peak_over_text"] = factor;
}
BENCHMARK(BM_TrashNamePeak)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
