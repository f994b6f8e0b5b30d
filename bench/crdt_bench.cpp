// Replays an editing trace through the CRDT library: applying each update
// in order, applying the one full-state update, encoding the full state;
// then prints the peak resident memory of a process that holds the
// replayed document.
//
//   crdt_bench --updates=FILE [--state=FILE] [benchmark flags]
//
// FILE holds the trace's updates as produced by yjs, each prefixed by its
// length as a lib0 var-uint; --state is Y.encodeStateAsUpdate of the final
// document (checked byte for byte against ours).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crdt/codec.hpp"
#include "crdt/doc.hpp"

namespace {

using ombrel::crdt::Doc;

std::vector<std::string> gUpdates;
std::string gState;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool loadUpdates(const std::string& path) {
  const std::string bytes = readFile(path);
  ombrel::crdt::Reader r(bytes);
  while (!r.atEnd() && r.ok()) gUpdates.emplace_back(r.varBytes());
  return r.ok() && !gUpdates.empty();
}

Doc replay() {
  Doc doc;
  for (const auto& u : gUpdates) {
    if (!doc.apply(u)) std::abort();
  }
  return doc;
}

void ApplyEachUpdate(benchmark::State& state) {
  for (auto _ : state) {
    Doc doc = replay();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["updates"] = static_cast<double>(gUpdates.size());
}

void ApplyFullState(benchmark::State& state) {
  const std::string full = gState.empty() ? replay().encodeStateAsUpdate() : gState;
  for (auto _ : state) {
    Doc doc;
    if (!doc.apply(full)) std::abort();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["bytes"] = static_cast<double>(full.size());
}

void EncodeState(benchmark::State& state) {
  const Doc doc = replay();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = doc.encodeStateAsUpdate();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

BENCHMARK(ApplyEachUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyFullState)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeState)->Unit(benchmark::kMillisecond);

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Current resident memory, from /proc/self/status.
long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string updatesPath, statePath;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--updates=", 10) == 0) updatesPath = argv[i] + 10;
    else if (std::strncmp(argv[i], "--state=", 8) == 0) statePath = argv[i] + 8;
    else rest.push_back(argv[i]);
  }
  if (updatesPath.empty() || !loadUpdates(updatesPath)) {
    std::fprintf(stderr, "[ombrel] crdt_bench : flux de mises à jour illisible (--updates=FICHIER)\n");
    return 1;
  }
  if (!statePath.empty()) gState = readFile(statePath);

  // Memory first, in a clean process state: the replayed document alone.
  const long before = rssKb();
  {
    Doc doc = replay();
    const long held = rssKb() - before;
    const std::string ours = doc.encodeStateAsUpdate();
    std::printf("etat final : %zu octets%s\n", ours.size(),
                gState.empty() ? "" : (ours == gState ? " (identique a yjs)" : " (DIFFERENT de yjs)"));
    std::printf("memoire : document rejoue %ld Ko, pic du processus %ld Ko (flux de %zu mises a jour charge)\n", held,
                peakRssKb(), gUpdates.size());
  }

  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
