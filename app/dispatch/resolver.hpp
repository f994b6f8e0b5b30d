// Resolver: the one-shot answer channel of one command call.
//
// A call is answered exactly once: the first resolve or reject delivers the
// reply through the responder, every later one is a no-op. A resolver that is
// dropped unanswered delivers nothing (the bridge then answers for itself).
//
// Thread safety: a resolver may be moved to another thread and answered there;
// the responder is called on the answering thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app {

struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  // JSON text for Json and Error (an Error holds a JSON value, usually a
  // string), the raw bytes for Bytes.
  std::string body;
  // The revisions the call's own writes went through
  // (app/dispatch/written_revisions.hpp), sent as a header.
  std::optional<std::string> written_revisions{};
};

using Responder = std::function<void(Reply)>;

class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(Responder responder) : responder_(std::move(responder)) {}

  Resolver(Resolver&&) noexcept = default;
  Resolver& operator=(Resolver&&) noexcept = default;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  void resolve_json(std::string json_text) { answer({Reply::Kind::Json, std::move(json_text)}); }
  void resolve_bytes(std::string bytes) { answer({Reply::Kind::Bytes, std::move(bytes)}); }
  // Rejects with an error text, sent to the page as a JSON string.
  void reject(std::string_view error_text);

  // What the answer carries in its revisions header, given before it.
  void carry_written_revisions(std::optional<std::string> value) { written_revisions_ = std::move(value); }

  bool answered() const { return !responder_; }

 private:
  void answer(Reply reply) {
    if (!responder_) return;
    auto responder = std::move(responder_);
    responder_ = nullptr;
    if (reply.kind != Reply::Kind::Error) reply.written_revisions = std::move(written_revisions_);
    responder(std::move(reply));
  }

  Responder responder_;
  std::optional<std::string> written_revisions_;
};

}  // namespace ombrel::app
