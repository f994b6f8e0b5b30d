#include "app/remote/http_client.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/remote/requests.hpp"
#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

// The blocks libcurl holds, counted through its own allocation hooks. They
// are set before main, ahead of the first curl call of the program, which
// is the only time libcurl takes them.
std::atomic<long> curl_blocks_held{0};

void* counted_malloc(std::size_t size) {
  void* p = std::malloc(size);
  if (p) ++curl_blocks_held;
  return p;
}
void counted_free(void* p) {
  if (p) --curl_blocks_held;
  std::free(p);
}
void* counted_realloc(void* p, std::size_t size) {
  void* q = std::realloc(p, size);
  if (!p && q) ++curl_blocks_held;
  if (p && !q && size == 0) --curl_blocks_held;
  return q;
}
char* counted_strdup(const char* s) {
  char* q = strdup(s);
  if (q) ++curl_blocks_held;
  return q;
}
void* counted_calloc(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p) ++curl_blocks_held;
  return p;
}

const bool curl_counted = curl_global_init_mem(CURL_GLOBAL_DEFAULT, counted_malloc, counted_free, counted_realloc,
                                               counted_strdup, counted_calloc) == CURLE_OK;

// The client lives as long as the program and sends a request every few
// seconds: a request that kept anything of libcurl's would grow it without end.
TEST(HttpClientMemory, ARequestDoneGivesBackWhatLibcurlTookForIt) {
  ASSERT_TRUE(curl_counted);
  testing::FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return testing::ScriptedReply::of(200, "{}"); });
  auto client = build_http_client();
  ASSERT_TRUE(client);
  auto send_some = [&](int n) {
    for (int i = 0; i < n; ++i) {
      HttpRequest request;
      request.method = i % 2 ? "POST" : "GET";
      request.url = server.base_url() + "/workspace/w/x";
      if (i % 2) request.json("{}");
      request.header("Authorization", "Bearer t");
      auto outcome = client->send(request);
      ASSERT_TRUE(outcome) << outcome.error().text;
      ASSERT_EQ(outcome->status, 200);
    }
  };
  // The first requests make what stays for all: the connection, its caches.
  send_some(10);
  const long held = curl_blocks_held.load();
  send_some(100);
  EXPECT_LT(curl_blocks_held.load() - held, 20) << "libcurl blocks kept by 100 requests done";
}

}  // namespace
}  // namespace ombrel::app::remote
