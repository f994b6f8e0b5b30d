/*
 * Runs resolve_embed_address against a scripted local HTTP server, with checks and a name table
 * that the tests control. A test scripts the replies, resolves an address, and compares the final
 * address, the framing verdict or the full error text. Counting the requests the server recorded
 * shows which addresses were really fetched and which were refused or answered beforehand. Error
 * texts are compared word for word, so rewording one in the resolver means changing it here too.
 */
#include "app/remote/embed_resolution.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

// The loopback stand-in is the only address admitted; names resolve
// through a table of the test's own.
struct TestChecks {
  // Counts the lookups of flip.test. Each test makes its own TestChecks, so the count starts from
  // zero there.
  std::atomic<int> flip_lookups{0};

  // The lookup function captures this, so the TestChecks object must outlive the checks it
  // returns.
  EmbedChecks make() {
    EmbedChecks checks;
    checks.address_allowed = [](const EmbedTarget& target) -> std::expected<void, std::string> {
      if (target.host == "blocked.test") return std::unexpected("refusée");
      return {};
    };
    // Everything else is refused, other loopback forms such as ::1 included.
    checks.ip_allowed = [](std::string_view ip) { return ip == "127.0.0.1"; };
    checks.ip_refused = "adresse refusée";
    checks.stop_without_fetch = [](const EmbedTarget& target) {
      // The host is tested for presence before it is dereferenced. Host and path must both match,
      // so maps.fake.test/other would be fetched.
      return target.host && target.host->starts_with("maps.") && target.path.starts_with("/maps");
    };
    // The resolver hands over lowered header names, so they are compared in lower case. Any
    // x-frame-options value refuses framing, ALLOW-FROM included.
    checks.frameable = [](const Headers& headers) {
      for (const auto& [name, value] : headers)
        if (name == "x-frame-options" || (name == "content-security-policy" && value.find("frame-ancestors 'self'") != std::string::npos))
          return false;
      return true;
    };
    checks.lookup = [this](const std::string& host) -> std::vector<std::string> {
      if (host == "fake.test" || host == "maps.fake.test" || host == "zone.test") return {"127.0.0.1"};
      if (host == "flip.test") return ++flip_lookups == 1 ? std::vector<std::string>{"127.0.0.1"}
                                                           : std::vector<std::string>{"203.0.113.9"};
      // The admitted address comes first, so a check that stopped after one address would wrongly
      // let this name through.
      if (host == "mixed.test") return {"127.0.0.1", "10.0.0.2"};
      return {};
    };
    return checks;
  }
};

// The result has no trailing slash, so callers append a path that starts with one. The port is
// read from the running server.
std::string base(const FakeWorkspaceServer& server, std::string host = "127.0.0.1") {
  return "http://" + host + ":" + std::to_string(server.port());
}

TEST(EmbedResolution, ParsingAndSchemes) {
  TestChecks t;
  const auto checks = t.make();
  // No server is needed: each of these addresses is refused by the scheme test or the parser,
  // before any lookup or request.
  const std::pair<std::string, std::string> refused[] = {
      {"example.com", "Adresse illisible : elle doit commencer par http:// ou https://"},
      {"/chemin", "Adresse illisible : elle doit commencer par http:// ou https://"},
      {"http://exemple.fr:99999/x", "Adresse illisible : numéro de port invalide"},
      {"http://[::1/x", "Adresse illisible : adresse IPv6 invalide"},
      {"ftp://fake.test/x", std::string(kEmbedOnlyHttp)},
      {"file:///etc/passwd", std::string(kEmbedOnlyHttp)},
      {"mailto:a@b.c", std::string(kEmbedOnlyHttp)},
      // A scheme may hold "+", "-" and "."; any other sign before the colon ends it.
      {"svn+ssh://fake.test/x", std::string(kEmbedOnlyHttp)},
      {"exemple.fr/page:2", "Adresse illisible : elle doit commencer par http:// ou https://"},
      // It starts with a letter: a digit or a sign first is no scheme at all.
      {"1http://fake.test/x", "Adresse illisible : elle doit commencer par http:// ou https://"},
      {"+http://fake.test/x", "Adresse illisible : elle doit commencer par http:// ou https://"},
  };
  for (const auto& [url, error] : refused) {
    auto resolved = resolve_embed_address(url, checks);
    // An ASSERT is needed here because reading error() from a successful result is undefined.
    ASSERT_FALSE(resolved) << url;
    EXPECT_EQ(resolved.error(), error) << url;
  }
}

