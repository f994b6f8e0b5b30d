// The server's share of a push: one POST of N queued tag upserts to the push
// route of the workspace server on 127.0.0.1, from the request's first byte
// to the reply's last, sent by a plain socket so that no client library
// stands in the figure; beside `apply_ops` of the same operations on the same
// workspace in one transaction. The batch is the same each time, so from the
// second on the server rewrites rows that already hold those values, as
// `apply_ops` beside it does. "cpu ms" is the processor time the whole
// process spent on the push (the server's threads, and the sending socket's
// few calls), which the machine's other load moves less than the wall time.
//
//   ./build/bench/push_route_bench [repetitions]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "core/model/tags.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "served_workspaces.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::BenchClock;
using ombrel::testing::ms_since;
using ombrel::testing::must;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The body as this version's guests write it.
std::string push_body(int count) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i) body += ',';
    body.append(R"({"kind":"upsert_tag","tag":{"id":"tag-)").append(n);
    body.append(R"(","name":"étiquette )").append(n).append(R"(","color":"#ff0000"}})");
  }
  body += ']';
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
  ombrel::testing::TempDir dir;
  const std::vector<int> sizes{1'000, 10'000};
  const ServedWorkspaces served(dir.path(), sizes);
  const auto port = served.port();

  std::printf("%-8s %12s %12s %8s %12s\n", "ops", "apply_ops ms", "push ms", "push/x", "push cpu ms");
  for (int n : sizes) {
    std::vector<MetadataOp> ops;
    for (int i = 0; i < n; ++i)
      ops.push_back(MetadataOp{MetadataOp::UpsertTag{
          Tag{"tag-" + std::to_string(i), "étiquette " + std::to_string(i), "#ff0000"}}});
    const std::string body = push_body(n);
    std::string request = "POST /workspace/w";
    request.append(std::to_string(n)).append("/push?pv=12 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    request.append("Authorization: Bearer ").append(kServedOwnerToken).append("\r\n");
    request.append("Content-Type: application/json\r\nContent-Length: ").append(std::to_string(body.size()));
    request.append("\r\n\r\n").append(body);

    asio::io_context client_io;
    tcp::socket socket(client_io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    beast::flat_buffer buffer;
    auto alone = ombrel::testing::fresh_migrated_workspace(dir.path() / ("alone" + std::to_string(n) + ".db"));

    // The first of each writes the rows; the figures are of the ones after.
    std::vector<double> alone_runs, push_runs, cpu_runs;
    for (int rep = 0; rep <= repetitions; ++rep) {
      const auto alone_begun = BenchClock::now();
      {
        auto tx = must(db::Transaction::begin(alone, db::TransactionMode::Immediate));
        must(apply_ops(alone, ops));
        must(tx.commit());
      }
      const double alone_ms = ms_since(alone_begun);

      const double cpu_begun = cpu_ms();
      const auto push_begun = BenchClock::now();
      asio::write(socket, asio::buffer(request));
      http::response<http::string_body> reply;
      http::read(socket, buffer, reply);
      const double push_ms = ms_since(push_begun);
      const double push_cpu_ms = cpu_ms() - cpu_begun;
      if (reply.result_int() != 204) {
        std::fprintf(stderr, "push answered %u\n", reply.result_int());
        return 1;
      }
      if (rep == 0) continue;
      alone_runs.push_back(alone_ms);
      push_runs.push_back(push_ms);
      cpu_runs.push_back(push_cpu_ms);
    }
    const double alone_ms = median(alone_runs), push_ms = median(push_runs);
    std::sort(push_runs.begin(), push_runs.end());
    std::printf("%-8d %12.2f %12.2f %8.2f %12.2f   (push %.2f–%.2f ms over %d)\n", n, alone_ms, push_ms,
                push_ms / alone_ms, median(cpu_runs), push_runs.front(), push_runs.back(), repetitions);
    std::fflush(stdout);
  }
  return 0;
}
