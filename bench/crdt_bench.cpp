// Replays the editing traces through the CRDT library and prints, per trace,
// one table beside the reference peers measured by bench/crdt/trace.mjs in
// the same run (yjs and ywasm on the same updates, loro on its own stream of
// the same edits): applying each update in order, applying the one
// full-state update (and the same then reading its text: loro decodes a
// snapshot's state when it is first read), encoding the full state (median
// milliseconds), and the peak memory of each, measured in a fresh child
// process.
//
// Peak memory is shown in two forms. The raw peak is each process's own
// (VmHWM): a Node peer's counts Node itself, some 60 to 100 MiB before any
// document, which ours does not carry. So the same rule for every side
// follows: the peak above that side's own baseline, a child that only
// loads the data and the library and makes an empty document, nothing
// else. The ratios of that form compare what the documents cost; the raw
// form is kept beside it. It is the same kind of figure on both sides,
// resident memory and not a heap's live bytes: the documents, what the
// work allocated and freed, and the code the measure runs first (ours
// paged in from the program, some 300 to 400 KiB; a peer's compiled then,
// as Node compiles JavaScript and WebAssembly functions when first called).
//
//   crdt_bench --data=DIR [--repeat=N]
//   crdt_bench --data=TRACE_DIR --loop=MEASURE --times=N   # one measure N times, for a profiler
//   crdt_bench --clients=N [--repeat=R]   # one update from N clients beside one of N structs of one client
//
// DIR is what `node bench/crdt/trace.mjs all --out DIR` writes: one folder
// per trace holding updates.bin (each update as a 4-byte little-endian length
// then its bytes), full-state.bin (Y.encodeStateAsUpdate of the final
// document), final-text.txt and peers.json (the peers' figures). A folder
// holding updates.bin itself is one trace. Our final state is checked byte
// for byte against yjs's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/any.hpp"
#include "crdt/doc.hpp"
#include "crdt/read.hpp"
#include "crdt/update.hpp"

namespace {

using ombrel::crdt::Doc;
namespace fs = std::filesystem;

std::string gRaw;                        // updates.bin as read
std::vector<std::string_view> gUpdates;  // each update, inside gRaw
std::string gState;

// Read at its size, and the updates listed at their count: no buffer grows
// by copies, whose freed room would raise the baseline's peak (the data
// loaded alone) with memory a document then reuses.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string out(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (!in) out.clear();
  return out;
}

