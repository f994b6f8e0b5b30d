/*
 * Turns a request into a libcurl easy handle, runs it on one shared network thread and gives back
 * a reply or a failure. `prepare` builds a `Transfer`, which passes through a locked queue to
 * `NetworkLoop::run`; once libcurl reports the end, `outcome_of` reads the result and the
 * completion runs. In between, the callbacks fill the `Transfer` on the network thread without a
 * lock, since ownership has already moved there. The head comes before the body: the empty line
 * that closes it decides whether body bytes are kept or handed on part by part. The remaining code
 * builds requests, reads replies and puts status codes into words.
 */
#include "app/remote/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/remote/routes.hpp"
#include "app/remote/transfer_failure.hpp"

namespace ombrel::app::remote {

namespace {

// Folds ASCII letters only, whatever the locale, so "Content-Type" equals "content-type". Names of
// different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into `text` and lives no longer than it. Line ends are cut on the right as
// well, because libcurl hands header lines over with theirs: "\r\n" trims to nothing, which is how
// `on_header` knows the end of a head.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// One request in flight: everything libcurl points at lives here until the
// completion ran.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  std::string method;
  std::optional<std::string> body;
  std::size_t body_limit = 0;
  HttpReply reply;
  bool head_done = false;
  // Set by `on_body` just before it refuses bytes, so that `outcome_of` can tell the cap from
  // other causes of a write error.
  bool over_limit = false;
  // The wait for the reply head, when limited apart from the body's.
  std::optional<std::chrono::milliseconds> head_limit;
  // Taken when the `Transfer` is built, so the head limit also counts the time spent in the queue
  // and connecting.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // Marks an abort asked for by `on_progress`, which `outcome_of` then reports as a time limit.
  bool head_late = false;
  std::function<void(const HttpReply&)> on_head;
  std::function<bool(std::string_view)> on_body_part;
  bool streaming = false;  // the body goes to `on_body_part`
  bool sent_once = false;
  char error[CURL_ERROR_SIZE] = {};
  std::function<void(HttpOutcome)> done;

