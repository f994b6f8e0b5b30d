/*
 * Captures both process streams and checks which one receives each line before and after standard
 * output is reserved. The switch is process-wide and the test leaves it set, so later progress
 * lines in the same process go to standard error too.
 */
#include "server/http/log.hpp"

#include <gtest/gtest.h>

namespace ombrel::server {
namespace {

TEST(ServerLog, ProgressLeavesStandardOutputOnceTheProgramReservesIt) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  server_log(LogStream::Out, {"en écoute sur ", outside("127.0.0.1:1")});
  server_log(LogStream::Err, {"refus"});
  send_server_log_to_stderr_only();
  server_log(LogStream::Out, {"workspaces : ", outside("/d")});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "[ombrel-server] en écoute sur 127.0.0.1:1\n");
  EXPECT_EQ(err, "[ombrel-server] refus\n[ombrel-server] workspaces : /d\n");
}

}  // namespace
}  // namespace ombrel::server
