/*
 * Drives a running loopback host from the client side of real sockets and checks its answers, its
 * limits and its shutdown. Ordinary exchanges go through libcurl and `http`, while `RawClient`
 * writes bytes by hand where a test needs an incomplete or unusual request. One fixture starts a
 * host with default limits before each test; the other lets the test choose limits and start the
 * host itself. In both, pages come from `fake_page`. What the host does on its worker threads is
 * awaited by polling with `eventually`, since a client can see its answer before the host has
 * dropped the connection.
 */
#include "app/platform/loopback_host.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "app/testing/app_fixture.hpp"

namespace ombrel::app::platform {
namespace {

// `status` stays 0 when no response arrives, for instance on a refused connection or a timeout, so
// a check for a real status fails then too.
struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string headers;
};

// Serves as both body and header callback. libcurl takes a return value other than the number of
// bytes handed over as an error and aborts the transfer, hence the full product is returned.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Sends a GET, or a POST when `post` is given. Redirects are not followed, which is libcurl's
// default, so a 302 and its `Set-Cookie` reach the caller as they were sent.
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
    // libcurl keeps this pointer and does not copy the data. The caller's string must stay alive
    // until the transfer ends, which holds because the call below blocks.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  }
  curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  // The handle refers to the list during the transfer, so the list may be freed only now.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

// Echoes the requested path in the body, so a test can tell which path the host looked up. The one
// path without a file stands for a missing page, which the host should answer with 404.
std::optional<ServedFile> fake_page(std::string_view path) {
  if (path == "/missing.js") return std::nullopt;
  return ServedFile{"text/html", "<p>page " + std::string(path) + "</p>", "default-src 'self'"};
}

class LoopbackHostTest : public ::testing::Test {
 protected:
  testing::AppFixture fixture;
  // Declared after `fixture`, hence destroyed before it: the host holds the fixture's runtime and
  // its command handler reaches into the fixture's dispatcher.
  LoopbackHost host{fixture.runtime, fake_page,
                    [this](IpcRequest request, IpcResponder responder) {
                      dispatch_ipc_request(*fixture.dispatcher, testing::AppFixture::page_may_call_for_tests, nullptr,
                                           std::move(request), std::move(responder));
                    }};
  // `start` returns an error text on failure, so an empty optional means the host listens.
  void SetUp() override { ASSERT_FALSE(host.start()); }
  std::string cookie() const { return "Cookie: " + host.cookie_name() + "=" + host.token(); }
  std::string origin() const { return "Origin: " + host.origin(); }
};

TEST_F(LoopbackHostTest, TheTokenOpensTheDoorWithAnHttpOnlyCookie) {
  auto entry = http(host.entry_url());
  EXPECT_EQ(entry.status, 302);
  // Named after the port: the browser shares a host's cookies between its ports.
  EXPECT_EQ(host.cookie_name(), "ombrel_loopback_" + std::to_string(host.port()));
  EXPECT_NE(entry.headers.find("Set-Cookie: ombrel_loopback_" + std::to_string(host.port()) + "=" + host.token() +
                               "; HttpOnly; SameSite=Strict; Path=/"),
            std::string::npos);
  EXPECT_NE(entry.headers.find("Location: /\r\n"), std::string::npos);
  // A wrong token of the right length, so a comparison of lengths alone would not pass this test.
  EXPECT_EQ(http(host.origin() + "/?token=" + std::string(host.token().size(), '0')).status, 403);
}

TEST_F(LoopbackHostTest, EveryRequestNeedsTheCookie) {
  EXPECT_EQ(http(host.origin() + "/").status, 403);
  EXPECT_EQ(http(host.origin() + "/", {"Cookie: " + host.cookie_name() + "=wrong"}).status, 403);
  // The token under the name every port once shared opens nothing.
  EXPECT_EQ(http(host.origin() + "/", {"Cookie: ombrel_loopback=" + host.token()}).status, 403);
  auto page = http(host.origin() + "/x/y", {cookie()});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>page /x/y</p>");
  EXPECT_NE(page.headers.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_EQ(http(host.origin() + "/missing.js", {cookie()}).status, 404);
  std::string body = "{}";
  // The Origin is right here and only the cookie is absent: a correct Origin does not stand in for
  // it.
  EXPECT_EQ(http(host.origin() + "/ipc/get_preferences", {origin()}, &body).status, 403);
}

TEST_F(LoopbackHostTest, CommandsNeedTheHostsOriginAndAnswerLikeTheWindow) {
  std::string body = R"({"enabled":false})";
  std::vector<std::string> json = {cookie(), "Content-Type: application/json"};
  EXPECT_EQ(http(host.origin() + "/ipc/set_spellcheck_enabled", json, &body).status, 403);
  // The same request is sent three times with only the Origin changing: absent, foreign, then the
  // host's own. The last one succeeding shows that nothing else caused the two refusals.
  json.push_back("Origin: http://evil.example");
  EXPECT_EQ(http(host.origin() + "/ipc/set_spellcheck_enabled", json, &body).status, 403);
  json.back() = origin();
  auto ok = http(host.origin() + "/ipc/set_spellcheck_enabled", json, &body);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "null");
  // The command name is percent-decoded before the lookup: `no%20such` comes back as `no such`.
  // The error text is itself a JSON string, quotes included.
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
    // The unary plus turns the lambda into a plain function pointer. `curl_easy_setopt` is
    // variadic and could not take the closure object itself.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* out) -> std::size_t {
      auto* text = static_cast<std::string*>(out);
      text->append(d, s * n);
      // An event stream has no end of its own, so returning 0 makes libcurl abort once a whole
      // message is in. After `: ok\n\n` alone the search fails and reading goes on; after `:
      // ok\n\ndata: {...}\n\n` both conditions hold. The bytes were appended before, so nothing is
      // lost.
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
    // Nothing tells this thread when the stream has opened, so the event is repeated: `i` runs
    // from 0 to 21, which gives 22 events over at least 220 ms. The duplicates do no harm, as the
    // reader leaves after a complete message.
    host.emit("spellcheck-menu-action", "\"toggle\"");
    if (i > 20) break;
  }
  // `received` belongs to the reader thread until this join; reading it earlier would be a data
  // race.
  reader.join();
  EXPECT_NE(received.find(R"(data: {"event":"spellcheck-menu-action","payload":"toggle"})"), std::string::npos)
      << received;
}

