// The three decisions behind an embed: which addresses may be fetched at
// all, which map addresses are frameable unfetched, which headers allow
// framing.
#include "app/commands/embed.hpp"

#include <gtest/gtest.h>

namespace ombrel::app {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Covers the precedence between headers, repeated headers and directives, letter case and odd
// spacing. A policy without frame-ancestors counts as frameable, since only that directive and
// x-frame-options are looked at.
TEST(CspAllowsFraming, Table) {
  struct Case {
    Headers headers;
    bool frameable;
  };
  // The two bytes above 0x7E make visible_ascii fail, so the whole header is passed over and its
  // 'none' is never read; the table therefore expects true.
  const std::string high = "frame-ancestors 'none' \xC3\xA9";
  // Repeats are cumulative: a later 'none' or 'self' refuses even after a * has passed, whether it
  // comes in a second header or after a semicolon. Stray semicolons give directives without
  // tokens, which are ignored.
  const std::vector<Case> cases = {
      {{}, true},
      {{{"Content-Type", "text/html"}}, true},
      {{{"X-Frame-Options", "ALLOWALL"}}, false},
      {{{"x-frame-options", ""}, {"content-security-policy", "frame-ancestors *"}}, false},
      {{{"content-security-policy", "default-src 'self'; script-src 'self'"}}, true},
      {{{"content-security-policy", "frame-ancestors 'none'"}}, false},
      {{{"content-security-policy", "frame-ancestors 'self'"}}, false},
      {{{"content-security-policy", "frame-ancestors https://a.example https://b.example"}}, false},
      {{{"content-security-policy", "frame-ancestors *"}}, true},
      {{{"Content-Security-Policy", "FRAME-ANCESTORS * "}}, true},
      {{{"content-security-policy", "frame-ancestors HTTPS:"}}, false},
      {{{"content-security-policy", "frame-ancestors 'self' https:"}}, true},
      {{{"content-security-policy", "frame-ancestors http:"}}, true},
      {{{"content-security-policy", "frame-ancestors"}}, false},
      {{{"content-security-policy", "frame-ancestors *"},
        {"content-security-policy", "frame-ancestors 'none'"}},
       false},
      {{{"content-security-policy", high}}, true},
      {{{"content-security-policy", "frame-ancestors\t*"}}, true},
      {{{"content-security-policy", ";;  ; frame-ancestors * ;"}}, true},
      {{{"content-security-policy", "frame-ancestors *; frame-ancestors 'self'"}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index identifies a failing row, counted from zero.
    SCOPED_TRACE(i);
    EXPECT_EQ(csp_allows_framing(cases[i].headers), cases[i].frameable);
  }
}

TEST(EmbedUrlHostCheck, Table) {
  struct Case {
    std::optional<std::string> host;
    std::string path;
    bool map;
  };
  // Pins the label rule from both sides: "notgoogle.com" fails because labels are compared whole,
  // and "example.google" and "google" fail because the last label is not counted. The path is a
  // plain prefix test, so "/mapsfoo" passes.
  const std::vector<Case> cases = {
      {"google.com", "/maps/place/x", true},
      {"maps.google.fr", "/maps", true},
      {"www.maps.google.fr", "/maps", true},
      {"www.google.com", "/maps/embed?pb=1", true},
      {"google.com", "/search", false},
      {"notgoogle.com", "/maps", false},
      {"example.google", "/maps", false},
      {"google.com", "/mapsfoo", true},
      {"google", "/maps", false},
      {std::nullopt, "/maps", false},
  };
  for (const auto& c : cases) {
    // A row may have no host, so the trace needs a substitute text.
    SCOPED_TRACE(c.host.value_or("(none)") + c.path);
    EXPECT_EQ(embed_url_host_check({"https", c.host, c.path}), c.map);
  }
}

TEST(EmbedAddressAllowed, RefusesThisMachineAndPrivateNetworks) {
  struct Case {
    std::string scheme;
    std::optional<std::string> host;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https", "example.com", true},
      {"http", "www.youtube.com", true},
      {"HTTPS", "Example.COM", true},
      {"https", "8.8.8.8", true},
      {"https", "[2001:4860:4860::8888]", true},
      {"https", "172.32.0.1", true},
      {"https", "100.128.0.1", true},
      {"file", "example.com", false},
      {"javascript", std::nullopt, false},
      {"ombrel", "localhost", false},
      {"https", std::nullopt, false},
      {"http", "localhost", false},
      {"http", "LOCALHOST.", false},
      {"http", "app.localhost", false},
      {"http", "google.localhost", false},  // a map label in front does not exempt it
      {"http", "127.0.0.1", false},
      {"http", "127.8.9.10", false},
      {"http", "127.1", false},
      {"http", "2130706433", false},
      {"http", "0x7f.0.0.1", false},
      {"http", "0.0.0.0", false},
      {"http", "10.1.2.3", false},
      {"http", "172.16.0.1", false},
      {"http", "172.31.255.255", false},
      {"http", "192.168.1.1", false},
      {"http", "100.64.0.1", false},
      {"http", "169.254.169.254", false},
      {"http", "224.0.0.1", false},
      {"http", "255.255.255.255", false},
      {"http", "[::1]", false},
      {"http", "[::]", false},
      {"http", "[::ffff:127.0.0.1]", false},
      {"http", "[::ffff:7f00:1]", false},
      {"http", "[::ffff:192.168.0.1]", false},
      {"http", "[64:ff9b::a00:1]", false},
      {"http", "[fd00::1]", false},
      {"http", "[fe80::1%25eth0]", false},
      {"http", "[ff02::1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme + "://" + c.host.value_or("(none)"));
    // Every row gets a map path, so that "google.localhost" is refused even though
    // embed_url_host_check would accept it.
    auto allowed = embed_address_allowed({c.scheme, c.host, "/maps"});
    EXPECT_EQ(allowed.has_value(), c.allowed);
  }
  // error() may only be read on a refusal, so these two lines rely on the addresses being refused.
  EXPECT_EQ(embed_address_allowed({"http", "127.0.0.1", "/"}).error(), kEmbedLocalAddress);
  // The same refusal as an address typed with another scheme: one text for both.
  EXPECT_EQ(embed_address_allowed({"ftp", "example.com", "/"}).error(), "Seules les adresses http(s) s'intègrent.");
}

TEST(EmbedIpAllowed, ChecksResolvedAddresses) {
  for (auto ip : {"93.184.216.34", "2606:2800:220:1:248:1893:25c8:1946"})
    EXPECT_TRUE(embed_ip_allowed(ip)) << ip;
  for (auto ip : {"127.0.0.1", "::1", "10.0.0.8", "fe80::1", "::ffff:10.0.0.1", "not an address", ""})
    EXPECT_FALSE(embed_ip_allowed(ip)) << ip;
}

}  // namespace
}  // namespace ombrel::app