  // The easy handle goes first: until its cleanup it still refers to the header list, the body and
  // the error buffer.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

// Returning anything other than the byte count makes libcurl stop the transfer. That is how a
// false from `on_body_part` ends it, and a streamed body is not measured against the cap.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->streaming) return t->on_body_part(std::string_view(data, n)) ? n : 0;
  // A body of exactly the limit passes. With a limit of 10 and 8 bytes held, 2 more are taken,
  // while 3 more are refused whole and set `over_limit`.
  if (t->reply.body.size() + n > t->body_limit) {
    t->over_limit = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  t->reply.body.append(data, n);
  return n;
}

// A body announced by its length within the cap gets its room at once: a
// 64 MiB asset grown by doubling would briefly hold half as much again. The
// header is the other side's word only, so the room stops at the largest
// asset; a longer body grows as it comes.
constexpr std::uint64_t kRoomAtOnce = 64u * 1024 * 1024;

// Only a hint for the allocation; the cap itself is kept by `on_body`. With a limit of 256 MiB, an
// announced 100 MiB reserves 64 MiB, and an announced 300 MiB reserves nothing. Without a readable
// length nothing is reserved either.
void reserve_announced_body(Transfer& t) {
  if (auto length = t.reply.announced_length(); length && *length <= t.body_limit)
    t.reply.body.reserve(static_cast<std::size_t>(std::min(*length, kRoomAtOnce)));
}

// Header lines arrive one by one; a status line opens a new head (a 1xx
// head is dropped when the final one begins), the empty line closes it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // Clearing here leaves the reply with the last head's fields alone: after a 100 and then a 200,
  // nothing of the 100 remains.
  if (line.starts_with("HTTP/")) {
    t->reply.headers.clear();
    t->head_done = false;
    return n;
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // A 1xx head does not count as the reply's head, so `head_done` stays false and the head limit
    // keeps running until the final one.
    if (status >= 200) {
      t->head_done = true;
      // Only a 2xx body is streamed. A 404 to a request with `on_body_part` keeps its body in the
      // reply, under the cap, where the caller can read what the server said.
      t->streaming = t->on_body_part && status < 300;
      if (t->streaming) {
        // `outcome_of` fills the status only at the end of the transfer; `on_head` runs now and
        // needs it already.
        t->reply.status = static_cast<std::uint16_t>(status);
        if (t->on_head) t->on_head(t->reply);
      } else {
        reserve_announced_body(*t);
      }
    }
    return n;
  }
  auto colon = line.find(':');
  // A line without a colon is skipped. Names are stored in lower case, and repeated fields stay as
  // separate entries in arrival order.
  if (colon != std::string_view::npos)
    t->reply.headers.emplace_back(lower_case(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  return n;
}

// Ends a transfer whose head has not come within its limit; libcurl calls
// it about once a second, and more often while bytes move.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Once the head is in, or when no limit was set, the transfer goes on. A nonzero return makes
  // libcurl end it with CURLE_ABORTED_BY_CALLBACK.
  auto* t = static_cast<Transfer*>(user);
  if (t->head_done || !t->head_limit) return 0;
  if (std::chrono::steady_clock::now() - t->started < *t->head_limit) return 0;
  t->head_late = true;
  return 1;
}

// libcurl takes the inactivity time in whole seconds, and zero turns the check off. Rounding up
// keeps a short limit alive: 500 ms gives 1499 / 1000 = 1, and 1500 ms gives 2499 / 1000 = 2.
long seconds_rounded_up(std::chrono::milliseconds ms) {
  return static_cast<long>((ms.count() + 999) / 1000);
}

// Builds the handle with its options but does not start it. `failure` is written only when null is
// returned. The `Transfer` sits on the heap, so the raw pointers given to libcurl stay good while
// the `unique_ptr` moves from owner to owner. The caller still has to set `done` before submitting
// it.
std::unique_ptr<Transfer> prepare(HttpRequest request, const HttpLimits& limits, std::string& failure) {
  auto t = std::make_unique<Transfer>();
  t->easy = curl_easy_init();
  if (!t->easy) {
    failure = "client HTTP non créé";
    return nullptr;
  }
  t->url = request.full_url();
  t->method = std::move(request.method);
  t->body = std::move(request.body);
  t->body_limit = limits.body_limit;
  t->on_head = std::move(request.on_head);
  t->on_body_part = std::move(request.on_body_part);
  for (const auto& [name, value] : request.headers) {
    // libcurl reads "Name:" with nothing after it as an order to drop that header; "Name;" is its
    // form for sending one with an empty value.
    std::string line = name + (value.empty() ? ";" : ": " + value);
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // No "Expect: 100-continue" pause before a body.
  t->header_list = curl_slist_append(t->header_list, "Expect:");

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "ombrel");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // Lets `run` get from a finished easy handle back to its `Transfer`.
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  t->sent_once = request.sent_once;
  if (request.sent_once) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  if (limits.connect) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect->count()));
  if (limits.total) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
  if (limits.head) {
    t->head_limit = limits.head;
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }
  if (limits.inactivity) {
    // Less than one byte a second throughout that time ends the transfer as timed out.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds_rounded_up(*limits.inactivity));
  }
  if (t->method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // Changes the verb alone; a body given below still goes through libcurl's POST path, so a PUT
    // with a body is sent as PUT.
    if (t->method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->method.c_str());
    if (t->body || t->method == "POST") {
      // A POST without a body gets an empty one, because libcurl would otherwise ask its read
      // callback for the data. The size is passed explicitly so that zero bytes inside the body do
      // not cut it short. libcurl does not copy these bytes: `t->body` must not change until the
      // transfer ends.
      const std::string& bytes = t->body ? *t->body : (t->body.emplace());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes.data());
    }
  }
  return t;
}

}  // namespace

