// The bodies the sync client writes, read back by the server's own readers:
// each record comes out of the server's intake equal to what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sync/requests.hpp"
#include "core/testing/metadata_op_samples.hpp"
#include "server/wire/push.hpp"
#include "server/wire/requests.hpp"

namespace ombrel::wire {
namespace {

// The header value the client attached is handed to the reader as the Content-Type, so the
// declared type is checked together with the text.
template <class T>
void expect_read_back(const T& record) {
  OutgoingBody request;
  attach_json_body(request, record);
  // ASSERT rather than EXPECT: the next line indexes headers[0], which an empty list does not
  // have.
  ASSERT_EQ(request.headers.size(), 1u);
  auto read = read_request_body<T>(request.headers[0].second, request.text);
  ASSERT_TRUE(read) << request.text << " : " << read.error().text;
  EXPECT_EQ(*read, record) << request.text;
}

TEST(ClientBodies, EveryRequestRecordIsReadBackByTheServer) {
  expect_read_back(InvitationCreateRequest{"Équipe", "editor", std::nullopt, std::nullopt});
  // Both optionals are set here and both are unset in the row above; -2 has to come back
  // unchanged.
  expect_read_back(InvitationCreateRequest{"l", "viewer", 3600, -2});
  expect_read_back(AccessRoleRequest{"admin"});
  // The quotes, line feed, tab and U+0001 may not stand raw in a JSON string, so this row depends
  // on the writer's escaping.
  expect_read_back(JoinRequest{"s", "p1", "Ana \"la\"\nGrande\t\u0001"});
  expect_read_back(CreateVersionRequest{"milestone", std::nullopt, std::nullopt, std::nullopt});
  expect_read_back(CreateVersionRequest{"restore", "avant", "p1", std::nullopt});
  expect_read_back(CreateVersionRequest{"milestone", "v", "p1", VersionAgain{"v1", "Notes", {"p1"}, 7, {0, 255}, std::nullopt}});
  expect_read_back(CreateWorkspaceRequest{OwnerInfo{"p1", "ana", "Ana", "", "#e05555"}, "tok"});
}

TEST(ClientBodies, ThePushBodyIsReadBackOpForOp) {
  const auto ops = ombrel::testing::metadata_op_samples();
  // The empty batch must come back as an empty list, not as a refusal.
  for (const auto& batch : {std::vector<MetadataOp>{}, ops}) {
    OutgoingBody request;
    attach_push_body(request, batch);
    auto read = read_push_request(request.text);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, batch);
  }
}

}  // namespace
}  // namespace ombrel::wire
