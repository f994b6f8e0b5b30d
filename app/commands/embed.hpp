// Whether an outside page may be framed in a document: the pure decisions
// behind the embed resolution (which fetches the address itself, following
// redirects by hand).
//
// - `embed_address_allowed` comes first, before every request (the first
//   one and each redirect target) and before any exemption: only http(s)
//   addresses whose host is neither "localhost" (nor a name under it) nor an
//   address of a loopback, unspecified, private, shared, link-local,
//   multicast or reserved range, IPv4-mapped and IPv4-compatible IPv6
//   included. A document shared by others must not make this program reach
//   this machine or its network, nor frame the program's own origins. The
//   resolver asks `embed_ip_allowed` again for every address the name
//   resolves to and connects only to an address it checked.
// - `embed_url_host_check`: a map address (a host with the label "google"
//   anywhere but last, a path starting "/maps") is frameable without a
//   fetch.
// - `csp_allows_framing`: the final response's headers let any page frame
//   it (no x-frame-options, every frame-ancestors directive lists *, http:
//   or https:).
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::app {

// An address as its parser gives it: scheme and host in lower case (the
// host absent when the address has none; IPv6 hosts may keep their
// brackets), the path starting with "/".
struct EmbedAddress {
  std::string scheme;
  std::optional<std::string> host;
  std::string path;
};

inline constexpr std::string_view kEmbedLocalAddress = "Adresse locale ou privée : elle ne s'intègre pas.";

// Nothing, or the refusal to answer in place of a resolution.
std::expected<void, std::string> embed_address_allowed(const EmbedAddress& address);
// One resolved or literal IP address in text form (IPv4 dotted, IPv6
// with or without brackets); false for anything that is not an address.
bool embed_ip_allowed(std::string_view ip);

bool embed_url_host_check(const EmbedAddress& address);

// Response headers: names in any case, values as received bytes; a name
// may repeat.
bool csp_allows_framing(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace ombrel::app
