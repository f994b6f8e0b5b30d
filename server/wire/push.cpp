#include "server/wire/push.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "json/tagged.hpp"
#include "json/text_reader.hpp"

namespace ombrel::wire {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::size_t past_blanks(std::string_view body, std::size_t at) {
  while (at < body.size() && is_blank(body[at])) ++at;
  return at;
}

void place_at(std::string_view body, std::size_t at, json::Error& error) {
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (body[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  error.line = line;
  error.column = static_cast<std::uint32_t>(at - line_start);
}

// Places a fault found after the element was buffered where the array reader
// would stand once it tried to close the array: past `]`, or past `,` and the
// blanks after it.
void place_after_element(std::string_view body, std::size_t at, json::Error& error) {
  at = past_blanks(body, at);
  if (at < body.size() && body[at] == ']')
    ++at;
  else if (at < body.size() && body[at] == ',')
    at = past_blanks(body, at + 1);
  place_at(body, at, error);
}

// The shortest text an op can have, with its comma: ["delete_tag",""],
constexpr std::size_t kShortestOpText = 18;

// Once the first elements are read, room for about as many as the rest of the
// body holds, instead of the list doubling (and moving every op) on the way.
// Bounded by the most ops the body could hold, so a misleading sample never
// reserves more than a fixed multiple of the body.
void reserve_for_rest(std::vector<MetadataOp>& ops, std::size_t consumed, std::size_t remaining, std::size_t total) {
  if (consumed == 0 || ops.empty()) return;
  const std::size_t average = std::max<std::size_t>(consumed / ops.size(), 1);
  const std::size_t estimate = ops.size() + remaining / average + remaining / average / 16 + 16;
  ops.reserve(std::min(estimate, total / kShortestOpText + 1));
}

// A body as this version's guests write it, every op straight into the
// list; none when it holds anything else or any fault, which the general
// reader then words and places.
std::optional<std::vector<MetadataOp>> read_written_push_body(std::string_view body) {
  MetadataOp::WrittenFormReader reader(body, json::Options{.depth_budget = kBodyDepthBudget});
  auto head = reader.next();
  if (!head || head->kind != json::Value::Kind::Array || !reader.enter()) return std::nullopt;
  const std::size_t start = reader.offset();
  std::vector<MetadataOp> ops;
  for (std::size_t i = 0;; ++i) {
    auto more = reader.next_element(i == 0);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (i == 64) reserve_for_rest(ops, reader.offset() - start, body.size() - reader.offset(), body.size());
    if (!MetadataOp::read_written_form(reader, ops.emplace_back())) return std::nullopt;
  }
  if (past_blanks(body, reader.offset()) != body.size()) return std::nullopt;
  return ops;
}

}  // namespace

std::expected<std::vector<MetadataOp>, BodyFault> read_push_body(std::string_view body) {
  if (auto written = read_written_push_body(body)) return std::move(*written);
  json::ValuePath path;
  json::TextReader reader(body, json::Options{.depth_budget = kBodyDepthBudget});
  reader.track_path(&path);
  auto fail = [&](json::Error error) { return std::unexpected(BodyFault{std::move(error), std::move(path)}); };

  auto head = reader.next();
  if (!head) return fail(std::move(head.error()));
  if (head->kind != json::Value::Kind::Array) return fail(json::type_error(reader, *head, "a sequence"));
  if (auto s = reader.enter(); !s) return fail(std::move(s.error()));
  const std::size_t start = reader.offset();

  std::vector<MetadataOp> ops;
  for (std::size_t i = 0;; ++i) {
    auto more = reader.next_element(i == 0);
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    if (i == 64) reserve_for_rest(ops, reader.offset() - start, body.size() - reader.offset(), body.size());
    reader.path_index(i);
    auto tagged = json::read_tagged(reader, kMetadataOpTagRule);
    if (!tagged) {
      json::Error error = std::move(tagged.error());
      // A second tag is found looking for its colon: past the key and its blanks.
      if (error.category == json::Error::Category::Data && error.message == json::duplicate_field("kind"))
        place_at(body, past_blanks(body, reader.offset()), error);
      return fail(std::move(error));
    }
    auto op = MetadataOp::from_tagged(std::move(*tagged));
    if (!op) {
      json::Error error = std::move(op.error());
      place_after_element(body, reader.offset(), error);
      return fail(std::move(error));
    }
    reader.path_pop();
    ops.push_back(std::move(*op));
  }
  // A batch followed by more text is no JSON text: nothing of it is applied.
  if (auto s = reader.finish(); !s) return fail(std::move(s.error()));
  return ops;
}

std::expected<std::vector<MetadataOp>, BodyRefusal> read_push_request(std::string_view body) {
  if (auto refusal = refuse_oversized(body.size())) return std::unexpected(std::move(*refusal));
  auto ops = read_push_body(body);
  if (!ops) return std::unexpected(BodyRefusal::from_fault(ops.error()));
  return std::move(*ops);
}

}  // namespace ombrel::wire