std::string certificate_refusal(std::string_view library_text) {
  struct Reason {
    std::string_view found;
    std::string_view said;
  };
  static constexpr Reason kReasons[] = {
      {"self-signed certificate", "il est auto-signé et aucune autorité reconnue par cette machine ne le garantit"},
      {"self signed certificate", "il est auto-signé et aucune autorité reconnue par cette machine ne le garantit"},
      {"unable to get local issuer certificate",
       "son autorité n'est pas dans le magasin de certificats de cette machine"},
      {"certificate has expired", "il a expiré"},
      {"certificate is not yet valid", "il n'est pas encore valide"},
      {"no alternative certificate subject name matches", "il n'est pas au nom de cette adresse"},
      {"does not match target host name", "il n'est pas au nom de cette adresse"},
  };
  // The first entry found anywhere in the text wins: a text containing "certificate has expired"
  // gives "certificat du serveur refusé, car il a expiré". A text matching no entry is quoted in
  // parentheses, so its detail is not lost.
  for (const auto& reason : kReasons)
    if (library_text.find(reason.found) != std::string_view::npos)
      return "certificat du serveur refusé, car " + std::string(reason.said);
  return "certificat du serveur refusé (" + std::string(library_text) + ")";
}

namespace {

// The request's head and its whole body were handed to the connection.
bool went_out_whole(Transfer& t) {
  long head = 0;
  curl_off_t body = 0;
  curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &head);
  curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &body);
  return head > 0 && static_cast<std::size_t>(body) == (t.body ? t.body->size() : 0);
}

// Sorts the end of a transfer into three results: a complete reply, a reply whose body failed
// after its head, or a failure without a reply. It moves the reply out of `t`, so it is called
// once, while the easy handle is still alive.
HttpOutcome outcome_of(Transfer& t, CURLcode code) {
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.reply.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
  std::string library_text = transfer_failure_text(t.easy, code);
  // Both ways of running out of time get the same text, which the comparisons with `kTimedOut`
  // further down rely on.
  if (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_ABORTED_BY_CALLBACK && t.head_late))
    library_text = std::string(kTimedOut);
  if (code == CURLE_PEER_FAILED_VERIFICATION)
    library_text = certificate_refusal(t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code)));
  if (code == CURLE_OK) return std::move(t.reply);
  // The head is worth keeping: the caller gets a reply with status and headers, the partial body
  // is dropped, and `body_failure` says why. The cap is tested first, since it shows up as an
  // ordinary write error.
  if (t.head_done && status > 0) {
    t.reply.body.clear();
    // The library's words stay out of the sentence the user reads.
    const bool timed_out = library_text == kTimedOut;
    t.reply.body_failure = t.over_limit ? "réponse plus longue que " + std::to_string(t.body_limit) + " octets"
                           : timed_out  ? std::string(kTimedOut)
                                        : std::string(kBrokenBody);
    return std::move(t.reply);
  }
  HttpFailure failure{std::move(library_text), std::nullopt};
  // Only a time limit reached after the whole request had left leaves open whether the server
  // acted on it; other failures carry no waiting time.
  if (t.sent_once && failure.text == kTimedOut && went_out_whole(t))
    failure.unanswered_after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t.started);
  return std::unexpected(std::move(failure));
}

// The network thread and its multi handle, made at first use.
class NetworkLoop {
 public:
  static NetworkLoop& instance() {
    static NetworkLoop loop;
    return loop;
  }

  // Callable from any thread. The wakeup is not lost if the network thread is not polling yet: its
  // next poll then returns at once.
  void submit(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

  // The multi handle is freed only after the join, because `run` uses it until its last line.
  ~NetworkLoop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
  }

