/*
 * Turns a request body into a typed record or into the refusal to answer with. read_request_body
 * tests the header and the size first, which needs no parsing, then hands the text to
 * read_request, whose fault and path become the refusal.
 */
#include "server/wire/requests.hpp"

#include <utility>

namespace ombrel::wire {

template <RequestRecord T>
std::expected<T, BodyFault> read_request(std::string_view body) {
  json::ValuePath path;
  json::TextReader reader(body, json::Options{.depth_budget = kBodyDepthBudget});
  // The reader keeps path current as it goes, so that a fault can name its place, such as
  // owner.email.
  reader.track_path(&path);
  T out{};
  if (auto s = json::read_next(reader, out); !s) return std::unexpected(BodyFault{std::move(s.error()), std::move(path)});
  // Only blanks may follow the record: a body with more text is no JSON text.
  if (auto s = reader.finish(); !s) return std::unexpected(BodyFault{std::move(s.error()), std::move(path)});
  return out;
}

template <RequestRecord T>
std::expected<T, BodyRefusal> read_request_body(std::optional<std::string_view> content_type, std::string_view body) {
  if (!is_json_content_type(content_type)) return std::unexpected(BodyRefusal::content_type());
  if (auto refusal = refuse_oversized(body.size())) return std::unexpected(std::move(*refusal));
  auto record = read_request<T>(body);
  if (!record) return std::unexpected(BodyRefusal::from_fault(record.error()));
  return std::move(*record);
}

// The templates are defined here and not in the header, so a record type without its line below
// compiles in callers but fails to link.
#define OMBREL_REQUEST(T)                                                       \
  template std::expected<T, BodyFault> read_request<T>(std::string_view);       \
  template std::expected<T, BodyRefusal> read_request_body<T>(std::optional<std::string_view>, std::string_view);
OMBREL_REQUEST(CreateWorkspaceRequest)
OMBREL_REQUEST(InvitationCreateRequest)
OMBREL_REQUEST(JoinRequest)
OMBREL_REQUEST(AccessRoleRequest)
OMBREL_REQUEST(CreateVersionRequest)
#undef OMBREL_REQUEST

}  // namespace ombrel::wire
