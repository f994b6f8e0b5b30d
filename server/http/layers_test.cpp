/*
 * Checks the address and origin layers together with the log escaping, token reading and refusal
 * counting they sit beside, mostly through tables of inputs and expected results. Times are passed
 * in as plain values, so a minute goes by without waiting. Tests that expect log lines install a
 * sink for the length of one case and compare the complete output.
 */
#include "server/http/layers.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "server/http/limiter.hpp"
#include "server/http/log.hpp"
#include "server/http/tokens.hpp"

namespace ombrel::server {
namespace {

// Throws on malformed text, so a mistyped address fails the test instead of comparing as some
// default.
IpAddress ip(const char* text) { return boost::asio::ip::make_address(text); }

Headers headers(std::initializer_list<std::pair<const char*, std::string>> fields) {
  Headers h;
  for (const auto& [n, v] : fields) h.add(n, v);
  return h;
}

// Collects the log lines of a test.
class CaughtLog {
 public:
  // The sink keeps a pointer to this object, so it has to be installed before the code under test
  // logs and removed before the object dies.
  CaughtLog() {
    set_server_log_sink([this](LogStream s, const std::string& line) {
      std::lock_guard lock(m_);
      // The prefix records the stream, so an expected line also checks that it went to the error
      // side.
      lines_.push_back((s == LogStream::Err ? "err " : "out ") + line);
    });
  }
  // Runs before the members are destroyed, so the sink is taken away while the mutex and the
  // vector still exist.
  ~CaughtLog() { set_server_log_sink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

TEST(ClientIp, TheLastUntrustedForwardedAddressIsTheClient) {
  const std::vector<IpAddress> trusted = {ip("127.0.0.1"), ip("10.0.0.2"), ip("::1")};
  struct Case {
    std::vector<std::string> forwarded;
    std::optional<std::string> client;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"203.0.113.5"}, "203.0.113.5"},
      {{"203.0.113.5, 10.0.0.2"}, "203.0.113.5"},
      {{"198.51.100.7", "203.0.113.5"}, "203.0.113.5"},
      {{"198.51.100.7", "10.0.0.2"}, "198.51.100.7"},
      {{"10.0.0.2, 127.0.0.1"}, std::nullopt},
      {{"203.0.113.5, word"}, std::nullopt},
      {{"203.0.113.5,"}, std::nullopt},
      {{"2001:db8::7"}, "2001:db8::7"},
      {{"[2001:db8::7]"}, std::nullopt},
      {{"203.0.113.5:80"}, std::nullopt},
      {{"203.0.113.5\x01"}, std::nullopt},
      {{"  203.0.113.9\t"}, "203.0.113.9"},
      {{"::ffff:127.0.0.1"}, "::ffff:127.0.0.1"},
  };
  for (const auto& c : cases) {
    Headers h;
    // Added in mixed case while the code asks for the lower-case name, so the cases also depend on
    // lookup ignoring case.
    for (const auto& v : c.forwarded) h.add("X-Forwarded-For", v);
    auto got = client_ip_of(h, trusted);
    SCOPED_TRACE(c.forwarded.empty() ? "" : c.forwarded.front());
    EXPECT_EQ(got ? std::optional(got->to_string()) : std::nullopt, c.client);
  }
}

TEST(ClientIp, OnlyATrustedPeerIsReplacedAndTheProxysPortIsNotTheClients) {
  const auto h = headers({{"x-forwarded-for", "203.0.113.5"}});
  const Endpoint peer(ip("127.0.0.1"), 4242);
  EXPECT_EQ(tag_client_ip(peer, h, {}), peer);
  EXPECT_EQ(tag_client_ip(peer, h, {ip("10.0.0.1")}), peer);
  EXPECT_EQ(tag_client_ip(peer, h, {ip("::ffff:127.0.0.1")}), peer);  // a mapped form is another address
  // With the port unknown, the text is the bare address, without a colon or, for v6, brackets;
  // port 4242 belongs to the proxy and must not show.
  EXPECT_EQ(endpoint_text(tag_client_ip(peer, h, {ip("127.0.0.1")})), "203.0.113.5");
  EXPECT_EQ(endpoint_text(tag_client_ip(peer, headers({{"x-forwarded-for", "2001:db8::7"}}), {ip("127.0.0.1")})),
            "2001:db8::7");
  EXPECT_EQ(endpoint_text(peer), "127.0.0.1:4242");
  // A known port brings the brackets back, since a v6 address has colons of its own.
  EXPECT_EQ(endpoint_text(Endpoint(ip("2001:db8::1"), 80)), "[2001:db8::1]:80");
}

TEST(Origin, OnlyAnExactAllowedOriginOrNoneGoesOn) {
  const auto& allowed = web_view_origins();
  struct Case {
    std::vector<std::string> origins;
    std::string target;
    std::optional<std::string> line;  // none: passed on
  };
  // With two Origin fields the first one decides. The query is dropped from the logged path, an
  // empty target is shown as "/", and a percent-encoded newline stays encoded. Byte 0x01 appears
  // as \x1, with no leading zero.
  const Case cases[] = {
      {{}, "/x", std::nullopt},
      {{"ombrel://localhost"}, "/x", std::nullopt},
      {{"https://ombrel.localhost", "https://evil.example"}, "/x", std::nullopt},
      {{"ombrel://localhost/"}, "/x?a=1", "origine \"ombrel://localhost/\" non autorisée (/x)"},
      {{"HTTP://ombrel.localhost"}, "/x", "origine \"HTTP://ombrel.localhost\" non autorisée (/x)"},
      {{"null"}, "", "origine \"null\" non autorisée (/)"},
      {{"a\x7f\"b\xc3\xa9"}, "/y", "origine \"a\\x7f\\\"b\\xc3\\xa9\" non autorisée (/y)"},
      {{"o\x01"}, "/%0Aforged", "origine \"o\\x1\" non autorisée (/%0Aforged)"},
  };
  for (const auto& c : cases) {
    // A new collector for each case keeps one case's line from counting in the next.
    CaughtLog log;
    Request r;
    r.target = c.target;
    for (const auto& o : c.origins) r.headers.add("Origin", o);
    auto refused = check_origin(r, allowed);
    SCOPED_TRACE(c.target);
    if (!c.line) {
      EXPECT_FALSE(refused);
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    // Must stop the test here, because the next lines dereference the response.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "");
    // Comparing the whole vector proves that one refusal writes exactly one line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"err [ombrel-server] requête refusée : " + *c.line + "\n"}));
  }
}

TEST(Log, OutsideValuesCannotForgeALine) {
  struct Case {
    std::string value;
    std::string shown;
  };
  // Readable UTF-8 such as é stays, while control bytes, invalid UTF-8 and the separators U+0085
  // and U+2028 are escaped byte by byte, always with two digits. A backslash is doubled, so typed
  // text "\x0a" cannot be mistaken for an escaped newline. Of 400 characters, 300 are kept and an
  // ellipsis marks the cut.
  const Case cases[] = {
      {"plain é", "plain é"},
      {"a\nb", "a\\x0ab"},
      {"a\r\n[ombrel-server] faux", "a\\x0d\\x0a[ombrel-server] faux"},
      {"\x7f\x1b[31m", "\\x7f\\x1b[31m"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc2\x85 \xe2\x80\xa8", "\\xc2\\x85 \\xe2\\x80\\xa8"},
      {"back\\x0a", "back\\\\x0a"},
      {std::string(400, 'x'), std::string(300, 'x') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_log_value(c.value), c.shown);
  // Only the part wrapped in outside() is escaped; the fixed text and the closing newline pass as
  // they are.
  EXPECT_EQ(format_server_log({"push refusé : ", outside("w\n1")}), "[ombrel-server] push refusé : w\\x0a1\n");
}

TEST(BearerToken, FromAuthorizationThenFromTheSubprotocolList) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> fields;
    std::optional<std::string> token;
  };
  // The scheme must be spelled "Bearer" exactly, and blanks around the token are dropped. In the
  // subprotocol list the token is the entry that is not "ombrel-auth", on either side of it, and
  // without that marker there is no token. An unusable authorization field does not end the
  // search: the list is still tried, and a field with a control byte is passed over for the next.
  const Case cases[] = {
      {{{"authorization", "Bearer abc"}}, "abc"},
      {{{"authorization", "Bearer   abc \t"}}, "abc"},
      {{{"authorization", "Bearer    "}}, std::nullopt},
      {{{"authorization", "bearer abc"}}, std::nullopt},
      {{{"authorization", "Basic abc"}}, std::nullopt},
      {{{"authorization", "Bearer a\x01"}}, std::nullopt},
      {{{"authorization", "Bearer one"}, {"authorization", "Bearer two"}}, "one"},
      {{{"sec-websocket-protocol", "ombrel-auth, tok"}}, "tok"},
      {{{"sec-websocket-protocol", "tok , ombrel-auth"}}, "tok"},
      {{{"sec-websocket-protocol", "ombrel-auth"}}, std::nullopt},
      {{{"sec-websocket-protocol", "ombrel-auth,,ombrel-auth"}}, std::nullopt},
      {{{"sec-websocket-protocol", "tok"}}, std::nullopt},
      {{{"authorization", "bearer x"}, {"sec-websocket-protocol", "ombrel-auth, tok"}}, "tok"},
      {{{"sec-websocket-protocol", "bad\x01"}, {"sec-websocket-protocol", "ombrel-auth,t2"}}, "t2"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    Headers h;
    for (const auto& [n, v] : c.fields) h.add(n, v);
    EXPECT_EQ(bearer_token_of(h), c.token) << (c.fields.empty() ? "" : c.fields.front().second);
  }
  EXPECT_EQ(query_uid({{"uid", "p1"}}), "p1");
  // An empty uid counts as absent.
  EXPECT_EQ(query_uid({{"uid", ""}}), std::nullopt);
  EXPECT_EQ(query_uid({}), std::nullopt);
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  // A secret that merely begins with the other one must not match.
  EXPECT_FALSE(same_secret("abc", "abcd"));
}

TEST(Limiter, ThirtyRefusalsAWindowThenTooManyUntilANewWindow) {
  RefusedAttempts limiter;
  const auto a = ip("198.51.100.1");
  // The first refusal, at 1000, opens the window; the others alternate between 1001 and 1000, so a
  // reading one second back must neither reopen it nor lose the count.
  for (int i = 1; i <= 30; ++i)
    EXPECT_EQ(limiter.note(a, i == 1 ? 1000 : 1000 + i % 2), RefusedAttempts::Verdict::Refused) << i;
  EXPECT_EQ(limiter.note(a, 1001), RefusedAttempts::Verdict::TooMany);
  EXPECT_EQ(limiter.note(ip("198.51.100.2"), 1001), RefusedAttempts::Verdict::Refused);  // its own count
  // The window is measured from its first refusal, not its latest: 1059 is 59 seconds in and still
  // blocked, although the previous refusal was at 1001.
  EXPECT_EQ(limiter.note(a, 1059), RefusedAttempts::Verdict::TooMany);
  EXPECT_EQ(limiter.note(a, 1060), RefusedAttempts::Verdict::Refused);  // 60 s after the window began
  EXPECT_EQ(limiter.note(a, 10), RefusedAttempts::Verdict::Refused);    // a clock gone back counts as no time
}

TEST(Limiter, RunOutWindowsArePrunedAndTheCapEvictsTheOldest) {
  RefusedAttempts limiter(100);
  // Integer division starts ten windows in each second from 1000 to 1009, which gives the later
  // steps a known oldest group.
  for (int i = 0; i < 100; ++i) limiter.note(ip(("10.0.0." + std::to_string(i)).c_str()), 1000 + i / 10);
  EXPECT_EQ(limiter.size(), 100u);
  // Full: a new address evicts the oldest window instead of growing the map.
  limiter.note(ip("10.0.1.1"), 1009);
  EXPECT_EQ(limiter.size(), 100u);
  // A minute on, every window begun 60 s or more ago goes.
  limiter.note(ip("10.0.1.2"), 1064);
  // At 1064 the limit falls on 1004, so what remains of the windows begun from 1000 to 1004 goes.
  EXPECT_EQ(limiter.size(), 52u);  // the 50 windows of 1005..1009 and the two new ones
}

TEST(OutdatedThrottle, OneLineAMinutePerKeyAndBounded) {
  OutdatedClientLog throttle(3);
  // A fixed starting point, so the offsets below are exact whatever the real clock says.
  const auto t0 = OutdatedClientLog::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(throttle.allow("w/1.1.1.1", t0));
  EXPECT_FALSE(throttle.allow("w/1.1.1.1", t0 + std::chrono::seconds(59)));
  EXPECT_TRUE(throttle.allow("v/1.1.1.1", t0 + std::chrono::seconds(1)));
  // Allowed 60 seconds after the line at t0: the refused try at 59 did not restart the minute.
  // This line starts a new one, so 61 is refused again.
  EXPECT_TRUE(throttle.allow("w/1.1.1.1", t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(throttle.allow("w/1.1.1.1", t0 + std::chrono::seconds(61)));
  EXPECT_FALSE(throttle.allow("w/1.1.1.1", t0));  // a reading before the recorded one
  // Five unseen keys against a cap of 3: the table has to give up entries rather than grow.
  for (const char* key : {"k0", "k1", "k2", "k3", "k4"}) throttle.allow(key, t0 + std::chrono::seconds(62));
  EXPECT_EQ(throttle.size(), 3u);
}

}  // namespace
}  // namespace ombrel::server
