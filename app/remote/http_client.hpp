// HttpClient: requests to a workspace server over libcurl.
//
// One process-wide network thread drives every transfer through libcurl's
// multi interface, so that a slow server (a 600-second upload, a stalled
// reply) never holds one of the runtime's workers: `start` hands the
// request over and returns at once, and the completion runs on the network
// thread when the reply is in. `send` is the waiting form, for callers that
// own their thread.
//
// Every client is built per call with its own limits; the network thread
// keeps the connections, so the calls to one server share one. Redirects
// are never followed: a request to a workspace server carries a bearer
// token, and a 3xx that led elsewhere would hand it to another origin, so a
// 3xx is a status like any other. Only http and https are spoken; TLS is verified
// against the system's certificate store. A reply body is read whole up to
// the client's cap; past it, or when the transfer breaks after the head, the
// reply keeps its status and headers and its body reads as a failure said
// in French, the text the page receives after its road's own words ("plus
// longue que … octets", "délai dépassé" for every time limit, "réponse
// interrompue avant la fin" for anything else).
//
// Thread safety: a client is a value; `start` and `send` may be called from
// any thread, also concurrently; completions run on the network thread and
// must not block.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/remote/resume.hpp"

namespace ombrel::app::remote {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply;

// The cap of a JSON reply (snapshots included, which are the largest).
inline constexpr std::size_t kJsonReplyLimit = 256u * 1024u * 1024u;

// A whole body that is not the record the road expects.
inline constexpr std::string_view kUndecodableBody = "contenu de la réponse inattendu";
// A body that stopped before its end (the connection cut, a broken
// encoding), when no time limit or cap explains it.
inline constexpr std::string_view kBrokenBody = "réponse interrompue avant la fin";
// The failure of a transfer that ran out of time (its head, its whole, or a
// body that stopped arriving).
inline constexpr std::string_view kTimedOut = "délai dépassé";

struct HttpLimits {
  std::optional<std::chrono::milliseconds> connect;
  // Longest wait for the reply head (sending the request included); the
  // body may then take as long as it keeps arriving.
  std::optional<std::chrono::milliseconds> head;
  // Longest stretch without a byte received or sent.
  std::optional<std::chrono::milliseconds> inactivity;
  std::optional<std::chrono::milliseconds> total;
  std::size_t body_limit = kJsonReplyLimit;

  static HttpLimits total_only(std::chrono::milliseconds total) {
    HttpLimits limits;
    limits.total = total;
    return limits;
  }
  // The head within `wait`, then a body that never pauses as long.
  static HttpLimits head_then_inactivity(std::chrono::milliseconds wait) {
    HttpLimits limits;
    limits.head = wait;
    limits.inactivity = wait;
    return limits;
  }
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // base and path, already encoded; the query comes from `query`
  std::vector<std::pair<std::string, std::string>> query;
  Headers headers;
  std::optional<std::string> body;
  // Set: the body of a 2xx reply is handed over part by part as it arrives,
  // on the network thread, instead of being kept in the reply (nor capped);
  // `on_head`, if set, sees the reply's head first. A false from the part
  // ends the transfer; the reply then reads as a broken body.
  std::function<void(const HttpReply& head)> on_head;
  std::function<bool(std::string_view part)> on_body_part;
  // Set for a request that makes something on the server (a version, an
  // invitation, a workspace, a membership): it goes on a connection of its
  // own. On a reused connection that closes before any reply the transport
  // sends a request again by itself, and the server would make it twice.
  bool sent_once = false;

  HttpRequest& header(std::string name, std::string value);
  HttpRequest& query_pair(std::string key, std::string value);
  HttpRequest& json(std::string text);
  HttpRequest& raw(std::string bytes, std::string content_type);
  // The address sent: `url`, then "?" and the form-encoded pairs.
  std::string full_url() const;
  // The value of a header (names compared without case), if set.
  std::optional<std::string_view> header_value(std::string_view name) const;
};

// The refusal of the server's certificate said in French, from libcurl's
// text of it (which names what is wrong with the certificate).
std::string certificate_refusal(std::string_view library_text);

// A failure of the transfer itself, before a reply head: the library's text.
struct HttpFailure {
  std::string text;
  // For a request that makes something (`sent_once`) that went out whole and
  // got no reply within its time limit: how long it waited. The server may
  // have made it all the same, or may make it yet.
  std::optional<std::chrono::milliseconds> unanswered_after = std::nullopt;
};

struct HttpReply {
  std::uint16_t status = 0;
  Headers headers;  // names in lower case, values raw, in arrival order
  std::string body;
  // Set when the body could not be read whole (cap reached, transfer
  // broken): why, in French.
  std::optional<std::string> body_failure;

  std::optional<std::string_view> header(std::string_view name) const;
  // The body's length as its Content-Length announces it, when it is a number.
  std::optional<std::uint64_t> announced_length() const;
  // The whole body, or why it could not be read whole.
  std::expected<std::string, std::string> text() const&;
  std::expected<std::string, std::string> text() &&;
};

using HttpOutcome = std::expected<HttpReply, HttpFailure>;

class HttpClient {
 public:
  // Fails with the library's text when libcurl cannot start.
  static std::expected<HttpClient, std::string> build(HttpLimits limits);

  const HttpLimits& limits() const { return limits_; }

  void start(HttpRequest request, std::function<void(HttpOutcome)> done) const;
  // The same, with `then` run through `resume` (off the network thread),
  // the outcome held until then.
  void start(HttpRequest request, const Resume& resume, std::function<void(HttpOutcome&)> then) const;
  HttpOutcome send(HttpRequest request) const;

 private:
  explicit HttpClient(HttpLimits limits) : limits_(limits) {}
  HttpLimits limits_;
};

// "500 Internal Server Error"; "599 <unknown status code>" for a number
// the table does not name: the form of the log lines.
std::string status_line(std::uint16_t status);
// The status inside a sentence the user reads, in French words and never
// the English reason: "HTTP 502, passerelle en erreur"; a number the table
// does not name by its class, "HTTP 599, erreur du serveur".
std::string shown_status(std::uint16_t status);

}  // namespace ombrel::app::remote
