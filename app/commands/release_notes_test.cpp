/*
 * Tests the release notes against a real local HTTP server and a temporary app, without mocking
 * curl. `NoteSite` answers on its own thread and records what was asked, so a test can check both
 * the note returned and how many requests it took. The cases cover the base tag, when a note is
 * due, failed fetches, redirects, damaged state files and the two commands called through the
 * dispatcher.
 */
#include "app/commands/release_notes.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "app/appdata/file_store.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// A small HTTP server on 127.0.0.1 that answers every request with a fixed
// reply, or with the reply for its path (or with nothing at all, to test
// the time-out).
class NoteSite {
 public:
  // Wraps the fixed reply in a function that ignores the path, so both constructors share one
  // server loop.
  explicit NoteSite(std::string reply, bool answer = true)
      : NoteSite([reply = std::move(reply)](const std::string&) { return reply; }, answer) {}
  explicit NoteSite(std::function<std::string(const std::string& path)> reply, bool answer = true)
      : reply_(std::move(reply)), answer_(answer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one; `getsockname` reads it back for `site()`.
    // Tests can then run side by side without agreeing on a port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 4);
    // Started last, when the socket is listening and the port is known. Clients are served one
    // after another, one request per connection.
    thread_ = std::thread([this] {
      for (;;) {
        int client = accept(fd_, nullptr, nullptr);
        // `accept` fails once the destructor shuts the socket down, and that ends the thread.
        if (client < 0) return;
        char buffer[4096];
        ssize_t n = read(client, buffer, sizeof buffer);
        std::string path;
        if (n > 0) {
          std::string request(buffer, static_cast<std::size_t>(n));
          // For `GET /a HTTP/1.1` the path starts at index 4, after "GET ", and runs to the next
          // space, giving `/a`.
          path = request.substr(4, request.find(' ', 4) - 4);
          last_path_ = path;
          // Counted before the reply is written, so a client that has its answer finds its request
          // already in the count.
          ++requests_;
        }
        if (answer_) {
          const std::string reply = reply_(path);
          [[maybe_unused]] auto w = write(client, reply.data(), reply.size());
        } else {
          // Holds the connection open without a word, well past the 200 ms time-out the test sets,
          // then closes it.
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        close(client);
      }
    });
  }
  // The shutdown wakes a thread blocked in `accept`; the join then waits for it, so the members it
  // uses outlive it. A client still being served delays the join until its turn ends.
  ~NoteSite() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }
  std::string last_path() const { return last_path_; }

 private:
  std::function<std::string(const std::string&)> reply_;
  bool answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::string last_path_;
  std::thread thread_;
};

