/*
 * Implements the plain request and reply values: field lookup that ignores case, the split of the
 * target into path and query, ready-made replies and the printed form of an endpoint. Lookups and
 * splits return views into the strings held by the object, so a view must not outlive that object
 * or a change to it.
 */
#include "server/http/message.hpp"

#include <algorithm>
#include <cctype>

#include "server/wire/body.hpp"

namespace ombrel::server {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    case Method::Options: return "OPTIONS";
    case Method::Other: break;
  }
  return "?";
}

// A repeated name is kept as a further field, in order; nothing is merged or replaced here, unlike
// in Response::set.
void Headers::add(std::string_view name, std::string_view value) { fields_.emplace_back(lower(name), value); }

std::optional<std::string_view> Headers::first(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (same_name(n, name)) return std::string_view(v);
  return std::nullopt;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_)
    if (same_name(n, name)) out.emplace_back(v);
  return out;
}

std::string_view Request::path() const {
  std::string_view t = target;
  // Without a "?" find gives npos, and substr then takes the whole target.
  return t.substr(0, t.find('?'));
}

// "/a?" has an empty query while "/a" has none; only the second gives nullopt.
std::optional<std::string_view> Request::query() const {
  std::string_view t = target;
  const auto q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  return t.substr(q + 1);
}

// Replaces the value of the first field whose name matches in any case, keeping that field's place
// and spelling, so calling it twice with one name leaves one field.
Response& Response::set(std::string name, std::string value) {
  for (auto& [n, v] : headers)
    if (same_name(n, name)) {
      v = std::move(value);
      return *this;
    }
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return std::string_view(v);
  return std::nullopt;
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(int status, std::string body) {
  Response r;
  r.status = status;
  r.set("content-type", std::string(wire::kPlainTextType));
  r.body = std::move(body);
  return r;
}

Response Response::json(int status, std::string body) {
  Response r;
  r.status = status;
  r.set("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

// For ::1 and port 80 this gives "[::1]:80"; the brackets keep the port apart from the address's
// own colons. With the unknown port it gives "::1".
std::string endpoint_text(const Endpoint& e) {
  const auto a = e.address();
  if (e.port() == kUnknownPort) return a.to_string();
  std::string out;
  if (a.is_v6()) out += '[';
  out += a.to_string();
  if (a.is_v6()) out += ']';
  out += ':';
  out += std::to_string(e.port());
  return out;
}

}  // namespace ombrel::server
