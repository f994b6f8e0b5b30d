// libFuzzer target for the server's body readers: the push body and the five
// request records.
//
// Input: one byte choosing the reader, then the body. Beyond "no crash, no
// out-of-bounds read, no undefined behaviour, no hang": the same body fails
// with the same refusal; a body that reads writes a text that reads back to
// an equal value. Built and run by scripts/fuzz-wire.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/wire/push.hpp"
#include "server/wire/requests.hpp"

namespace {

using namespace ombrel::wire;

template <class T>
void request(std::string_view body) {
  auto r = read_request_body<T>("application/json", body);
  if (!r) {
    auto again = read_request_body<T>("application/json", body);
    if (again || again.error() != r.error()) std::abort();
    if (r.error().status() != 400 && r.error().status() != 422 && r.error().status() != 413) std::abort();
    return;
  }
  const std::string written = ombrel::json::to_text(*r);
  auto back = read_request<T>(written);
  if (!back || !(*back == *r)) std::abort();
}

void push(std::string_view body) {
  auto r = read_push_request(body);
  if (!r) {
    auto again = read_push_request(body);
    if (again || again.error() != r.error()) std::abort();
    return;
  }
  std::string written = "[";
  for (std::size_t i = 0; i < r->size(); ++i) {
    if (i) written += ',';
    (*r)[i].serialize_into(written);
  }
  written += ']';
  auto back = read_push_body(written);
  if (!back || !(*back == *r)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: push(body); break;
    case 1: request<CreateWorkspaceRequest>(body); break;
    case 2: request<InvitationCreateRequest>(body); break;
    case 3: request<JoinRequest>(body); break;
    case 4: request<AccessRoleRequest>(body); break;
    default: request<CreateVersionRequest>(body); break;
  }
  return 0;
}