// The status text "X" is a filler. `Connection: close` matches the server loop, which closes the
// socket after each reply, so a redirect needs a new connection.
std::string http_reply(int status, std::string body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string redirect_to(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

TEST(ReleaseNotes, BaseHrefGoesAfterTheFirstHeadInAnyCaseOrInFront) {
  EXPECT_EQ(inject_base_href("<html><HEAD><title>t</title></HEAD>", "https://s/r/1/"),
            "<html><HEAD><base href=\"https://s/r/1/\"><title>t</title></HEAD>");
  EXPECT_EQ(inject_base_href("<p>x</p>", "b/"), "<base href=\"b/\"><p>x</p>");
  // With two head tags only the first gets the base.
  EXPECT_EQ(inject_base_href("<head><head>", "b"), "<head><base href=\"b\"><head>");
}

TEST(ReleaseNotes, FirstInstallAsksNothing) {
  AppFixture fixture;
  NoteSite site(http_reply(200, "<head></head>"));
  auto note = release_note_to_show(fixture.app, {false}, "0.6.0", {site.site()});
  ASSERT_TRUE(note);
  EXPECT_FALSE(*note);
  // No request at all: the first-install check comes before the network.
  EXPECT_EQ(site.requests(), 0);
}

TEST(ReleaseNotes, ADueNoteIsFetchedUntilMarkedSeen) {
  AppFixture fixture;
  NoteSite site(http_reply(200, "<html><head></head>note</html>"));
  auto note = release_note_to_show(fixture.app, {true}, "0.6.0", {site.site()});
  ASSERT_TRUE(note && *note);
  EXPECT_EQ(site.last_path(), "/release_note/0.6.0/0.6.0.html");
  EXPECT_EQ((*note)->version, "0.6.0");
  EXPECT_EQ((*note)->html, "<html><head><base href=\"" + site.site() + "/release_note/0.6.0/\"></head>note</html>");
  // The 21 characters reach just into the second key, which pins the names and order of the fields
  // the page receives.
  EXPECT_EQ(json::to_text(**note).substr(0, 21), R"({"version":"0.6.0","h)");

  ASSERT_TRUE(write_seen_release_note(fixture.app, "0.6.0"));
  // Pins the exact file text, including the indentation and the absence of a final newline.
  EXPECT_EQ(*read_whole_file(fixture.data_dir() / "release_notes.json"), "{\n  \"last_seen_version\": \"0.6.0\"\n}");
  auto again = release_note_to_show(fixture.app, {true}, "0.6.0", {site.site()});
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // Still the one request from before the marking: a seen version is settled from the file alone.
  EXPECT_EQ(site.requests(), 1);
  // A downgrade makes the older note due too.
  auto older = release_note_to_show(fixture.app, {true}, "0.5.0", {site.site()});
  ASSERT_TRUE(older && *older);
}

TEST(ReleaseNotes, FetchProblemsGiveNoNote) {
  AppFixture fixture;
  NoteSite missing(http_reply(404, "<head></head>"));
  EXPECT_FALSE(*release_note_to_show(fixture.app, {true}, "0.6.0", {missing.site()}));
  // These two bytes are never valid UTF-8, so a 200 reply is still refused.
  NoteSite binary(http_reply(200, "\xff\xfe"));
  EXPECT_FALSE(*release_note_to_show(fixture.app, {true}, "0.6.0", {binary.site()}));
  NoteSite silent("", false);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(*release_note_to_show(fixture.app, {true}, "0.6.0", {silent.site(), std::chrono::milliseconds(200)}));
  // The limit lies between the 200 ms time-out and the 600 ms the server stays silent, so passing
  // shows that the client gave up by itself and did not wait for the connection to close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(550));
  // Expects nothing to listen on port 1, so the connection fails at once.
  EXPECT_FALSE(*release_note_to_show(fixture.app, {true}, "0.6.0", {"http://127.0.0.1:1"}));
}

// The product site may move its notes: redirects are followed, a few at
// most, never to an address with credentials, never down from https.
TEST(ReleaseNotes, RedirectsAreFollowedAFewAtMost) {
  AppFixture fixture;
  const std::string note = "/release_note/0.6.0/0.6.0.html";
  // `reply` receives the server's own address as well as the path, for the cases that redirect to
  // an absolute URL. `requests` tells a redirect that was refused from one that was asked and then
  // failed.
  struct Case {
    std::string name;
    std::function<std::string(const std::string& site, const std::string& path)> reply;
    bool shown;
    int requests;
  };
  const Case cases[] = {
      {"one hop, relative", [&](const std::string&, const std::string& path) {
         return path == note ? redirect_to(301, "/notes/0.6.0.html") : http_reply(200, "<head></head>moved");
       }, true, 2},
      {"every redirect status", [&](const std::string& site, const std::string& path) {
         // Five requests: the note, then /a, /b, /c and /d. The first target is absolute and the
         // others relative, so both forms are resolved.
         if (path == note) return redirect_to(302, site + "/a");
         if (path == "/a") return redirect_to(303, "/b");
         if (path == "/b") return redirect_to(307, "/c");
         if (path == "/c") return redirect_to(308, "/d");
         return http_reply(200, "<head></head>moved");
       }, true, 5},
      {"six hops are too many", [&](const std::string&, const std::string& path) {
         std::string next = "/";
         // The note leads to /1, /1 to /2, and so on without end. The client asks for the note and
         // /1 to /5, six requests, and refuses to go on to /6.
         next += std::to_string(path == note ? 1 : std::stoi(path.substr(1)) + 1);
         return redirect_to(302, next);
       }, false, 6},
      {"credentials", [&](const std::string& site, const std::string& path) {
         std::string target = "http://user:secret@";
         target.append(site, 7).append("/x");
         return path == note ? redirect_to(302, target) : http_reply(200, "<head></head>leak");
       }, false, 1},
      {"a redirect without target", [&](const std::string&, const std::string&) {
         // Without a Location curl reports no target, so the 302 itself is the final reply and
         // fails the check for a 2xx status.
         return http_reply(302, "");
       }, false, 1},
      {"another scheme", [&](const std::string&, const std::string& path) {
         return path == note ? redirect_to(302, "ftp://127.0.0.1/x") : http_reply(200, "<head></head>");
       }, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the server, whose handler refers to it, so it is destroyed after the server
    // thread has been joined. It is filled in once the port is known and before the first request.
    std::string site_address;
    NoteSite site([&](const std::string& path) { return c.reply(site_address, path); });
    site_address = site.site();
    // The fixture is shared by the cases; this works because none of them marks the version as
    // seen.
    auto shown = release_note_to_show(fixture.app, {true}, "0.6.0", {site.site()});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->has_value(), c.shown);
    if (c.shown) {
      // Relative links still resolve against the note's own address.
      EXPECT_EQ((*shown)->html, "<head><base href=\"" + site.site() + "/release_note/0.6.0/\"></head>moved");
    }
    EXPECT_EQ(site.requests(), c.requests);
  }
}

struct SeenCase {
  const char* text;
  std::optional<std::string> seen;
};

class SeenStateReading : public ::testing::TestWithParam<SeenCase> {};

TEST_P(SeenStateReading, DamagedOrEmptyMeansNothingSeen) {
  AppFixture fixture;
  // The file is written directly, ahead of any code that would create the directory.
  std::filesystem::create_directories(fixture.data_dir());
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(fixture.data_dir() / "release_notes.json") << GetParam().text;
  EXPECT_EQ(read_seen_state(fixture.app), GetParam().seen);
}

// A record may also be written as an array of its fields in order, hence "0.4.0" from the second
// case. A missing or null version and one of the wrong type read the same as garbage: nothing
// seen.
INSTANTIATE_TEST_SUITE_P(Table, SeenStateReading,
                         ::testing::Values(SeenCase{R"({"last_seen_version":"0.5.0"})", "0.5.0"},
                                           SeenCase{R"(["0.4.0"])", "0.4.0"},
                                           SeenCase{R"({"last_seen_version":null})", std::nullopt},
                                           SeenCase{"{}", std::nullopt}, SeenCase{"[]", std::nullopt},
                                           SeenCase{R"({"last_seen_version":5})", std::nullopt},
                                           SeenCase{R"({"last_seen_version":{}})", std::nullopt},
                                           SeenCase{"garbage", std::nullopt}));

TEST(ReleaseNotes, CommandsThroughTheDispatcher) {
  AppFixture fixture;
  // The handler takes this state from the app, so it must be registered before the call. With
  // `false` the command returns before any request to the product site.
  fixture.app.states.manage(std::make_shared<ExistingInstall>(ExistingInstall{false}));
  // An empty optional reaches the page as `null`, and so does the success of a command without a
  // result.
  EXPECT_EQ(fixture.call("release_note_to_show", "{}").body, "null");
  EXPECT_EQ(fixture.call("mark_release_note_seen", R"({"version":"0.6.0"})").body, "null");
  EXPECT_EQ(read_seen_state(fixture.app), "0.6.0");
  // A missing argument comes back as a JSON string that names both the key and the command.
  EXPECT_EQ(fixture.call("mark_release_note_seen", "{}").body,
            R"("invalid args `version` for command `mark_release_note_seen`: command mark_release_note_seen missing required key version")");
}

}  // namespace
}  // namespace ombrel::app
