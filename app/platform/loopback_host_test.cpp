#include "app/platform/loopback_host.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/testing/app_fixture.hpp"

namespace ombrel::app::platform {
namespace {

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string headers;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

HttpAnswer http(const std::string& url, std::vector<std::string> headers = {}, const std::string* post = nullptr) {
  CURL* curl = curl_easy_init();
  HttpAnswer answer;
  curl_slist* list = nullptr;
  for (auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  }
  curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

class LoopbackHostTest : public ::testing::Test {
 protected:
  testing::AppFixture fixture;
  LoopbackHost host{[](std::string_view path) -> std::optional<ServedFile> {
                      if (path == "/missing.js") return std::nullopt;
                      return ServedFile{"text/html", "<p>page " + std::string(path) + "</p>", "default-src 'self'"};
                    },
                    [this](IpcRequest request, IpcResponder responder) {
                      dispatch_ipc_request(*fixture.dispatcher, testing::AppFixture::page_may_call_for_tests, nullptr,
                                           std::move(request), std::move(responder));
                    }};
  void SetUp() override { ASSERT_FALSE(host.start()); }
  std::string cookie() const { return "Cookie: ombrel_loopback=" + host.token(); }
  std::string origin() const { return "Origin: " + host.origin(); }
};

TEST_F(LoopbackHostTest, TheTokenOpensTheDoorWithAnHttpOnlyCookie) {
  auto entry = http(host.entry_url());
  EXPECT_EQ(entry.status, 302);
  EXPECT_NE(entry.headers.find("Set-Cookie: ombrel_loopback=" + host.token() + "; HttpOnly; SameSite=Strict; Path=/"),
            std::string::npos);
  EXPECT_NE(entry.headers.find("Location: /\r\n"), std::string::npos);
  EXPECT_EQ(http(host.origin() + "/?token=" + std::string(host.token().size(), '0')).status, 403);
}

TEST_F(LoopbackHostTest, EveryRequestNeedsTheCookie) {
  EXPECT_EQ(http(host.origin() + "/").status, 403);
  EXPECT_EQ(http(host.origin() + "/", {"Cookie: ombrel_loopback=wrong"}).status, 403);
  auto page = http(host.origin() + "/x/y", {cookie()});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>page /x/y</p>");
  EXPECT_NE(page.headers.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_EQ(http(host.origin() + "/missing.js", {cookie()}).status, 404);
  std::string body = "{}";
  EXPECT_EQ(http(host.origin() + "/ipc/get_preferences", {origin()}, &body).status, 403);
}

TEST_F(LoopbackHostTest, CommandsNeedTheHostsOriginAndAnswerLikeTheWindow) {
  std::string body = R"({"enabled":false})";
  std::vector<std::string> json = {cookie(), "Content-Type: application/json"};
  EXPECT_EQ(http(host.origin() + "/ipc/set_spellcheck_enabled", json, &body).status, 403);
  json.push_back("Origin: http://evil.example");
  EXPECT_EQ(http(host.origin() + "/ipc/set_spellcheck_enabled", json, &body).status, 403);
  json.back() = origin();
  auto ok = http(host.origin() + "/ipc/set_spellcheck_enabled", json, &body);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "null");
  auto missing = http(host.origin() + "/ipc/no%20such", json, &body);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"("Command no such not found")");
}

TEST_F(LoopbackHostTest, EventsArriveAsServerSentMessages) {
  std::string received;
  std::thread reader([&] {
    CURL* curl = curl_easy_init();
    curl_slist* list = curl_slist_append(nullptr, cookie().c_str());
    std::string url = host.origin() + "/events";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* out) -> std::size_t {
      auto* text = static_cast<std::string*>(out);
      text->append(d, s * n);
      return text->find("\n\ndata: ") != std::string::npos && text->ends_with("\n\n") ? 0 : s * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_perform(curl);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
  });
  // Wait until the stream is open, then emit.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host.emit("spellcheck-menu-action", "\"toggle\"");
    if (i > 20) break;
  }
  reader.join();
  EXPECT_NE(received.find(R"(data: {"event":"spellcheck-menu-action","payload":"toggle"})"), std::string::npos)
      << received;
}

}  // namespace
}  // namespace ombrel::app::platform
