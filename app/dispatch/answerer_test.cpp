/*
 * Drives resumable commands through an AppFixture and checks status and body against exact texts.
 * One test parks the answerer and answers from a second thread, a table of bodies covers endings
 * inside the body itself, and twin commands show that arguments are refused alike. The last test
 * inspects a table entry without calling it.
 */
#include "app/dispatch/answerer.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/dispatch/dispatcher.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// Where a resumable body leaves its answerer for the test to answer.
struct Parked {
  std::mutex mutex;
  // Empty until the body runs, because an Answerer cannot be built without an invocation.
  std::optional<Answerer> answerer;
  std::promise<void> parked;
};

TEST(ResumableCommand, IsAnsweredLaterFromAnotherThreadOnce) {
  // Declared before the fixture so that it outlives it: the body holds a reference to this slot.
  Parked slot;
  std::vector<CommandEntry> table;
  table.push_back(resumable_command("later",
                                    [&slot](const Answerer& answer, std::string text) {
                                      std::lock_guard lock(slot.mutex);
                                      slot.answerer = answer;
                                      // Signalled once the answerer is stored. The woken thread
                                      // still waits for the mutex until the body leaves. A second
                                      // call of the body would throw here, as a promise is set
                                      // only once.
                                      slot.parked.set_value();
                                      (void)text;
                                    },
                                    arg::Json<std::string>{"text"}));
  AppFixture fixture(std::move(table));
  std::thread answering([&] {
    slot.parked.get_future().wait();
    std::lock_guard lock(slot.mutex);
    // The body returned long ago; its task ended and no worker holds the call.
    slot.answerer->answer(std::expected<std::string, std::string>("fait"));
    // Neither this nor the rejection may replace the first answer, so the caller still sees 200
    // and "fait" in JSON quotes.
    slot.answerer->answer(std::string("encore"));
    slot.answerer->reject("trop tard");
    EXPECT_TRUE(slot.answerer->answered());
    // Releases the parked copy while the fixture is still alive; left in the slot, it would
    // outlast it.
    slot.answerer.reset();
  });
  auto answer = fixture.call("later", R"({"text":"x"})");
  answering.join();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"("fait")");
}

struct Outcome {
  const char* name;
  std::function<void(const Answerer&)> body;
  int status;
  // The whole reply body as sent, so JSON strings keep their quotes.
  const char* answer;
};

class ResumableOutcomes : public ::testing::TestWithParam<Outcome> {};

TEST_P(ResumableOutcomes, AnswerOnceWithTheText) {
  const Outcome& c = GetParam();
  std::vector<CommandEntry> table;
  table.push_back(resumable_command("later", [body = c.body](const Answerer& answer) { body(answer); }));
  AppFixture fixture(std::move(table));
  auto answer = fixture.call("later", "{}");
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.answer);
}

// In "dropped" no copy outlives the call, so the destructor of the shared state answers.
// "raw_bytes" skips the JSON encoding, hence ab without quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, ResumableOutcomes,
    ::testing::Values(
        Outcome{"dropped", [](const Answerer&) {}, 400,
                R"("erreur interne dans la commande later : réponse abandonnée")"},
        Outcome{"throws", [](const Answerer&) { throw std::runtime_error("panne"); }, 400,
                R"("erreur interne dans la commande later : panne")"},
        Outcome{"answers_then_throws",
                [](const Answerer& answer) {
                  // The answer stands despite the throw that follows: the reply stays 200 with 3.
                  answer.answer(std::int64_t{3});
                  throw std::runtime_error("panne");
                },
                200, "3"},
        Outcome{"rejects", [](const Answerer& answer) { answer.reject("Échec « voulu »."); }, 400,
                R"("Échec « voulu ».")"},
        Outcome{"void_result",
                [](const Answerer& answer) { answer.answer(std::expected<void, std::string>()); }, 200, "null"},
        Outcome{"raw_bytes", [](const Answerer& answer) { answer.answer(RawBytes{"ab"}); }, 200, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// Argument decoding refuses a resumable call with the texts of any other
// asynchronous command.
TEST(ResumableCommand, RefusesArgumentsWithTheTextsOfAnAsynchronousCommand) {
  // Both commands are named "same" because the refusal texts quote the command name.
  std::vector<CommandEntry> plain;
  plain.push_back(command("same", Execution::Async, [](std::string, std::optional<bool>) { return std::int64_t{1}; },
                          arg::Json<std::string>{"text"}, arg::Json<std::optional<bool>>{"force"}));
  std::vector<CommandEntry> resumable;
  resumable.push_back(resumable_command(
      "same", [](const Answerer& answer, std::string, std::optional<bool>) { answer.answer(std::int64_t{1}); },
      arg::Json<std::string>{"text"}, arg::Json<std::optional<bool>>{"force"}));
  AppFixture a(std::move(plain));
  AppFixture b(std::move(resumable));
  // In order: missing key, wrong type, wrong type for an optional, an array (treated as lacking
  // the key), and a valid call where force is absent and both answer 1.
  for (const char* body : {"{}", R"({"text":5})", R"({"text":"t","force":"oui"})", R"(["t"])", R"({"text":"t"})"}) {
    auto expected = a.call("same", body);
    auto got = b.call("same", body);
    EXPECT_EQ(got.status, expected.status) << body;
    EXPECT_EQ(got.body, expected.body) << body;
  }
  auto bytes = b.call("same", "xyz", "application/octet-stream");
  EXPECT_EQ(bytes.body, a.call("same", "xyz", "application/octet-stream").body);
}

TEST(ResumableCommand, DeclaresItsKeysAndRunsAsynchronously) {
  auto entry = resumable_command("later", [](const Answerer&, std::string) {}, arg::Json<std::string>{"text"});
  EXPECT_EQ(entry.execution, Execution::Async);
  // Stops the test on a mismatch, since keys[0] on an empty list would be undefined.
  ASSERT_EQ(entry.keys.size(), 1u);
  EXPECT_EQ(entry.keys[0], "text");
}

}  // namespace
}  // namespace ombrel::app