// A plain socket to the host, to send what no HTTP library sends: a header
// without its body, half a header, nothing at all.
class RawClient {
 public:
  // Connects at once and records the outcome instead of asserting it, since a fatal gtest
  // assertion cannot be used in a constructor. The receive timeout of five seconds keeps a silent
  // host from hanging the test.
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval wait{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second call, such as the destructor's after an explicit `close`, do nothing.
    // Otherwise it could close a descriptor number that has been reused since.
    fd_ = -1;
  }
  void send(std::string_view text) {
    while (!text.empty()) {
      // The host may refuse and close while the client is still sending. `MSG_NOSIGNAL` turns the
      // resulting SIGPIPE, which would kill the test process, into an error return. `send` may
      // also take only part of the text, hence the loop.
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads until `done` holds for what was read, the host closes (closed set)
  // or five seconds pass without a byte.
  std::string read(const std::function<bool(const std::string&)>& done = nullptr) {
    char chunk[4096];
    // The condition is tested before `recv`, so text already received can satisfy it without
    // blocking. Without a condition, only the end of the connection or the timeout ends the loop.
    while (!(done && done(received_))) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Only an orderly end of the stream counts as closed. A timeout or a reset gives a negative
      // result and leaves the flag unset, so tests that expect `closed()` also tell a closed
      // connection from one that merely went quiet.
      if (n == 0) closed_ = true;
      if (n <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    return received_;
  }
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  // Accumulates over all calls of `read`, so a later condition sees the earlier answers too and
  // must match something that they do not end with.
  std::string received_;
};

// Polls every 10 ms for about five seconds, then checks one last time.
bool eventually(const std::function<bool()>& holds) {
  for (int i = 0; i < 500; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return holds();
}

class LoopbackLimitsTest : public ::testing::Test {
 protected:
  testing::AppFixture fixture;
  // Built by each test, because the limits are fixed at construction. It is declared after
  // `fixture` so that it is destroyed first.
  std::unique_ptr<LoopbackHost> host;

  void start(LoopbackLimits limits) {
    host = std::make_unique<LoopbackHost>(fixture.runtime, fake_page, [this](IpcRequest request, IpcResponder responder) {
      dispatch_ipc_request(*fixture.dispatcher, testing::AppFixture::page_may_call_for_tests, nullptr,
                           std::move(request), std::move(responder));
    }, limits);
    ASSERT_FALSE(host->start());
  }
  // Short enough that a deadline of the host expires well before the client's own five-second
  // receive timeout; a test then sees the host close, not its own patience run out. Limits not set
  // here keep their defaults.
  static LoopbackLimits small() {
    LoopbackLimits limits;
    limits.body_limit = 64 * 1024;
    limits.header_timeout = std::chrono::milliseconds(300);
    limits.body_timeout = std::chrono::milliseconds(1000);
    limits.write_timeout = std::chrono::milliseconds(1000);
    return limits;
  }
  // Ends in CRLF, unlike its namesake in the other fixture, because it is pasted straight into a
  // raw header.
  std::string cookie() const { return "Cookie: " + host->cookie_name() + "=" + host->token() + "\r\n"; }
  std::string origin() const { return "Origin: " + host->origin() + "\r\n"; }
  // The final CRLF is the empty line that ends the header; without it the host would go on waiting
  // for more.
  std::string events_request() const { return "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie() + "\r\n"; }
};

TEST_F(LoopbackLimitsTest, RefusalsComeFromTheHeaderAloneAndTheBodyIsNeverRead) {
  start(small());
  struct Case {
    const char* name;
    std::string head;  // everything but the method line's end and Content-Length
    std::string status;
    std::string body;
  };
  const std::string json = "Content-Type: application/json\r\n";
  // Each case declares 300,000,000 bytes against a limit of 65,536, so each would also qualify for
  // 413. The 403 and 404 answers therefore fix the order: cookie, Origin and route are decided
  // before the length.
  const std::vector<Case> cases = {
      {"no cookie", "POST /ipc/get_preferences HTTP/1.1\r\n" + origin() + json, "403", "accès refusé"},
      {"wrong cookie", "POST /ipc/get_preferences HTTP/1.1\r\nCookie: " + host->cookie_name() + "=x\r\n" + origin() + json, "403",
       "accès refusé"},
      {"foreign origin", "POST /ipc/get_preferences HTTP/1.1\r\n" + cookie() + "Origin: http://evil.example\r\n" + json,
       "403", "origine refusée"},
      {"no origin", "POST /ipc/get_preferences HTTP/1.1\r\n" + cookie() + json, "403", "origine refusée"},
      {"no command route", "POST /other HTTP/1.1\r\n" + cookie() + origin() + json, "404", ""},
      {"declared length over the limit", "POST /ipc/get_preferences HTTP/1.1\r\n" + cookie() + origin() + json, "413",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(host->port());
    ASSERT_TRUE(client.connected());
    // 300 MB announced, not one byte of it sent.
    client.send(c.head + "Host: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n");
    // Without a condition this returns when the host closes, so the text holds the complete answer
    // and the check on its end is exact, even for an empty body.
    std::string answer = client.read();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << answer;
    EXPECT_TRUE(client.closed()) << "the host keeps no connection whose body it did not read";
  }
  EXPECT_TRUE(eventually([&] { return host->open_connections() == 0; }));
}

TEST_F(LoopbackLimitsTest, ABodyOverTheLimitIsRefusedWhileItIsRead) {
  start(small());
  RawClient client(host->port());
  client.send("POST /ipc/get_preferences HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie() + origin() +
              "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(16 * 1024, ' ');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  // Eight chunks of 16 KiB make 128 KiB, twice the limit. Chunked encoding declares no total, so
  // the host can only find out by counting as it reads. The closing zero-length chunk is not sent,
  // so the refusal cannot depend on reaching the end of the body. Each size line reads `4000`,
  // which is 16,384 in hexadecimal.
  for (int i = 0; i < 8; ++i) client.send(size + chunk + "\r\n");
  std::string answer = client.read();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 200);
  EXPECT_TRUE(client.closed());
  // Within the limit, the same command runs.
  std::string body = "{}";
  auto ok = http(host->origin() + "/ipc/get_preferences",
                 {"Cookie: " + host->cookie_name() + "=" + host->token(), "Origin: " + host->origin(), "Content-Type: application/json"},
                 &body);
  EXPECT_EQ(ok.status, 200);
}

TEST_F(LoopbackLimitsTest, AClientThatWaitsIsAskedForTheBodyOnceItsHeaderPassed) {
  start(small());
  RawClient client(host->port());
  client.send("POST /ipc/get_preferences HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie() + origin() +
              "Content-Type: application/json\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  std::string go = client.read([](const std::string& text) { return text.ends_with("\r\n\r\n"); });
  // Compared whole, to show that the interim answer comes first and alone, before any byte of the
  // body was sent.
  EXPECT_EQ(go, "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("{}");
  std::string answer = client.read([](const std::string& text) { return text.ends_with("}"); });
  // Searched for rather than expected at the start, since the text still begins with the interim
  // `100 Continue`.
  EXPECT_NE(answer.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"theme\":\"default\""), std::string::npos) << answer;
}

TEST_F(LoopbackLimitsTest, IdleConnectionsCloseAtTheirHeaderDeadline) {
  start(small());
  // Three ways to be late with a header: nothing sent, a header cut in the middle of a field name,
  // and no second request after a complete first one.
  RawClient silent(host->port());
  RawClient half(host->port());
  half.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCook");
  RawClient kept(host->port());
  kept.send("GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie() + "\r\n");
  std::string first = kept.read([](const std::string& text) { return text.ends_with("<p>page /a</p>"); });
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 ")) << first;
  // Kept alive after the answer, then closed once the next header is late.
  for (RawClient* client : {&silent, &half, &kept}) {
    client->read();
    EXPECT_TRUE(client->closed());
  }
  EXPECT_TRUE(eventually([&] { return host->open_connections() == 0; }));
}

TEST_F(LoopbackLimitsTest, AnEventStreamOutlivesTheHeaderDeadlineAndEndsWhenItsClientLeaves) {
  start(small());
  RawClient stream(host->port());
  stream.send(events_request());
  std::string opened = stream.read([](const std::string& text) { return text.ends_with(": ok\n\n"); });
  ASSERT_TRUE(opened.starts_with("HTTP/1.1 200 ")) << opened;
  EXPECT_NE(opened.find("Content-Type: text/event-stream"), std::string::npos);
  // Waits 600 ms against a header deadline of 300 ms, so a stream still subject to that deadline
  // would be closed by now.
  std::this_thread::sleep_for(small().header_timeout * 2);
  host->emit("spellcheck-menu-action", "\"add-word\"");
  std::string message = stream.read([](const std::string& text) { return text.ends_with("}\n\n"); });
  EXPECT_TRUE(message.ends_with(R"(data: {"event":"spellcheck-menu-action","payload":"add-word"})"
                                "\n\n"))
      << message;
  EXPECT_EQ(host->open_connections(), 1u);
  // No event comes after the client left: the host notices all the same.
  stream.close();
  EXPECT_TRUE(eventually([&] { return host->open_connections() == 0; }));
}

TEST_F(LoopbackLimitsTest, OpenConnectionsAreBoundedAndWaitingOnesMakeRoom) {
  LoopbackLimits limits;
  // Only this limit is changed. The header deadline stays at 15 seconds, longer than `eventually`
  // polls, so idle connections must go by displacement rather than by timing out.
  limits.max_connections = 8;
  start(limits);
  RawClient stream(host->port());
  stream.send(events_request());
  // Waits until the stream is being served. Before that it would itself be a connection waiting
  // for a header, and the longest waiting one, so the newcomers could displace it.
  stream.read([](const std::string& text) { return text.ends_with(": ok\n\n"); });
  std::vector<std::unique_ptr<RawClient>> idle;
  // With the stream this makes 21 connections for 8 places, so at least 13 have to be closed.
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawClient>(host->port()));
  EXPECT_TRUE(eventually([&] { return host->open_connections() <= limits.max_connections; }))
      << host->open_connections();
  // A newcomer still gets in, and the busy stream was not the one displaced.
  auto page = http(host->origin() + "/x", {"Cookie: " + host->cookie_name() + "=" + host->token()});
  EXPECT_EQ(page.status, 200);
  host->emit("spellcheck-menu-action", "\"toggle\"");
  std::string message = stream.read([](const std::string& text) { return text.ends_with("}\n\n"); });
  EXPECT_NE(message.find(R"("payload":"toggle")"), std::string::npos) << message;
  // The newcomer is counted at once; the idle one it displaced closes on its
  // own strand a moment later.
  EXPECT_TRUE(eventually([&] { return host->open_connections() <= limits.max_connections; }))
      << host->open_connections();
}

TEST_F(LoopbackLimitsTest, StopClosesEveryConnectionEvenOneWaitingForItsCommand) {
  std::mutex mutex;
  // Keeps the responders without calling them, which leaves the command running. The handler is
  // called away from the test's thread, hence the mutex.
  std::vector<IpcResponder> pending;
  host = std::make_unique<LoopbackHost>(fixture.runtime, fake_page, [&](IpcRequest, IpcResponder responder) {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(responder));
  });
  ASSERT_FALSE(host->start());
  RawClient stream(host->port());
  stream.send(events_request());
  stream.read([](const std::string& text) { return text.ends_with(": ok\n\n"); });
  RawClient idle(host->port());
  RawClient command(host->port());
  command.send("POST /ipc/x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie() + origin() + "Content-Length: 2\r\n\r\n{}");
  // Stopping earlier could miss the case under test: the handler must hold its responder, and all
  // three connections (stream, idle, command) must have been accepted.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return pending.size() == 1 && host->open_connections() == 3;
  }));
  host->stop();
  // Checked directly, without `eventually`: `stop` promises that no connection is served once it
  // returns.
  EXPECT_EQ(host->open_connections(), 0u);
  for (RawClient* client : {&stream, &idle, &command}) {
    client->read();
    EXPECT_TRUE(client->closed());
  }
  // The late answer goes nowhere.
  pending.front()(IpcResponse{200, "application/json", "null"});
  // The handler captures `mutex` and `pending` by reference, and `host` is a fixture member that
  // would outlive them. Destroying it here ends that use before the locals go.
  host.reset();
}

}  // namespace
}  // namespace ombrel::app::platform
