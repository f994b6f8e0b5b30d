/*
 * Decides from text alone whether a page may be fetched and framed. Both address entry points end
 * in classify_ip, which parses the text into IPv4 or IPv6 bytes and tests them against refused
 * ranges; IPv6 forms that carry an IPv4 address go back through the IPv4 table. The two read its
 * three-way answer differently: a plain host name passes the address check but fails the IP check.
 * The header check stands apart and shares only the ASCII case helpers.
 */
#include "app/commands/embed.hpp"

#include "app/remote/embed_resolution.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace ombrel::app {

namespace {

// Bytes outside A-Z stay as they are whatever the locale, so UTF-8 sequences pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// Host order.
bool ipv4_allowed(std::uint32_t a) {
  struct Range {
    std::uint32_t base;
    int bits;
  };
  static constexpr std::array<Range, 10> kRefused{{
      {0x00000000, 8},   // "this network", 0.0.0.0 included
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // shared address space
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xE0000000, 3},   // multicast, reserved and broadcast (224/4, 240/4)
  }};
  for (const auto& range : kRefused) {
    const std::uint32_t mask = range.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - range.bits);
    if ((a & mask) == range.base) return false;
  }
  return true;
}

bool ipv6_allowed(const std::array<std::uint8_t, 16>& b) {
  auto v4_at_end = [&] {
    return (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
  };
  bool first_ten_zero = true;
  for (int i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && b[i] == 0;
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, :: and ::1 among them)
  if (first_ten_zero && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0)))
    return ipv4_allowed(v4_at_end());
  // 64:ff9b::/96 translates to the IPv4 address it carries.
  static constexpr std::array<std::uint8_t, 12> kNat64{0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b.data(), kNat64.data(), kNat64.size()) == 0) return ipv4_allowed(v4_at_end());
  if ((b[0] & 0xFE) == 0xFC) return false;                  // unique local fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // link-local fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;  // site-local fec0::/10
  if (b[0] == 0xFF) return false;                           // multicast
  return true;
}

std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// NotAnAddress stays apart from Refused because a host name may still go on to be resolved, while
// text that should be an IP must not pass when it cannot be read.
enum class IpKind { NotAnAddress, Allowed, Refused };

IpKind classify_ip(std::string_view text) {
  const std::string ip(without_brackets(text));
  in_addr v4{};
  // inet_aton also reads the short and numeric forms ("127.1",
  // "2130706433", "0x7f.1") that some resolvers accept.
  if (inet_aton(ip.c_str(), &v4) != 0)
    return ipv4_allowed(ntohl(v4.s_addr)) ? IpKind::Allowed : IpKind::Refused;
  std::string v6 = ip;
  // inet_pton takes no zone, so "fe80::1%25eth0" is cut to "fe80::1". Uncut, it would count as a
  // host name and pass embed_address_allowed.
  if (auto zone = v6.find('%'); zone != std::string::npos) v6.resize(zone);
  in6_addr addr{};
  if (inet_pton(AF_INET6, v6.c_str(), &addr) == 1) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &addr, 16);
    return ipv6_allowed(bytes) ? IpKind::Allowed : IpKind::Refused;
  }
  return IpKind::NotAnAddress;
}

}  // namespace

bool embed_ip_allowed(std::string_view ip) { return classify_ip(ip) == IpKind::Allowed; }

std::expected<void, std::string> embed_address_allowed(const EmbedAddress& address) {
  const std::string scheme = lower(address.scheme);
  if (scheme != "http" && scheme != "https") return std::unexpected(std::string(remote::kEmbedOnlyHttp));
  if (!address.host || address.host->empty()) return std::unexpected(std::string(kEmbedLocalAddress));
  std::string host = lower(*address.host);
  while (!host.empty() && host.back() == '.') host.pop_back();  // "localhost." names the same host
  if (host.empty() || host == "localhost" || host.ends_with(".localhost"))
    return std::unexpected(std::string(kEmbedLocalAddress));
  if (classify_ip(host) == IpKind::Refused) return std::unexpected(std::string(kEmbedLocalAddress));
  return {};
}

bool embed_url_host_check(const EmbedAddress& address) {
  if (!address.host) return false;
  std::string_view host = *address.host;
  bool qualifies = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) break;  // the last label never counts
    if (host.substr(start, dot - start) == "google") qualifies = true;
    start = dot + 1;
  }
  return qualifies && address.path.starts_with("/maps");
}

bool csp_allows_framing(const std::vector<std::pair<std::string, std::string>>& headers) {
  // A pass of its own, so that this header refuses whatever its value and wherever it stands, even
  // after a policy that allows framing.
  for (const auto& [name, value] : headers)
    if (equals_ignoring_ascii_case(name, "x-frame-options")) return false;
  for (const auto& [name, value] : headers) {
    if (!equals_ignoring_ascii_case(name, "content-security-policy") || !visible_ascii(value)) continue;
    std::string_view rest = value;
    while (true) {
      const std::size_t semicolon = rest.find(';');
      // Without a semicolon the length is npos and substr takes all that remains. The tokens are
      // views into the header value, not copies.
      std::string_view directive = rest.substr(0, semicolon);
      std::vector<std::string_view> tokens;
      std::size_t i = 0;
      while (i < directive.size()) {
        while (i < directive.size() && (directive[i] == ' ' || directive[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < directive.size() && directive[j] != ' ' && directive[j] != '\t') ++j;
        if (j > i) tokens.push_back(directive.substr(i, j - i));
        i = j;
      }
      if (!tokens.empty() && equals_ignoring_ascii_case(tokens[0], "frame-ancestors")) {
        // Starting at false makes a bare frame-ancestors refuse. One wide source among narrow ones
        // is enough, as in "'self' https:". Sources are compared exactly although the directive
        // name is not.
        bool passes = false;
        for (std::size_t t = 1; t < tokens.size(); ++t)
          passes = passes || tokens[t] == "*" || tokens[t] == "http:" || tokens[t] == "https:";
        if (!passes) return false;
      }
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  return true;
}

}  // namespace ombrel::app
