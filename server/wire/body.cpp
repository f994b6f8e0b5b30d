/*
 * Maps each way a request body can be refused to an HTTP status and a message, and decides whether
 * a Content-Type announces JSON. A refusal's kind selects both its status and its label; the
 * factories build the full text once, while the status is worked out on each call. The size check
 * returns a ready refusal, whereas the content type check gives only a bool.
 */
#include "server/wire/body.hpp"

#include <algorithm>
#include <cctype>

#include "server/wire/header_text.hpp"

namespace ombrel::wire {

namespace {

constexpr std::string_view kDataLabel = "Failed to deserialize the JSON body into the target type";
constexpr std::string_view kSyntaxLabel = "Failed to parse the request body as JSON";
constexpr std::string_view kBufferLabel = "Failed to buffer the request body";
constexpr std::string_view kContentTypeText = "Expected request with `Content-Type: application/json`";

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Spaces, control characters and bytes from 0x7F up are refused before the separator search; '+'
  // is not a separator, so "problem+json" is a token.
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool equals_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string BodyFault::text() const {
  std::string out;
  if (!path.is_silent()) {
    out = path.render();
    out += ": ";
  }
  out += error.display();
  return out;
}

int BodyRefusal::status() const {
  switch (kind) {
    case Kind::Data: return 422;
    case Kind::Syntax: return 400;
    case Kind::ContentType: return 415;
    case Kind::TooLarge: return 413;
    case Kind::Unreadable: return 400;
  }
  return 400;
}

std::string_view BodyRefusal::label() const {
  switch (kind) {
    case Kind::Data: return kDataLabel;
    case Kind::Syntax: return kSyntaxLabel;
    case Kind::ContentType: return kContentTypeText;
    case Kind::TooLarge:
    case Kind::Unreadable: return kBufferLabel;
  }
  return kSyntaxLabel;
}

BodyRefusal BodyRefusal::from_fault(const BodyFault& fault) {
  BodyRefusal r;
  // The kind must be set before label() is called, since the label depends on it. Every category
  // other than Data becomes Syntax, hence 400 rather than 422.
  r.kind = fault.error.category == json::Error::Category::Data ? Kind::Data : Kind::Syntax;
  r.text = std::string(r.label()) + ": " + fault.text();
  return r;
}

BodyRefusal BodyRefusal::content_type() { return {Kind::ContentType, std::string(kContentTypeText)}; }

BodyRefusal BodyRefusal::too_large() { return {Kind::TooLarge, std::string(kBufferLabel) + ": length limit exceeded"}; }

BodyRefusal BodyRefusal::unreadable(std::string_view error) {
  return {Kind::Unreadable, std::string(kBufferLabel) + ": " + std::string(error)};
}

bool is_json_content_type(std::optional<std::string_view> header) {
  if (!header) return false;
  for (char c : *header) {
    const auto u = static_cast<unsigned char>(c);
    if (c != '\t' && (u < 0x20 || u >= 0x7F)) return false;
  }
  // Without a ';', find gives npos and substr keeps the whole value.
  std::string_view essence = header->substr(0, header->find(';'));
  essence = trim_blanks(essence);
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  // The split is at the first slash, so in "application/a/json" the subtype "a/json" fails the
  // token test.
  if (!is_token(type) || !is_token(subtype) || !equals_folded(type, "application")) return false;
  if (equals_folded(subtype, "json")) return true;
  // Something must precede the suffix: "problem+json" (12 characters) passes, a bare "+json" (5)
  // does not.
  return subtype.size() > 5 && equals_folded(subtype.substr(subtype.size() - 5), "+json");
}

std::optional<BodyRefusal> refuse_oversized(std::size_t bytes, std::size_t limit) {
  // A body of exactly `limit` bytes is accepted.
  if (bytes > limit) return BodyRefusal::too_large();
  return std::nullopt;
}

}  // namespace ombrel::wire
