/*
 * Settles which address stands for the client, then whether the request's origin is accepted. The
 * forwarded header is read only after the direct peer is found in the trusted list, and a header
 * that gives no usable address falls back to that peer. Nothing is kept between calls; the one
 * side effect is the log line of a refused origin.
 */
#include "server/http/layers.hpp"

#include <algorithm>

#include "server/http/log.hpp"
#include "server/wire/header_text.hpp"

namespace ombrel::server {

namespace {

bool is_trusted(const IpAddress& a, const std::vector<IpAddress>& trusted) {
  // Same family and same bytes: a v4 address never equals its v6-mapped form.
  return std::any_of(trusted.begin(), trusted.end(), [&](const IpAddress& t) {
    // This test must come first: asking a v6 address for its v4 form throws. Comparing v6 bytes
    // also leaves the scope id out.
    if (t.is_v4() != a.is_v4()) return false;
    return t.is_v4() ? t.to_v4() == a.to_v4() : t.to_v6().to_bytes() == a.to_v6().to_bytes();
  });
}

std::optional<IpAddress> plain_address(std::string_view text) {
  if (text.empty() || text.front() == '[') return std::nullopt;
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  // A zone suffix ("%eth0") is not part of the plain form.
  if (text.find('%') != std::string_view::npos) return std::nullopt;
  return a;
}

}  // namespace

std::optional<IpAddress> client_ip_of(const Headers& headers, const std::vector<IpAddress>& trusted) {
  std::vector<std::string_view> pieces;
  for (auto value : headers.all("x-forwarded-for")) {
    if (!wire::visible_or_tab(value)) return std::nullopt;
    for (;;) {
      const auto comma = value.find(',');
      pieces.push_back(value.substr(0, comma));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    auto a = plain_address(wire::trim_blanks(*it));
    if (!a) return std::nullopt;
    if (!is_trusted(*a, trusted)) return a;
  }
  return std::nullopt;
}

Endpoint tag_client_ip(const Endpoint& peer, const Headers& headers, const std::vector<IpAddress>& trusted) {
  // Any client can send this header, so it counts only when a listed proxy delivered it.
  if (trusted.empty() || !is_trusted(peer.address(), trusted)) return peer;
  auto forwarded = client_ip_of(headers, trusted);
  if (!forwarded) return peer;
  // The client's own port is not known: the peer's is the proxy's.
  return Endpoint(*forwarded, kUnknownPort);
}

std::string quote_origin(std::string_view origin) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : origin) {
    // Where char is signed, byte 0xc3 would be negative and its shift would index outside the
    // table.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if ((b >= 0x20 && b <= 0x7E) || b == '\t') {
      out += c;
    } else {
      out += "\\x";
      if (b >= 16) out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  out += '"';
  return out;
}

std::optional<Response> check_origin(const Request& request, const std::vector<std::string>& allowed) {
  const auto origin = request.headers.first("origin");
  if (!origin) return std::nullopt;
  // The comparison is byte for byte, so a trailing slash or an upper-case scheme is enough to be
  // refused.
  if (wire::visible_or_tab(*origin) &&
      std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return a == *origin; }))
    return std::nullopt;
  std::string_view path = request.path();
  const std::string shown_path = path.empty() ? "/" : std::string(path);
  server_log(LogStream::Err, {"requête refusée : origine ", quote_origin(*origin), " non autorisée (",
                              outside(shown_path), ")"});
  return Response::empty(403);
}

}  // namespace ombrel::server
