/*
 * Turns records and op batches into JSON text and places it on an outgoing request. Both attach
 * functions build the whole text first, then pass it to attach_text, so one header rule covers
 * records and pushes alike.
 */
#include "core/sync/requests.hpp"

#include "json/writer.hpp"

namespace ombrel {

namespace {

bool names_content_type(std::string_view name) {
  constexpr std::string_view kName = "content-type";
  // Equal lengths keep kName[i] in range below.
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

void attach_text(OutgoingBody& request, std::string text) {
  request.text = std::move(text);
  // The text is already replaced here, so returning early keeps the caller's content type with the
  // new body, and attaching twice adds no second header.
  for (const auto& header : request.headers)
    if (names_content_type(header.first)) return;
  request.headers.emplace_back("content-type", std::string(kJsonContentType));
}

}  // namespace

template <class T>
std::string request_body_text(const T& record) {
  std::string out;
  json::write(out, record);
  return out;
}

template <class T>
void attach_json_body(OutgoingBody& request, const T& record) {
  attach_text(request, request_body_text(record));
}

std::string push_body_text(std::span<const MetadataOp> ops) {
  std::string out = "[";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // No ops give [], two give [a,b].
    if (i > 0) out += ',';
    ops[i].serialize_into(out);
  }
  out += ']';
  return out;
}

void attach_push_body(OutgoingBody& request, std::span<const MetadataOp> ops) {
  attach_text(request, push_body_text(ops));
}

#define OMBREL_BODY(T)                                 \
  template std::string request_body_text<T>(const T&); \
  template void attach_json_body<T>(OutgoingBody&, const T&);
// The header only declares these templates, so a record type without a line here fails to link
// when used from another source file.
OMBREL_BODY(OwnerInfo)
OMBREL_BODY(CreateWorkspaceRequest)
OMBREL_BODY(InvitationCreateRequest)
OMBREL_BODY(JoinRequest)
OMBREL_BODY(AccessRoleRequest)
OMBREL_BODY(CreateVersionRequest)
#undef OMBREL_BODY

}  // namespace ombrel