bool loadUpdates(const std::string& path) {
  gRaw = readFile(path);
  gUpdates.clear();
  const std::string_view bytes = gRaw;
  for (int pass = 0; pass < 2; ++pass) {  // counted, then listed
    size_t at = 0, count = 0;
    while (at + 4 <= bytes.size()) {
      uint32_t len = 0;
      for (int k = 3; k >= 0; --k) len = (len << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
      at += 4;
      if (len > bytes.size() - at) return false;
      if (pass == 1) gUpdates.push_back(bytes.substr(at, len));
      ++count;
      at += len;
    }
    if (at != bytes.size()) return false;
    if (pass == 0) gUpdates.reserve(count);
  }
  return !gUpdates.empty();
}

void replayInto(Doc& doc) {
  for (const auto& u : gUpdates) {
    if (!doc.apply(u)) std::abort();
  }
}

void applyState(Doc& doc) {
  if (!doc.apply(gState)) std::abort();
}

Doc replay() {
  Doc doc;
  replayInto(doc);
  return doc;
}

Doc fromState() {
  Doc doc;
  applyState(doc);
  return doc;
}

// The process's own peak resident memory (VmHWM). Not getrusage: its
// ru_maxrss survives exec, so a child would report its parent's peak.
long peakRssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A measure applies to a fresh, empty document made before the clock
// starts and dropped after it stops, as trace.mjs times the peers: their
// document is made before their clock starts and freed by the collector
// later, outside it.
struct Measure {
  std::string name;     // as trace.mjs names it
  std::string label;
  int repeat;           // timed runs (the median is kept)
  std::function<void(Doc&)> run;
};

const std::vector<Measure>& measures() {
  static const std::vector<Measure> all = {
      {"apply-updates", "apply each update (ms)", 5, replayInto},
      {"apply-full", "apply full state (ms)", 21, applyState},
      {"apply-full-read", "apply full, read text (ms)", 21,
       [](Doc& doc) {
         applyState(doc);
         std::string text = ombrel::crdt::plainText(*doc.root("text"));
         benchmark::DoNotOptimize(text);
       }},
      {"encode", "encode full state (ms)", 51, [](Doc&) {}},
  };
  return all;
}

double medianMs(const Measure& m, int repeatScale) {
  std::vector<double> ms;
  const int n = std::max(1, m.repeat * repeatScale);
  if (m.name == "encode") {
    Doc doc = fromState();
    for (int i = 0; i < n; ++i) {
      const auto t = std::chrono::steady_clock::now();
      std::string out = doc.encodeStateAsUpdate();
      benchmark::DoNotOptimize(out);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
  } else {
    for (int i = 0; i < n; ++i) {
      Doc doc;
      const auto t = std::chrono::steady_clock::now();
      m.run(doc);
      benchmark::DoNotOptimize(doc);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Peak resident memory of one measure, run once in a fresh process (this
// program again, with --memory=NAME) so peaks do not mix.
long onceChildPeakKb(const std::string& dir, const std::string& name) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    const std::string data = "--data=" + dir, which = "--memory=" + name;
    execl("/proc/self/exe", "crdt_bench", data.c_str(), which.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out.empty() ? -1 : std::atol(out.c_str());
}

// The median of kMemoryRuns children, as trace.mjs takes the peers': a
// process's peak moves from one run to the next (where its code and heap
// land in pages), some 100 KiB here and more in Node.
constexpr int kMemoryRuns = 3;
long childPeakKb(const std::string& dir, const std::string& name) {
  std::vector<long> kb;
  for (int i = 0; i < kMemoryRuns; ++i) kb.push_back(onceChildPeakKb(dir, name));
  std::sort(kb.begin(), kb.end());
  return kb[kb.size() / 2];
}

// The peers' figures from peers.json: peer -> measure -> {ms, peak KiB}.
struct PeerFigures {
  std::map<std::string, double> ms;
  std::map<std::string, double> peakKiB;
  double baselineKiB = 0;
};

std::map<std::string, PeerFigures> readPeers(const std::string& dir) {
  std::map<std::string, PeerFigures> peers;
  const std::string text = readFile(dir + "/peers.json");
  if (text.empty()) return peers;
  auto json = ombrel::crdt::parseJson(text);
  if (!json) return peers;
  const auto* all = json->get("peers");
  if (!all) return peers;
  for (const auto& [peer, r] : all->object) {
    PeerFigures f;
    if (const auto* b = r.get("baselineRssKiB")) f.baselineKiB = b->number;
    for (const auto& m : measures()) {
      const auto* e = r.get(m.name);
      if (!e) continue;
      if (const auto* ms = e->get("ms")) f.ms[m.name] = ms->number;
      if (const auto* pk = e->get("peakRssKiB")) f.peakKiB[m.name] = pk->number;
    }
    peers[peer] = f;
  }
  return peers;
}

int runTrace(const std::string& dir, int repeatScale) {
  if (!loadUpdates(dir + "/updates.bin")) {
    std::fprintf(stderr, "[ombrel] crdt_bench : données illisibles dans %s\n", dir.c_str());
    return 1;
  }
  gState = readFile(dir + "/full-state.bin");
  const std::string finalText = readFile(dir + "/final-text.txt");
  const std::string name = fs::path(dir).filename().string();
  {
    Doc doc = replay();
    const std::string ours = doc.encodeStateAsUpdate();
    const auto* text = doc.root("text");
    const bool sameText = text && ombrel::crdt::plainText(*text) == finalText;
    const bool sameFull = fromState().encodeStateAsUpdate() == gState;
    std::printf("\n== %s : %zu mises a jour ; etat final %zu octets, %s de yjs ; etat complet reencode %s ; texte final %s ==\n",
                name.c_str(), gUpdates.size(), ours.size(), ours == gState ? "identique a celui" : "DIFFERENT",
                sameFull ? "identique" : "DIFFERENT", sameText ? "conforme" : "DIFFERENT");
  }
  std::printf("(pic memoire, memoire residente de chaque cote : brut, propre a chaque processus, Node compris chez les pairs ;"
              " puis sur la base de chaque cote, donnees et bibliotheque chargees, un document vide ; le code que la mesure"
              " execute en premier y compte des deux cotes)\n");
  const auto peers = readPeers(dir);
  const long baseKb = childPeakKb(dir, "chargement");
  // One row: ours, each peer's figure (from `pick`), then the best of the
  // two Yjs peers over ours and loro's over ours (time or peak memory: above
  // 1 where ours is the lower).
  const auto row = [&](const std::string& label, double ours, const char* format,
                  const std::function<std::optional<double>(const PeerFigures&)>& pick) {
    std::string cells;
    double bestY = 0, loro = 0;
    for (const char* p : {"yjs", "ywasm", "loro"}) {
      auto it = peers.find(p);
      const auto v = it == peers.end() ? std::nullopt : pick(it->second);
      char cell[32] = "-";
      if (v) {
        std::snprintf(cell, sizeof cell, format, *v);
        if (std::string_view(p) == "loro") loro = *v;
        else if (bestY == 0 || *v < bestY) bestY = *v;
      }
      char padded[40];
      std::snprintf(padded, sizeof padded, " %10s", cell);
      cells += padded;
    }
    char mine[32];
    std::snprintf(mine, sizeof mine, format, ours);
    // No ratio to a figure missing, or over nothing of ours (a peak not above the baseline).
    const auto ratio = [&](double theirs, int width) {
      char out[32];
      if (theirs > 0 && ours > 0) std::snprintf(out, sizeof out, "%*.1fx", width, theirs / ours);
      else std::snprintf(out, sizeof out, "%*s", width + 1, "-");
      return std::string(out);
    };
    std::printf("%-36s %10s%s %s %s\n", label.c_str(), mine, cells.c_str(), ratio(bestY, 14).c_str(),
                ratio(loro, 11).c_str());
  };
  std::printf("%-36s %10s %10s %10s %10s %15s %12s\n", "mesure", "nous", "yjs", "ywasm", "loro", "meilleur Y/nous",
              "loro/nous");
  for (const auto& m : measures()) {
    row(m.label, medianMs(m, repeatScale), "%.2f", [&](const PeerFigures& f) -> std::optional<double> {
      if (!f.ms.contains(m.name)) return std::nullopt;
      return f.ms.at(m.name);
    });
  }
  // Peak memory, raw: each child's own peak, Node's footprint included in
  // the peers'. Then above each side's baseline (see the top of this file).
  std::map<std::string, long> oursKb;
  for (const auto& m : measures()) {
    oursKb[m.name] = childPeakKb(dir, m.name);
    row("pic memoire " + m.name + " (Mo)", static_cast<double>(oursKb[m.name]) / 1024.0, "%.1f",
        [&](const PeerFigures& f) -> std::optional<double> {
          if (!f.peakKiB.contains(m.name)) return std::nullopt;
          return f.peakKiB.at(m.name) / 1024.0;
        });
  }
  for (const auto& m : measures()) {
    row("pic sur la base " + m.name + " (Mo)", static_cast<double>(oursKb[m.name] - baseKb) / 1024.0, "%.1f",
        [&](const PeerFigures& f) -> std::optional<double> {
          if (!f.peakKiB.contains(m.name) || f.baselineKiB <= 0) return std::nullopt;
          return (f.peakKiB.at(m.name) - f.baselineKiB) / 1024.0;
        });
  }
  std::string base;
  for (const char* p : {"yjs", "ywasm", "loro"}) {
    auto it = peers.find(p);
    char cell[32];
    std::snprintf(cell, sizeof cell, " %10.1f", it == peers.end() ? 0.0 : it->second.baselineKiB / 1024.0);
    base += cell;
  }
  std::printf("%-36s %10.1f%s\n", "base, donnees chargees (Mo)", static_cast<double>(baseKb) / 1024.0, base.c_str());
  return 0;
}

}  // namespace

// One update of `n` one-character insertions, each after the one before:
// made by `n` clients (the state a server gives a guest of a document many
// have typed in), or by one client. Both read as the same text; the second
// is the first's baseline, so the ratio shows what each client costs.
std::string chainUpdate(uint64_t n, bool manyClients) {
  using namespace ombrel::crdt;
  Update u;
  for (uint64_t i = 0; i < n; ++i) {
    Struct s;
    s.id = manyClients ? Id{n - i, 0} : Id{1, i};  // clients descending, as Yjs writes them
    s.content.kind = ContentKind::String;
    const char letter = static_cast<char>('a' + i % 26);
    s.content.setText(std::string_view(&letter, 1));
    s.length = 1;
    if (i == 0) {
      s.parent.kind = ParentRef::Kind::Root;
      s.parent.root = std::string(1, 't');
    } else {
      s.hasOrigin = true;
      s.origin = manyClients ? Id{n - i + 1, 0} : Id{1, i - 1};
    }
    if (manyClients || i == 0) u.clients.push_back({s.id.client, s.id.clock, {}});
    u.clients.back().structs.push_back(std::move(s));
  }
  return encodeUpdate(u);
}

int runClients(uint64_t n, int repeatScale) {
  const std::string many = chainUpdate(n, true), one = chainUpdate(n, false);
  auto median = [&](const std::string& update) {
    std::vector<double> ms;
    for (int r = 0; r < 5 * repeatScale; ++r) {
      const auto start = std::chrono::steady_clock::now();
      Doc doc;
      const bool ok = doc.apply(update).has_value();
      benchmark::DoNotOptimize(doc);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!ok) return -1.0;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  };
  const double a = median(many), b = median(one);
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "[ombrel] crdt_bench : mise à jour refusée\n");
    return 1;
  }
  std::printf("%llu caractères, une mise à jour : %llu clients %.2f ms, un client %.2f ms, rapport %.1f\n",
              static_cast<unsigned long long>(n), static_cast<unsigned long long>(n), a, b, a / b);
  return 0;
}

int main(int argc, char** argv) {
  std::string dir, memory, loop;
  int repeatScale = 1, times = 100;
  uint64_t clients = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) dir = argv[i] + 7;
    else if (std::strncmp(argv[i], "--memory=", 9) == 0) memory = argv[i] + 9;
    else if (std::strncmp(argv[i], "--repeat=", 9) == 0) repeatScale = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strncmp(argv[i], "--loop=", 7) == 0) loop = argv[i] + 7;
    else if (std::strncmp(argv[i], "--times=", 8) == 0) times = std::max(1, std::atoi(argv[i] + 8));
    else if (std::strncmp(argv[i], "--clients=", 10) == 0) clients = std::strtoull(argv[i] + 10, nullptr, 10);
  }
  if (clients > 0) return runClients(clients, repeatScale);
  if (dir.empty()) {
    std::fprintf(stderr, "[ombrel] crdt_bench : --data=DOSSIER de bench/crdt/trace.mjs attendu\n");
    return 1;
  }
  if (!loop.empty()) {
    if (!loadUpdates(dir + "/updates.bin")) return 1;
    gState = readFile(dir + "/full-state.bin");
    for (const auto& m : measures()) {
      if (m.name != loop) continue;
      if (m.name == "encode") {
        Doc doc = fromState();
        for (int i = 0; i < times; ++i) {
          std::string out = doc.encodeStateAsUpdate();
          benchmark::DoNotOptimize(out);
        }
      } else {
        for (int i = 0; i < times; ++i) {
          Doc doc;
          m.run(doc);
          benchmark::DoNotOptimize(doc);
        }
      }
    }
    return 0;
  }
  if (!memory.empty()) {
    if (!loadUpdates(dir + "/updates.bin")) return 1;
    gState = readFile(dir + "/full-state.bin");
    if (memory == "chargement") {
      // The baseline, as a peer's: the library's empty document, kept to the end.
      Doc empty;
      benchmark::DoNotOptimize(empty);
      std::printf("%ld\n", peakRssKb());
      return 0;
    }
    for (const auto& m : measures()) {
      if (m.name != memory) continue;
      if (m.name == "encode") {
        Doc doc = fromState();
        std::string out = doc.encodeStateAsUpdate();
        benchmark::DoNotOptimize(out);
      } else {
        Doc doc;
        m.run(doc);
        benchmark::DoNotOptimize(doc);
      }
    }
    std::printf("%ld\n", peakRssKb());
    return 0;
  }
  std::vector<std::string> dirs;
  if (fs::exists(dir + "/updates.bin")) {
    dirs.push_back(dir);
  } else {
    for (const auto& e : fs::directory_iterator(dir))
      if (fs::exists(e.path() / "updates.bin")) dirs.push_back(e.path().string());
    std::sort(dirs.begin(), dirs.end());
  }
  if (dirs.empty()) {
    std::fprintf(stderr, "[ombrel] crdt_bench : aucune trace dans %s\n", dir.c_str());
    return 1;
  }
  for (const auto& d : dirs)
    if (int rc = runTrace(d, repeatScale)) return rc;
  return 0;
}