 private:
  // The thread starts last, when libcurl and `multi_` are ready and the members it reads have been
  // constructed.
  NetworkLoop() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
  }

  // Owns the running transfers in `active`. The lock covers only the swap, so submitters do not
  // wait on network work or on completions.
  void run() {
    std::vector<std::unique_ptr<Transfer>> active;
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> taken;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        taken.swap(incoming_);
        stopping = stopping_;
      }
      for (auto& t : taken) {
        curl_multi_add_handle(multi_, t->easy);
        active.push_back(std::move(t));
      }
      // Tested after the newly taken transfers joined `active`, so that they too get their
      // completion in the loop at the end.
      if (stopping) break;
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        // Copied before the handle is removed, since the message does not outlive that removal.
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi_, msg->easy_handle);
        auto it = std::ranges::find_if(active, [raw](const auto& p) { return p.get() == raw; });
        std::unique_ptr<Transfer> owned = std::move(*it);
        active.erase(it);
        HttpOutcome outcome = outcome_of(*owned, code);
        // The completion is moved out so that the `Transfer` and its easy handle are freed before
        // it runs. No lock is held during the call, so a completion may start another request.
        auto done = std::move(owned->done);
        owned.reset();
        done(std::move(outcome));
      }
      // Sleeps for a second at most, and less when a socket has news, a libcurl timer falls due or
      // `submit` wakes it.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Transfers cut short by the stop still complete, with a failure, so a thread waiting in
    // `send` on one of them is released.
    for (auto& t : active) {
      curl_multi_remove_handle(multi_, t->easy);
      t->done(std::unexpected(HttpFailure{"client HTTP arrêté"}));
    }
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

// Replaces rather than adds: setting "content-type" and then "Content-Type" leaves the second
// alone, at the end of the list. `json` and `raw` rely on this to send a single content type.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return same_name(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Repeated keys are kept, in the order they were added.
HttpRequest& HttpRequest::query_pair(std::string key, std::string value) {
  query.emplace_back(std::move(key), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::json(std::string text) {
  body = std::move(text);
  return header("Content-Type", "application/json");
}

HttpRequest& HttpRequest::raw(std::string bytes, std::string content_type) {
  body = std::move(bytes);
  return header("Content-Type", std::move(content_type));
}

// Continues a query already in `url`: "/x?a=1" with the pair b, 2 gives "/x?a=1&b=2", while "/x"
// gives "/x?b=2". Without pairs the address is returned unchanged.
std::string HttpRequest::full_url() const {
  std::string out = url;
  char sep = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : query) {
    out += sep;
    out += form_encode(key);
    out += '=';
    out += form_encode(value);
    sep = '&';
  }
  return out;
}

// The view points into this request's headers and is no longer valid once they change.
std::optional<std::string_view> HttpRequest::header_value(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return std::nullopt;
}

// When a field came several times, the first to arrive is returned, as a view into this reply.
std::optional<std::string_view> HttpReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return std::nullopt;
}

