/*
 * Matches a request head against the route table and extracts its decoded inputs. The path is
 * split on slashes first and decoded only after a route and method are chosen, so routing compares
 * raw segments. A match yields a pointer into the table, which refuse_body_head then takes to
 * judge the declared body; adding a route later can invalidate that pointer.
 */
#include "server/http/router.hpp"

#include <charconv>

#include "json/utf8.hpp"
#include "server/wire/body.hpp"

namespace ombrel::server {

namespace {

// Keeps empty segments: "/a/" gives "a" and "", which is what makes a trailing slash a different
// path, and "/" gives one empty segment. A path without a leading slash gives no segments.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = json::utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

// An incomplete or non-hexadecimal escape is kept literally: "%zz" and a final "%2" come out
// unchanged.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Only a raw plus becomes a space; "%2B" has been decoded above and stays a plus.
    out += (plus_is_space && c == '+') ? ' ' : c;
  }
  // Checked on the whole result, because one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}

// Pairs are cut at "&" and at the first "=" before decoding, so "a=x+y%26z" gives the value "x
// y&z". A pair without "=" gets an empty value, and empty pairs are skipped.
std::variant<QueryMap, std::string> parse_query(std::optional<std::string_view> query) {
  QueryMap map;
  if (!query) return map;
  std::string_view q = *query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const auto pair = q.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      auto key = percent_decode(pair.substr(0, eq), true);
      auto value = percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
      if (!key || !value) return std::string("invalid UTF-8 in a query pair");
      map.insert_or_assign(std::move(*key), std::move(*value));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return map;
}

// Patterns with equal segments, parameter names included, share one route, which lets a 405 list
// all their methods. Patterns that differ only in a parameter name stay separate routes, and the
// earlier one takes every matching path.
Router& Router::add(std::string_view pattern, Method method, Handler handler, BodyInput body,
                    std::size_t body_limit) {
  std::vector<std::string> segments;
  for (auto s : split_path(pattern)) segments.emplace_back(s);
  MethodRoute m{method, body, body_limit, std::move(handler)};
  for (auto& r : routes_)
    if (r.segments == segments) {
      r.methods.push_back(std::move(m));
      return *this;
    }
  routes_.push_back(Route{std::move(segments), {std::move(m)}});
  return *this;
}

std::variant<RoutedRequest, Response> Router::route(const Request& head) const {
  const auto parts = split_path(head.path());
  for (const auto& r : routes_) {
    // Equal counts also keep the segment indexing below in range.
    if (r.segments.size() != parts.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < parts.size() && matches; ++i) {
      const auto& seg = r.segments[i];
      if (!seg.empty() && seg.front() == ':') matches = !parts[i].empty();
      else matches = seg == parts[i];
    }
    if (!matches) continue;

    const MethodRoute* chosen = nullptr;
    // For HEAD, a GET handler is only a fallback: the search goes on, so an explicit HEAD handler
    // wins wherever it was added.
    for (const auto& m : r.methods)
      if (m.method == head.method || (head.method == Method::Head && m.method == Method::Get)) {
        chosen = &m;
        if (m.method == head.method) break;
      }
    // The first route whose path matches settles the answer; later routes are not tried for the
    // method.
    if (!chosen) {
      std::string allow;
      for (const auto& m : r.methods) {
        if (!allow.empty()) allow += ",";
        allow += method_name(m.method);
        if (m.method == Method::Get) allow += ",HEAD";
      }
      return Response::empty(405).set("allow", allow);
    }

    RoutedRequest routed{chosen, {}, {}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto& seg = r.segments[i];
      if (seg.empty() || seg.front() != ':') continue;
      auto decoded = percent_decode(parts[i], false);
      if (!decoded)
        return Response::text(400, "Invalid URL: Cannot parse `" + seg.substr(1) + "` with value `" +
                                       std::string(parts[i]) + "` to a `String`");
      routed.params.push_back(std::move(*decoded));
    }
    auto query = parse_query(head.query());
    if (auto* reason = std::get_if<std::string>(&query))
      return Response::text(400, "Failed to deserialize query string: " + *reason);
    routed.query = std::move(std::get<QueryMap>(query));
    return routed;
  }
  return Response::empty(404);
}

// The content type is tested before the length, so a JSON request wrong in both gets 415.
std::optional<Response> Router::refuse_body_head(const MethodRoute& route, const Request& head) {
  // A streamed body is the handler's to judge, after its own checks.
  if (route.body == BodyInput::None || route.body == BodyInput::Stream) return std::nullopt;
  std::optional<wire::BodyRefusal> refusal;
  if (route.body == BodyInput::Json && !wire::is_json_content_type(head.headers.first("content-type")))
    refusal = wire::BodyRefusal::content_type();
  if (!refusal) {
    if (auto length = head.headers.first("content-length")) {
      std::size_t n = 0;
      const auto* end = length->data() + length->size();
      auto [p, ec] = std::from_chars(length->data(), end, n);
      // A number too big for size_t counts as too large. A length equal to the limit passes, and a
      // missing or malformed one brings no refusal here.
      if (ec == std::errc::result_out_of_range || (ec == std::errc{} && p == end && n > route.body_limit))
        refusal = wire::BodyRefusal::too_large();
    }
  }
  if (!refusal) return std::nullopt;
  return Response::text(refusal->status(), refusal->text);
}

}  // namespace ombrel::server
