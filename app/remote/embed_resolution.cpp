/*
 * Follows a web address through its redirects one request at a time and reports the last address
 * with a verdict on framing. Each turn of the loop runs the address check, turns the looked-up and
 * checked IP addresses into a curl resolve entry, fetches only the reply head, then either moves
 * on to the Location target or answers. The current address lives in a normalised curl URL handle,
 * from which the checks, the pin and the request all read. Failures come back as French text for
 * the user in the error side of std::expected.
 */
#include "app/remote/embed_resolution.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "app/remote/transfer_failure.hpp"

namespace ombrel::app::remote {

namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Touches only A to Z, whatever the locale, so the bytes of a UTF-8 character pass through
// unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Copies the component out and releases curl's buffer with curl_free. A component that is absent,
// such as a port nobody wrote, gives nullopt rather than an empty string.
std::optional<std::string> part(CURLU* h, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(h, which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

// Space counts as visible, and empty text passes. One byte outside the range, such as 0xe9, makes
// the caller treat a redirect as the final reply.
bool visible_ascii_or_tab(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

// The scheme that starts the text, as the URL standard reads one: a
// letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<std::string> leading_scheme(std::string_view text) {
  // The cast is needed because isalpha and isalnum are undefined for negative char values.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return lower(std::string(text.substr(0, i)));
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// An empty optional equals neither name, so text without a scheme gives false.
bool web_scheme_name(const std::optional<std::string>& scheme) { return scheme == "http" || scheme == "https"; }

// Drops spaces and control bytes at both ends only. The casts keep bytes above 0x7f from turning
// negative where char is signed, which would trim accented letters too.
std::string_view trimmed_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// Scheme and host lowered, a default port dropped.
void normalise(CURLU* h) {
  if (auto scheme = part(h, CURLUPART_SCHEME)) curl_url_set(h, CURLUPART_SCHEME, lower(*scheme).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (auto host = part(h, CURLUPART_HOST)) curl_url_set(h, CURLUPART_HOST, lower(*host).c_str(), 0);
  // The scheme is read again because the comparison below needs the lowered form.
  auto scheme = part(h, CURLUPART_SCHEME).value_or("");
  if (auto port = part(h, CURLUPART_PORT)) {
    if ((scheme == "http" && *port == "80") || (scheme == "https" && *port == "443"))
      curl_url_set(h, CURLUPART_PORT, nullptr, 0);
  }
}

// What the address parser found wrong, in the user's language.
std::string url_fault_text(CURLUcode rc) {
  switch (rc) {
    case CURLUE_BAD_PORT_NUMBER: return "numéro de port invalide";
    case CURLUE_BAD_IPV6: return "adresse IPv6 invalide";
    case CURLUE_BAD_HOSTNAME:
    case CURLUE_NO_HOST: return "nom de machine invalide";
    case CURLUE_BAD_SCHEME: return "schéma invalide";
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD: return "identifiant invalide dans l'adresse";
    case CURLUE_OUT_OF_MEMORY: return "mémoire insuffisante";
    default: return "adresse mal formée";
  }
}

// The view is copied into a std::string because curl needs a terminating zero that a string_view
// does not promise.
std::expected<Url, std::string> parse_absolute(std::string_view text) {
  Url h(curl_url());
  const auto rc = curl_url_set(h.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(url_fault_text(rc));
  normalise(h.get());
  return h;
}

// The redirect target against the address that sent it, or nothing.
std::optional<Url> resolve_location(CURLU* current, std::string_view location) {
  // An address of another scheme is never followed (nor read as a path).
  if (auto scheme = leading_scheme(location); scheme && !web_scheme_name(scheme)) return std::nullopt;
  // Setting a URL on a handle that already holds one makes curl read relative text against it:
  // from /rel, "../cible?q=1" gives /cible?q=1. Working on a duplicate leaves the caller's address
  // intact when the target is rejected.
  Url h(curl_url_dup(current));
  if (curl_url_set(h.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  normalise(h.get());
  return h;
}

EmbedTarget target_of(CURLU* h) {
  return EmbedTarget{part(h, CURLUPART_SCHEME).value_or(""), part(h, CURLUPART_HOST),
                     part(h, CURLUPART_PATH).value_or("/")};
}

std::string serialised(CURLU* h) { return part(h, CURLUPART_URL).value_or(""); }

bool is_ip_literal(const std::string& host) {
  if (host.starts_with('[')) return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// Filled in two stages: on_header writes the headers and head_done during the transfer, and
// fetch_head reads the status from curl afterwards.
struct Reply {
  long status = 0;
  Headers headers;
  bool head_done = false;
};

// curl passes one header line at a time, without a terminating zero. The callback must return the
// full byte count, since any other number aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // An interim 1xx head is followed by the real one.
    reply->headers.clear();
    reply->head_done = false;
  } else if (line.empty()) {
    // The blank line closes the head. fetch_head relies on this flag to tell its own deliberate
    // stop from a real write error.
    reply->head_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Lowered names let the location search and the frameable check compare with plain equality.
    // Repeated headers stay separate entries in arrival order.
    reply->headers.emplace_back(lower(std::string(line.substr(0, colon))), std::string(value));
  }
  return size * count;
}

// The body is never wanted: the first byte of it ends the transfer.
std::size_t on_body(char*, std::size_t, std::size_t, void*) { return 0; }

std::expected<Reply, std::string> fetch_head(const std::string& url, const std::optional<std::string>& pin,
                                             std::chrono::milliseconds limit) {
  // Several threads may make their first request together, and call_once lets just one of them run
  // curl's global set-up while the others wait.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected("client HTTP indisponible");
  CURL* e = easy.get();
  Reply reply;
  // curl keeps the pointer without copying the list, so the list must live until the transfer is
  // over.
  std::unique_ptr<curl_slist, ListDeleter> resolve;
  if (pin) resolve.reset(curl_slist_append(nullptr, pin->c_str()));
  const std::string agent(kEmbedUserAgent);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which would be unsound with several threads
  // resolving at once.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect must return to the caller as a plain reply, or curl would connect to the target
  // before the checks saw it.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  // The limit covers one transfer. With the default of 6 seconds, 7 requests may take 42 seconds,
  // and the name lookups come on top.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // A proxy from the environment would connect to whatever it resolves.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  const CURLcode rc = curl_easy_perform(e);
  // A reply with a body ends in CURLE_WRITE_ERROR because on_body accepts nothing, and with the
  // head complete that is success. A reply without a body ends in CURLE_OK.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && reply.head_done))
    return std::unexpected(transfer_failure_text(e, rc));
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// The pinned resolve entry for a host name, once every address of it has
// passed the check; nothing for an address written as such.
std::expected<std::optional<std::string>, std::string> checked_pin(CURLU* h, const EmbedChecks& checks) {
  const std::string host = part(h, CURLUPART_HOST).value_or("");
  if (is_ip_literal(host)) {
    if (!checks.ip_allowed(host)) return std::unexpected(checks.ip_refused);
    return std::optional<std::string>();
  }
  // This single result feeds both the check and the pin; a second lookup could return addresses
  // that were never checked.
  const auto addresses = checks.lookup ? checks.lookup(host) : system_lookup(host);
  if (addresses.empty()) return std::unexpected("adresse du serveur introuvable : " + host);
  std::string joined;
  for (const auto& ip : addresses) {
    if (!checks.ip_allowed(ip)) return std::unexpected(checks.ip_refused);
    if (!joined.empty()) joined += ',';
    // Colons separate the fields of a resolve entry, so an IPv6 address needs brackets: ::1 is
    // written [::1].
    joined += ip.find(':') != std::string::npos && !ip.starts_with('[') ? "[" + ip + "]" : ip;
  }
  std::string port = part(h, CURLUPART_PORT).value_or("");
  if (port.empty()) port = part(h, CURLUPART_SCHEME).value_or("") == "https" ? "443" : "80";
  return std::optional<std::string>(host + ":" + port + ":" + joined);
}

// The address as requested: no user name or password travels.
std::string request_url(CURLU* h) {
  // The parts are removed from a duplicate, so the handle that later gives final_url is not
  // altered.
  Url copy(curl_url_dup(h));
  curl_url_set(copy.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(copy.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(copy.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return serialised(copy.get());
}

bool web_scheme(CURLU* h) {
  const auto scheme = part(h, CURLUPART_SCHEME).value_or("");
  return scheme == "http" || scheme == "https";
}

}  // namespace

std::vector<std::string> system_lookup(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed lookup and a name without addresses both give an empty list, which checked_pin
  // reports as a server not found.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    else if (a->ai_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeaddrinfo(found);
  return out;
}

std::expected<EmbedResolution, std::string> resolve_embed_address(std::string_view url, const EmbedChecks& checks,
                                                                   std::chrono::milliseconds per_request) {
  url = trimmed_controls(url);
  const auto scheme = leading_scheme(url);
  if (!scheme) return std::unexpected(std::string(kEmbedUnreadablePrefix) + "elle doit commencer par http:// ou https://");
  // Testing the scheme before the parse gives ftp or mailto addresses this refusal instead of a
  // message about a malformed address.
  if (!web_scheme_name(scheme)) return std::unexpected(std::string(kEmbedOnlyHttp));
  auto parsed = parse_absolute(url);
  if (!parsed) return std::unexpected(std::string(kEmbedUnreadablePrefix) + parsed.error());
  Url current = std::move(*parsed);
  if (!web_scheme(current.get())) return std::unexpected(std::string(kEmbedOnlyHttp));
  for (int hop = 0; hop < kEmbedMaxRequests; ++hop) {
    const EmbedTarget target = target_of(current.get());
    if (auto allowed = checks.address_allowed(target); !allowed) return std::unexpected(std::move(allowed.error()));
    // The first address is always fetched, even when it matches; only a redirect target can be
    // answered here.
    if (hop > 0 && checks.stop_without_fetch(target)) return EmbedResolution{serialised(current.get()), true};
    auto pin = checked_pin(current.get(), checks);
    if (!pin) return std::unexpected(std::move(pin.error()));
    auto reply = fetch_head(request_url(current.get()), *pin, per_request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (reply->status >= 300 && reply->status <= 399) {
      // The view points into reply->headers, which outlives its use in this turn. The first
      // Location wins when there are several.
      std::optional<std::string_view> location;
      for (const auto& [name, value] : reply->headers)
        if (name == "location") {
          location = value;
          break;
        }
      if (location && visible_ascii_or_tab(*location)) {
        // A target that cannot be used leaves the loop's address as it was, and the redirect reply
        // itself is then judged for framing below.
        if (auto next = resolve_location(current.get(), *location); next && web_scheme(next->get())) {
          current = std::move(*next);
          continue;
        }
      }
    }
    return EmbedResolution{serialised(current.get()), checks.frameable(reply->headers)};
  }
  // Reached when all 7 requests were redirected; the address reported is the eighth, which was not
  // fetched.
  return EmbedResolution{serialised(current.get()), true};
}

}  // namespace ombrel::app::remote