// The whole value must be digits that fit 64 bits; "12x", "-1", an empty value or a larger number
// give nothing, just like a missing header.
std::optional<std::uint64_t> HttpReply::announced_length() const {
  auto value = header("content-length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

std::expected<std::string, std::string> HttpReply::text() const& {
  if (body_failure) return std::unexpected(*body_failure);
  return body;
}

// On a temporary reply the body is moved instead of copied, which counts for bodies of many
// megabytes.
std::expected<std::string, std::string> HttpReply::text() && {
  if (body_failure) return std::unexpected(*body_failure);
  return std::move(body);
}

std::expected<HttpClient, std::string> HttpClient::build(HttpLimits limits) {
  if (curl_version_info(CURLVERSION_NOW) == nullptr) return std::unexpected(std::string("libcurl indisponible"));
  return HttpClient(limits);
}

void HttpClient::start(HttpRequest request, std::function<void(HttpOutcome)> done) const {
  std::string failure;
  auto t = prepare(std::move(request), limits_, failure);
  // When no handle could be made, `done` runs right here on the caller's thread, before `start`
  // returns.
  if (!t) return done(std::unexpected(HttpFailure{failure}));
  t->done = std::move(done);
  NetworkLoop::instance().submit(std::move(t));
}

void HttpClient::start(HttpRequest request, const Resume& resume, std::function<void(HttpOutcome&)> then) const {
  // `resume` is captured by copy, as the caller's reference may be gone when the reply arrives.
  // The outcome goes into shared storage so that it outlives this completion and can be passed to
  // `then` by reference.
  start(std::move(request), [resume, then = std::move(then)](HttpOutcome outcome) mutable {
    auto held = std::make_shared<HttpOutcome>(std::move(outcome));
    resume([held, then = std::move(then)] { then(*held); });
  });
}

// Blocks until the network thread has delivered the outcome. Called from a completion it would
// wait forever, since that same thread would have to deliver it.
HttpOutcome HttpClient::send(HttpRequest request) const {
  // Shared because `std::function` needs a copyable callable, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<HttpOutcome>>();
  auto future = promise->get_future();
  std::string failure;
  auto t = prepare(std::move(request), limits_, failure);
  if (!t) return std::unexpected(HttpFailure{failure});
  t->done = [promise](HttpOutcome o) { promise->set_value(std::move(o)); };
  NetworkLoop::instance().submit(std::move(t));
  return future.get();
}

namespace {

// Each status the client names: its reason phrase, for the log lines, and
// its words in French, for what the user reads (none where the class's
// words say it as well).
struct NamedStatus {
  std::uint16_t code;
  std::string_view reason;
  std::string_view words;
};

constexpr NamedStatus kNamedStatuses[] = {
    {100, "Continue", {}},
    {101, "Switching Protocols", {}},
    {200, "OK", {}},
    {201, "Created", {}},
    {202, "Accepted", {}},
    {204, "No Content", {}},
    {206, "Partial Content", {}},
    {301, "Moved Permanently", {}},
    {302, "Found", {}},
    {303, "See Other", {}},
    {304, "Not Modified", {}},
    {307, "Temporary Redirect", {}},
    {308, "Permanent Redirect", {}},
    {400, "Bad Request", "demande invalide"},
    {401, "Unauthorized", "authentification requise"},
    {403, "Forbidden", "accès interdit"},
    {404, "Not Found", "introuvable"},
    {405, "Method Not Allowed", "méthode refusée"},
    {408, "Request Timeout", "demande trop lente à arriver"},
    {409, "Conflict", "conflit"},
    {410, "Gone", "n'existe plus"},
    {413, "Payload Too Large", "envoi trop volumineux"},
    {415, "Unsupported Media Type", "type de contenu refusé"},
    {422, "Unprocessable Entity", "contenu impossible à traiter"},
    {426, "Upgrade Required", "version plus récente demandée"},
    {429, "Too Many Requests", "trop de demandes"},
    {500, "Internal Server Error", "erreur interne du serveur"},
    {501, "Not Implemented", "fonction non prise en charge"},
    {502, "Bad Gateway", "passerelle en erreur"},
    {503, "Service Unavailable", "service indisponible"},
    {504, "Gateway Timeout", "passerelle sans réponse à temps"},
    {507, "Insufficient Storage", "espace de stockage insuffisant"},
};

// Null means the code is not in the table; both callers have their own fallback for that.
const NamedStatus* named_status(std::uint16_t status) {
  for (const auto& named : kNamedStatuses)
    if (named.code == status) return &named;
  return nullptr;
}

// What a status no entry names in French means, by its class.
std::string_view class_words(std::uint16_t status) {
  switch (status / 100) {
    case 1:
    case 2:
      return "réponse inattendue";
    case 3:
      return "redirection non suivie";
    case 4:
      return "demande refusée";
    case 5:
      return "erreur du serveur";
    default:
      return "code inattendu";
  }
}

}  // namespace

std::string status_line(std::uint16_t status) {
  const auto* named = named_status(status);
  return std::to_string(status) + " " + std::string(named ? named->reason : "<unknown status code>");
}

std::string shown_status(std::uint16_t status) {
  const auto* named = named_status(status);
  // Falls back to the class both for a code outside the table and for one listed without French
  // words: 204 gives "HTTP 204, réponse inattendue", and 0 gives "HTTP 0, code inattendu".
  const std::string_view words = named && !named->words.empty() ? named->words : class_words(status);
  return "HTTP " + std::to_string(status) + ", " + std::string(words);
}

}  // namespace ombrel::app::remote