TEST(EmbedResolution, FinalAddressAndFraming) {
  FakeWorkspaceServer server;
  server.set_handler([](const RecordedRequest& request) {
    if (request.target == "/xfo") return ScriptedReply::of(200, "", {{"X-Frame-Options", "ALLOW-FROM https://a"}});
    if (request.target == "/self") return ScriptedReply::of(200, "", {{"Content-Security-Policy", "frame-ancestors 'self'"}});
    // An error status does not fail the resolution: outside 300 to 399 only the headers decide, so
    // this page counts as frameable.
    if (request.target == "/gone") return ScriptedReply::of(404, "corps");
    // The large body exercises the early stop: the resolver cuts the transfer at the first body
    // byte and must still report success.
    return ScriptedReply::of(200, std::string(100000, 'b'));
  });
  TestChecks t;
  const auto checks = t.make();
  const struct {
    std::string url;
    std::string final_url;
    bool frameable;
  } cases[] = {
      {"HTTP://FAKE.test:" + std::to_string(server.port()), base(server, "fake.test") + "/", true},
      // Every capital of the host lowered, from A to Z; the path's kept.
      {"http://ZONE.TEST:" + std::to_string(server.port()) + "/AZ", base(server, "zone.test") + "/AZ",
       true},
      {base(server, "fake.test") + "/xfo", base(server, "fake.test") + "/xfo", false},
      {base(server) + "/self", base(server) + "/self", false},
      {base(server) + "/gone", base(server) + "/gone", true},
      // Pasted with blanks and a line end around it.
      {" \t " + base(server, "fake.test") + "/xfo\r\n ", base(server, "fake.test") + "/xfo", false},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_embed_address(c.url, checks);
    // The streamed message is evaluated only when the assertion fails, so error() is not read on a
    // success.
    ASSERT_TRUE(resolved) << c.url << ": " << resolved.error();
    EXPECT_EQ(resolved->final_url, c.final_url);
    EXPECT_EQ(resolved->frameable, c.frameable) << c.url;
  }
  const auto seen = server.requests();
  // Six cases without a redirect make six requests, in the order of the table, so seen[0] belongs
  // to the first case.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].header("user-agent"), kEmbedUserAgent);
  // Pinning changes only where the connection goes; the Host header still carries the lowered name
  // and the port.
  EXPECT_EQ(seen[0].header("host"), "fake.test:" + std::to_string(server.port()));
  EXPECT_FALSE(seen[0].has_header("cookie"));
  EXPECT_FALSE(seen[0].has_header("authorization"));
}

TEST(EmbedResolution, RedirectsAreFollowedByHand) {
  FakeWorkspaceServer server;
  const std::string port = std::to_string(server.port());
  server.set_handler([port](const RecordedRequest& request) {
    const std::string& t = request.target;
    // The leading ".." has nothing above the root to climb to, so the target is /cible?q=1.
    if (t == "/rel") return ScriptedReply::of(301, "", {{"Location", "../cible?q=1"}});
    if (t == "/space") return ScriptedReply::of(302, "", {{"Location", "/cible avec espace"}});
    // The DENY header shows that the headers of an unfollowed redirect are the ones judged.
    if (t == "/mail") return ScriptedReply::of(302, "", {{"Location", "mailto:a@b.c"}, {"X-Frame-Options", "DENY"}});
    // An application's own scheme, longer than the client reads as one.
    if (t == "/app")
      return ScriptedReply::of(302, "", {{"Location", "com.exemple.apps.123456789012-abcdefghijkl:/retour"}});
    if (t == "/short") return ScriptedReply::of(302, "", {{"Location", "http://maps.fake.test:" + port + "/maps/place"}});
    if (t.starts_with("/hop/")) {
      // "/hop/" is five characters long, so substr(5) leaves the number. Each reply points to the
      // next one, so only the request limit ends the chain.
      const int n = std::stoi(t.substr(5));
      return ScriptedReply::of(302, "", {{"Location", "/hop/" + std::to_string(n + 1)}});
    }
    if (t == "/flip") return ScriptedReply::of(302, "", {{"Location", "http://flip.test:" + port + "/again"}});
    return ScriptedReply::of(200);
  });
  TestChecks t;
  const auto checks = t.make();

  // The dot segments are removed when the address is parsed; the server sees /rel, which is what
  // the handler matches.
  auto relative = resolve_embed_address(base(server) + "/a/../rel", checks);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ(relative->final_url, base(server) + "/cible?q=1");
  EXPECT_TRUE(relative->frameable);

  // A space is a visible character: the redirect is followed, the address encoded.
  auto spaced = resolve_embed_address(base(server) + "/space", checks);
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_EQ(spaced->final_url, base(server) + "/cible%20avec%20espace");

  // A mailto target is not followed, so the answer is the address that sent it, refused for
  // framing by its own headers.
  auto mail = resolve_embed_address(base(server) + "/mail", checks);
  ASSERT_TRUE(mail) << mail.error();
  EXPECT_EQ(mail->final_url, base(server) + "/mail");
  EXPECT_FALSE(mail->frameable);

  auto app = resolve_embed_address(base(server) + "/app", checks);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(app->final_url, base(server) + "/app");

  const auto before = server.requests().size();
  auto maps = resolve_embed_address(base(server) + "/short", checks);
  ASSERT_TRUE(maps) << maps.error();
  EXPECT_EQ(maps->final_url, "http://maps.fake.test:" + port + "/maps/place");
  EXPECT_TRUE(maps->frameable);
  // Only /short was requested; the maps address was answered by stop_without_fetch.
  EXPECT_EQ(server.requests().size(), before + 1);

  // Seven requests, the seventh target answered without being fetched.
  const auto start = server.requests().size();
  auto chain = resolve_embed_address(base(server) + "/hop/1", checks);
  ASSERT_TRUE(chain) << chain.error();
  // /hop/1 to /hop/7 are fetched, and the seventh reply names /hop/8.
  EXPECT_EQ(chain->final_url, base(server) + "/hop/8");
  EXPECT_TRUE(chain->frameable);
  EXPECT_EQ(server.requests().size(), start + 7);
  EXPECT_EQ(server.requests().back().target, "/hop/7");
}

