// Replays an editing trace through the CRDT library: applying each update
// in order, applying the one full-state update, encoding the full state;
// and the peak memory of each of these, measured in a child process.
//
//   crdt_bench --data=DIR [benchmark flags]
//
// DIR is what `node bench/crdt/trace.mjs generate --out DIR` writes:
// updates.bin (each update as a 4-byte little-endian length then its
// bytes), full-state.bin (Y.encodeStateAsUpdate of the final document) and
// final-text.txt. Our final state is checked byte for byte against yjs's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.hpp"
#include "crdt/read.hpp"

namespace {

using ombrel::crdt::Doc;

std::string gRaw;                        // updates.bin as read
std::vector<std::string_view> gUpdates;  // each update, inside gRaw
std::string gState;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool loadUpdates(const std::string& path) {
  gRaw = readFile(path);
  const std::string_view bytes = gRaw;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    uint32_t len = 0;
    for (int k = 3; k >= 0; --k) len = (len << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
    at += 4;
    if (len > bytes.size() - at) return false;
    gUpdates.push_back(bytes.substr(at, len));
    at += len;
  }
  return at == bytes.size() && !gUpdates.empty();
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
  for (auto _ : state) {
    Doc doc;
    if (!doc.apply(gState)) std::abort();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["bytes"] = static_cast<double>(gState.size());
}

void EncodeState(benchmark::State& state) {
  Doc doc;
  if (!doc.apply(gState)) std::abort();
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

// The measures whose peak memory is reported, each run once in a fresh
// process (this program again, with --memory=NAME) so peaks do not mix.
const std::vector<std::pair<std::string, std::function<void()>>>& memoryMeasures() {
  static const std::vector<std::pair<std::string, std::function<void()>>> measures = {
      {"chargement", [] {}},
      {"appliquer-chaque",
       [] {
         Doc doc = replay();
         benchmark::DoNotOptimize(doc);
       }},
      {"appliquer-etat",
       [] {
         Doc doc;
         if (!doc.apply(gState)) std::abort();
         benchmark::DoNotOptimize(doc);
       }},
      {"encoder",
       [] {
         Doc doc;
         if (!doc.apply(gState)) std::abort();
         std::string out = doc.encodeStateAsUpdate();
         benchmark::DoNotOptimize(out);
       }},
  };
  return measures;
}

void reportMemory(const std::string& dir) {
  for (const auto& [name, measure] : memoryMeasures()) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string data = "--data=" + dir, which = "--memory=" + name;
      execl("/proc/self/exe", "crdt_bench", data.c_str(), which.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<char*> rest;
  std::string memory;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) dir = argv[i] + 7;
    else if (std::strncmp(argv[i], "--memory=", 9) == 0) memory = argv[i] + 9;
    else rest.push_back(argv[i]);
  }
  if (dir.empty() || !loadUpdates(dir + "/updates.bin")) {
    std::fprintf(stderr, "[ombrel] crdt_bench : données illisibles (--data=DOSSIER de bench/crdt/trace.mjs)\n");
    return 1;
  }
  gState = readFile(dir + "/full-state.bin");
  if (!memory.empty()) {
    for (const auto& [name, measure] : memoryMeasures()) {
      if (name != memory) continue;
      const long base = peakRssKb();
      measure();
      std::printf("memoire %-16s pic %7ld Ko (donnees chargees %ld Ko)\n", name.c_str(), peakRssKb(), base);
    }
    return 0;
  }
  const std::string finalText = readFile(dir + "/final-text.txt");

  {
    Doc doc = replay();
    const std::string ours = doc.encodeStateAsUpdate();
    const auto* text = doc.root("text");
    const bool sameText = text && ombrel::crdt::plainText(*text) == finalText;
    std::printf("%zu mises a jour ; etat final %zu octets, %s de yjs ; texte final %s\n", gUpdates.size(), ours.size(),
                ours == gState ? "identique a celui" : "DIFFERENT", sameText ? "conforme" : "DIFFERENT");
  }
  reportMemory(dir);

  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
