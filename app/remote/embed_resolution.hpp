// Where an embedded address really leads and whether it may be framed.
//
// The resolver fetches the address itself as a desktop browser, with a
// client of its own: no cookies, no credentials, no proxy, redirects
// followed by hand (7 requests at most), bodies never read. Addresses are
// parsed and resolved as the URL standard says (scheme and host in lower
// case, "/" for an empty path, a relative `location` against the address
// that sent it).
//
// Before every request, redirects included, the address goes through the
// caller's address check, then its host name is looked up once and every
// address found through the caller's IP check; the request connects only to
// an address so checked (the name is pinned to it), so a name that would
// resolve anew to another address cannot slip past the check. The checks
// are parameters so that tests can admit their loopback stand-in.
//
// Thread safety: a pure function waiting on the calling thread; several
// resolutions may run at once.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/remote/http_client.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

inline constexpr std::string_view kEmbedUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 "
    "Safari/537.36";
inline constexpr std::string_view kEmbedUnreadablePrefix = "Adresse illisible : ";
inline constexpr std::string_view kEmbedOnlyHttp = "Seules les adresses http(s) s'intègrent.";
inline constexpr int kEmbedMaxRequests = 7;

struct EmbedResolution {
  std::string final_url;
  bool frameable = false;
  friend bool operator==(const EmbedResolution&, const EmbedResolution&) = default;
};
constexpr auto describe(std::type_identity<EmbedResolution>) {
  using json::field;
  return json::record("EmbedResolution", field("final_url", &EmbedResolution::final_url),
                      field("frameable", &EmbedResolution::frameable));
}

// One parsed address as the checks see it.
struct EmbedTarget {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // lower case; an IPv6 host keeps its brackets
  std::string path;                 // starts with "/"
};

struct EmbedChecks {
  // The refusal text, or nothing.
  std::function<std::expected<void, std::string>(const EmbedTarget&)> address_allowed;
  std::function<bool(std::string_view ip)> ip_allowed;
  std::string ip_refused;  // the refusal when an address fails that check
  // A redirect target that is answered frameable without being fetched.
  std::function<bool(const EmbedTarget&)> stop_without_fetch;
  std::function<bool(const Headers&)> frameable;
  // The addresses of a host name, in text form; empty when it has none.
  // The system's resolver when not set.
  std::function<std::vector<std::string>(const std::string& host)> lookup;
};

std::expected<EmbedResolution, std::string> resolve_embed_address(
    std::string_view url, const EmbedChecks& checks,
    std::chrono::milliseconds per_request = std::chrono::seconds(6));

// The system's resolver: every address of the name, IPv4 and IPv6.
std::vector<std::string> system_lookup(const std::string& host);

}  // namespace ombrel::app::remote