TEST(EmbedResolution, EveryRequestConnectsOnlyWhereTheCheckAllowed) {
  FakeWorkspaceServer server;
  const std::string port = std::to_string(server.port());
  server.set_handler([port](const RecordedRequest& request) {
    if (request.target == "/to-blocked") return ScriptedReply::of(302, "", {{"Location", "http://blocked.test/"}});
    // The relative target keeps the host flip.test, which forces a second lookup of the same name.
    if (request.target == "/to-flip") return ScriptedReply::of(302, "", {{"Location", "/again"}});
    return ScriptedReply::of(200);
  });
  TestChecks t;
  const auto checks = t.make();

  // The redirect target is checked like the first address.
  auto blocked = resolve_embed_address(base(server) + "/to-blocked", checks);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "refusée");

  // The name is looked up once per request and the connection goes to that
  // address: when its next lookup gives another address, that one is
  // checked and refused, and nothing reaches it.
  const auto before = server.requests().size();
  auto flipped = resolve_embed_address("http://flip.test:" + port + "/to-flip", checks);
  ASSERT_FALSE(flipped);
  EXPECT_EQ(flipped.error(), "adresse refusée");
  EXPECT_EQ(t.flip_lookups.load(), 2);
  EXPECT_EQ(server.requests().size(), before + 1);

  // One refused address among those of a name refuses the name.
  auto mixed = resolve_embed_address("http://mixed.test:" + port + "/", checks);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "adresse refusée");

  // A literal address skips the lookup table, yet meets the same IP check and gives the same
  // refusal text.
  auto literal = resolve_embed_address("http://10.0.0.1:" + port + "/", checks);
  ASSERT_FALSE(literal);
  EXPECT_EQ(literal.error(), "adresse refusée");
  // The count has not moved since the flip.test case, so neither the mixed name nor the literal
  // caused a request.
  EXPECT_EQ(server.requests().size(), before + 1);
}

TEST(EmbedResolution, NoReplyIsTheClientsText) {
  unsigned short port = 0;
  {
    // The inner scope destroys the server but keeps its port number, so that the connection below
    // meets a port with no listener.
    FakeWorkspaceServer gone;
    port = gone.port();
  }
  TestChecks t;
  auto down = resolve_embed_address("http://127.0.0.1:" + std::to_string(port) + "/", t.make());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "connexion refusée par le serveur");
  // The name is missing from the table, so the lookup returns an empty list and the resolver stops
  // before making a request.
  auto unknown = resolve_embed_address("http://nowhere.test/", t.make());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "adresse du serveur introuvable : nowhere.test");
  // Without a port in the address, the connection still goes only where the
  // check allowed, on the scheme's own port (nothing listens there).
  for (const char* url : {"http://fake.test/", "https://fake.test/"}) {
    auto pinned = resolve_embed_address(url, t.make());
    ASSERT_FALSE(pinned) << url;
    // A refused connection, rather than an unknown host, shows that the pin was used: its port
    // must be 80 for http and 443 for https to match the request.
    EXPECT_EQ(pinned.error(), "connexion refusée par le serveur") << url;
  }
}

}  // namespace
}  // namespace ombrel::app::remote
