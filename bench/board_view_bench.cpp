// The read of a board's first frame (`read_stored_board_elements`) on a board
// the program itself stored: the data folder of bench/window/board_bench.mjs
// (--data DIR), whose workspace holds the board "Banc" pasted whole. Timed
// whole (the command's work: the read and its reply's text), the log merged
// or its document kept from a read before, then in its
// parts: merging the stored log into a document, picking and building the
// elements in view, writing the reply; for the whole board in view and for
// a window's view at the scale the board opens on.
//
//   board_view_bench --workspace=DIR/workspaces/<id>.db [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/content/board_view.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace {

using namespace ombrel;

std::optional<db::Connection> gConn;
std::string gBoard;

// Far larger than any board of the bench: every element is in view.
constexpr BoardArea kWhole{-1e6, -1e6, 2e6, 2e6};
// A window of the bench's size at scale 1 from the origin.
constexpr BoardArea kWindow{0, 0, 1360, 840};

const BoardArea& area_of(const benchmark::State& state) { return state.range(0) == 0 ? kWhole : kWindow; }
const char* label_of(const benchmark::State& state) { return state.range(0) == 0 ? "tout" : "fenetre"; }

// range(1): 0 merges the log at each read (the board's first read), 1 takes
// the document kept by the read before (the log unchanged since).
void BM_ReadStoredBoardElements(benchmark::State& state) {
  std::size_t sent = 0;
  std::size_t bytes = 0;
  const bool kept = state.range(1) == 1;
  std::optional<MergedDocuments> merged;
  if (kept) merged.emplace();
  for (auto _ : state) {
    if (!kept) merged.emplace();
    auto elements = stored_board_elements_near(*gConn, *merged, gBoard, area_of(state));
    if (!elements) {
      state.SkipWithError("lecture impossible");
      return;
    }
    const std::string reply = json::to_text(*elements);
    sent = elements->size();
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetLabel(std::string(label_of(state)) + (kept ? ", document gardé" : ", document fusionné"));
  state.counters["elements"] = static_cast<double>(sent);
  state.counters["octets"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadStoredBoardElements)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MergeStoredLog(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = load_content_document(*gConn, gBoard);
    if (!doc || !*doc) {
      state.SkipWithError("lecture impossible");
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_MergeStoredLog)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ElementsNear(benchmark::State& state) {
  auto doc = load_content_document(*gConn, gBoard);
  if (!doc || !*doc) {
    state.SkipWithError("lecture impossible");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(board_elements_near(**doc, area_of(state)));
  state.SetLabel(label_of(state));
}
BENCHMARK(BM_ElementsNear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WriteReply(benchmark::State& state) {
  auto doc = load_content_document(*gConn, gBoard);
  if (!doc || !*doc) {
    state.SkipWithError("lecture impossible");
    return;
  }
  const auto elements = board_elements_near(**doc, area_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(json::to_text(elements));
  state.SetLabel(label_of(state));
}
BENCHMARK(BM_WriteReply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

bool open_board(const std::string& path) {
  auto conn = db::Connection::open_read_only(path);
  if (!conn) return false;
  gConn.emplace(std::move(*conn));
  auto board = db::read_one_row(*gConn, "SELECT id FROM objects WHERE object_type_id = 'whiteboard' AND name = 'Banc'",
                                {}, db::column_text);
  if (!board) return false;
  gBoard = *board;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  std::string workspace;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--workspace=", 12) == 0) workspace = argv[i] + 12;
    else rest.push_back(argv[i]);
  }
  if (workspace.empty() || !open_board(workspace)) {
    std::fprintf(stderr,
                 "[ombrel] board_view_bench : tableau « Banc » introuvable (--workspace=FICHIER, le dossier de "
                 "bench/window/board_bench.mjs --data)\n");
    return 2;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
