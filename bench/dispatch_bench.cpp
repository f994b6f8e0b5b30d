// Commands per second through the dispatcher for a no-op command with a small
// JSON argument, and what one call costs: from the request's body text
// (parse, name lookup, argument decoding, body, answer) and from an already
// parsed payload (dispatch alone). items_per_second is commands per second;
// Time is the cost of one call.
#include <benchmark/benchmark.h>

#include "app/dispatch/bridge.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace {

using namespace ombrel::app;

struct Bench {
  ombrel::TaskRuntime runtime{1};
  App app;
  Dispatcher dispatcher{app, table()};

  static std::vector<CommandEntry> table() {
    std::vector<CommandEntry> entries;
    // A realistic table size, so the name lookup is not trivially small.
    static std::vector<std::string> names;
    for (int i = 0; i < 220; ++i) names.push_back("command_" + std::to_string(i));
    for (const auto& name : names) entries.push_back(command(name, Execution::Sync, [] {}));
    entries.push_back(command("noop", Execution::Sync, [](std::string, std::optional<std::string>) {},
                              arg::Json<std::string>{"id"}, arg::Json<std::optional<std::string>>{"changedBy"}));
    return entries;
  }
  Bench() { app.runtime = &runtime; }
};

constexpr std::string_view kBody = R"({"id":"4f1c2a9e-0b7d-4a53-9a43-2f9d1c7e8b60","changedBy":"ana"})";

void BM_DispatchFromBodyText(benchmark::State& state) {
  Bench bench;
  std::size_t answered = 0;
  for (auto _ : state) {
    ombrel::app::platform::IpcRequest request{"noop", "application/json", std::string(kBody), {}};
    dispatch_ipc_request(bench.dispatcher, nullptr, nullptr, std::move(request),
                         [&answered](ombrel::app::platform::IpcResponse response) { answered += response.status == 200; });
  }
  if (answered != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call was refused");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchFromBodyText);

void BM_DispatchParsedPayload(benchmark::State& state) {
  Bench bench;
  auto payload = *ombrel::json::parse(kBody);
  std::size_t answered = 0;
  for (auto _ : state) {
    Invocation invocation;
    invocation.command = "noop";
    invocation.payload = payload;
    invocation.resolver = Resolver([&answered](Reply reply) { answered += reply.kind == Reply::Kind::Json; });
    bench.dispatcher.invoke(std::move(invocation));
  }
  if (answered != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call was refused");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchParsedPayload);

}  // namespace

BENCHMARK_MAIN();
