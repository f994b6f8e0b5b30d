/*
 * Pins down what a page gets back from a command: status, exact text, content type and the moment
 * of the answer. One table of small commands feeds most tests, and a list of cases sends it JSON
 * bodies through the fixture and compares the replies byte for byte. The tests after it cover raw
 * bodies and raw answers. The last ones call the dispatcher or a Resolver directly with a callback
 * of their own, because they check when, whether and how often an answer comes, which a finished
 * reply cannot show.
 */
#include "app/dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <latch>

#include "app/appdata/preferences.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// Stands for a state type the application does not manage, so that needs_state is refused while
// its arguments are taken and its empty body never runs.
struct Unregistered {};

// An unknown id is a success without a value, not an error: "zz" gives an empty optional, which is
// answered 200 with null. The error side of the expected stays unused here.
std::expected<std::optional<std::string>, std::string> get_object(std::string id) {
  if (id == "o1") return std::optional<std::string>("objet o1");
  return std::optional<std::string>();
}

// Each entry exercises one kind of parameter or result. The sources must stand in the order of the
// body's parameters, and that order also decides which fault is reported first when several
// arguments are wrong. Changing a name or key here changes the refusal texts expected below.
std::vector<CommandEntry> test_table() {
  using S = std::string;
  constexpr auto Sync = Execution::Sync;
  return {
      command("get_object", Sync, get_object, arg::Json<S>{"id"}),
      command("move_tree_entry", Sync, [](S id, std::optional<S> parent) { return id + ":" + parent.value_or("-"); },
              arg::Json<S>{"id"}, arg::Json<std::optional<S>>{"parentEntryId"}),
      command("open_workspace", Sync, [](S, std::optional<S>) {}, arg::Json<S>{"workspaceId"},
              arg::Json<std::optional<S>>{"name"}),
      command("needs_state", Sync, [](const std::shared_ptr<Unregistered>&) {}, arg::State<Unregistered>{"state"}),
      command("count", Sync, [](std::int64_t n) { return n + 1; }, arg::Json<std::int64_t>{"n"}),
      command("flag", Sync, [](bool b) { return !b; }, arg::Json<bool>{"on"}),
      command("ids", Sync, [](std::vector<S> ids) { return ids.size(); }, arg::Json<std::vector<S>>{"objectIds"}),
      command("bytes", Sync, [](std::vector<std::uint8_t> data) { return data.size(); },
              arg::Json<std::vector<std::uint8_t>>{"data"}),
      command("profile", Sync, [](ProfilePreferences p) { return p.name; }, arg::Json<ProfilePreferences>{"profile"}),
      command("update_object", Sync, [](S, ProfilePreferences, std::optional<S>) {}, arg::Json<S>{"id"},
              arg::Json<ProfilePreferences>{"update"}, arg::Json<std::optional<S>>{"changedBy"}),
      command("fails", Sync, []() -> std::expected<void, S> { return std::unexpected(S("Échec « voulu ».")); }),
      command("stage_import_file", Sync,
              [](RawRequest raw) -> std::expected<S, S> {
                // A call that came as JSON has no raw body, so "{}" ends here with a 400. With
                // three bytes and the header x-file-name set to a.db, the next line gives
                // "3:a.db"; without the header the name becomes "?".
                if (!raw.body) return std::unexpected(S("Contenu du fichier manquant."));
                return std::to_string(raw.body->size()) + ":" + std::string(raw.header("x-file-name").value_or("?"));
              },
              arg::Raw{}),
      command("raw_answer", Sync, [] { return RawBytes{std::string("\x01\x02", 2)}; }),
      command("echo_async", Execution::Async, [](S text) { return text; }, arg::Json<S>{"text"}),
  };
}

// Body and answer are C strings and end at the first zero byte, so a payload that contains one
// needs a test of its own with an explicit length.
struct Case {
  const char* command;
  const char* body;
  int status;
  // The reply's body as JSON text, so an expected string carries its own quotes, for a result as
  // well as for an error.
  const char* answer;
};

class DispatcherTexts : public ::testing::TestWithParam<Case> {};

TEST_P(DispatcherTexts, AnswersOnceWithTheExactText) {
  // A new fixture for each case, so nothing a command leaves behind can reach the next one.
  AppFixture fixture(test_table());
  const Case& c = GetParam();
  auto answer = fixture.call(c.command, c.body);
  // The text alone would not tell a result from a refusal, since both can be a JSON string; the
  // status separates them.
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.answer);
}

// Numbers sit on the edges: 9223372036854775808 is one past the largest int64, 256 one past the
// largest byte. The plugin name is in no table yet gets the ACL text, because permission is
// checked before lookup. Columns count from 1: {"id":"o1" is ten characters long and stops at
// column 10, and the stray brace after its comma is at column 12. Texts ending in a place use the
// R"x( delimiter, since their closing parenthesis and quote would end a plain raw string early.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherTexts,
    ::testing::Values(
        Case{"get_object", R"({"id":"o1"})", 200, R"("objet o1")"},
        Case{"get_object", R"({"id":"zz"})", 200, "null"},
        Case{"get_object", "{}", 400,
             R"("invalid args `id` for command `get_object`: command get_object missing required key id")"},
        Case{"get_object", R"({"id":null})", 400,
             R"("invalid args `id` for command `get_object`: invalid type: unit value, expected a string")"},
        Case{"get_object", R"({"id":5})", 400,
             R"("invalid args `id` for command `get_object`: invalid type: integer `5`, expected a string")"},
        Case{"get_object", R"({"ID":"o1","id ":"o1"})", 400,
             R"("invalid args `id` for command `get_object`: command get_object missing required key id")"},
        Case{"get_object", R"(["o1"])", 400,
             R"("invalid args `id` for command `get_object`: command get_object missing required key id")"},
        Case{"get_object", R"({"id":"o1","extra":{"deep":[184467440737095516160000,{"x":null}]}})", 200, R"("objet o1")"},
        Case{"Get_object", R"({"id":"o1"})", 400, R"("Command Get_object not found")"},
        Case{"get_object ", R"({"id":"o1"})", 400, R"("Command get_object  not found")"},
        Case{"plugin:window|maximize", "{}", 400, R"("Command plugin:window|maximize not allowed by ACL")"},
        Case{"move_tree_entry", R"({"id":"e"})", 200, R"("e:-")"},
        Case{"move_tree_entry", R"({"id":"e","parentEntryId":null})", 200, R"("e:-")"},
        Case{"move_tree_entry", R"({"id":"e","parentEntryId":"p"})", 200, R"("e:p")"},
        Case{"move_tree_entry", R"({"id":"e","parentEntryId":true})", 400,
             R"("invalid args `parentEntryId` for command `move_tree_entry`: invalid type: boolean `true`, expected a string")"},
        Case{"open_workspace", "{}", 400,
             R"("invalid args `workspaceId` for command `open_workspace`: command open_workspace missing required key workspaceId")"},
        Case{"open_workspace", R"({"workspaceId":"w"})", 200, "null"},
        Case{"needs_state", "{}", 400,
             R"("state not managed for field `state` on command `needs_state`. You must call `.manage()` before using this command")"},
        Case{"count", R"({"n":41})", 200, "42"},
        Case{"count", R"({"n":-3})", 200, "-2"},
        Case{"count", R"({"n":2.0})", 400,
             R"("invalid args `n` for command `count`: invalid type: floating point `2.0`, expected i64")"},
        Case{"count", R"({"n":9223372036854775808})", 400,
             R"("invalid args `n` for command `count`: invalid value: integer `9223372036854775808`, expected i64")"},
        Case{"count", R"({"n":"5"})", 400,
             R"("invalid args `n` for command `count`: invalid type: string \"5\", expected i64")"},
        Case{"flag", R"({"on":1})", 400,
             R"("invalid args `on` for command `flag`: invalid type: integer `1`, expected a boolean")"},
        Case{"flag", R"({"on":false})", 200, "true"},
        Case{"ids", R"({"objectIds":[]})", 200, "0"},
        Case{"ids", R"({"objectIds":["a",3]})", 400,
             R"("invalid args `objectIds` for command `ids`: invalid type: integer `3`, expected a string")"},
        Case{"ids", R"({"objectIds":null})", 400,
             R"("invalid args `objectIds` for command `ids`: invalid type: unit value, expected a sequence")"},
        Case{"bytes", R"({"data":[0,255,7]})", 200, "3"},
        Case{"bytes", R"({"data":[256]})", 400,
             R"("invalid args `data` for command `bytes`: invalid value: integer `256`, expected u8")"},
        Case{"profile", R"({"profile":["n","u","e"]})", 200, R"("n")"},
        Case{"profile", R"({"profile":{"name":"n","email":"e","other":{}}})", 200, R"("n")"},
        Case{"profile", R"({"profile":"n"})", 400,
             R"("invalid args `profile` for command `profile`: invalid type: string \"n\", expected struct ProfilePreferences")"},
        // Of two faulty keys of a record, the one that sorts first is reported.
        Case{"profile", R"({"profile":{"name":1,"email":2}})", 400,
             R"("invalid args `profile` for command `profile`: invalid type: integer `2`, expected a string")"},
        Case{"profile", R"({"profile":["n","u","e","x"]})", 400,
             R"("invalid args `profile` for command `profile`: invalid length 4, expected fewer elements in array")"},
        // Arguments are taken in signature order: the first fault wins.
        Case{"update_object", R"({"update":5,"changedBy":7})", 400,
             R"("invalid args `id` for command `update_object`: command update_object missing required key id")"},
        // A parsed object holds each key once, the last one given.
        Case{"get_object", R"({"id":"zz","id":"o1"})", 200, R"("objet o1")"},
        Case{"count", R"({"n":"x","n":41})", 200, "42"},
        Case{"profile", R"({"profile":{"name":"a","email":"e","name":"n"}})", 200, R"("n")"},
        Case{"profile", R"({"profile":{"name":{"x":1,"x":2},"email":"e","name":"m"}})", 200, R"("m")"},
        Case{"count", R"({"n":-0})", 400,
             R"("invalid args `n` for command `count`: invalid type: floating point `-0.0`, expected i64")"},
        Case{"fails", "{}", 400, R"("Échec « voulu ».")"},
        // A body that is not JSON is refused whole before anything runs; an
        // empty body still has no keys.
        Case{"get_object", "{", 400,
             R"x("Corps JSON illisible pour la commande `get_object` : le texte s'arrête dans un objet (ligne 1, colonne 1)")x"},
        Case{"get_object", R"({"id":"o1")", 400,
             R"x("Corps JSON illisible pour la commande `get_object` : le texte s'arrête dans un objet (ligne 1, colonne 10)")x"},
        Case{"fails", "x", 400,
             R"x("Corps JSON illisible pour la commande `fails` : valeur attendue (ligne 1, colonne 1)")x"},
        Case{"echo_async", R"({"text":"a"} {})", 400,
             R"x("Corps JSON illisible pour la commande `echo_async` : caractères après la valeur (ligne 1, colonne 14)")x"},
        Case{"get_object", "{\"id\":tru}", 400,
             R"x("Corps JSON illisible pour la commande `get_object` : mot inconnu, true, false ou null attendu (ligne 1, colonne 10)")x"},
        Case{"get_object", "{\"id\":\"o1\",}", 400,
             R"x("Corps JSON illisible pour la commande `get_object` : virgule en trop (ligne 1, colonne 12)")x"},
        Case{"stage_import_file", "[", 400,
             R"x("Corps JSON illisible pour la commande `stage_import_file` : le texte s'arrête dans une liste (ligne 1, colonne 1)")x"},
        Case{"get_object", "", 400,
             R"("invalid args `id` for command `get_object`: command get_object missing required key id")"},
        Case{"nope", "{", 400, R"("Command nope not found")"},
        Case{"stage_import_file", "{}", 400, R"("Contenu du fichier manquant.")"},
        Case{"echo_async", R"({"text":"bonjour"})", 200, R"("bonjour")"},
        Case{"echo_async", "{}", 400,
             R"("invalid args `text` for command `echo_async`: command echo_async missing required key text")"}));

TEST(Dispatcher, RawBodyCallsReachRawCommandsAndRefuseJsonArguments) {
  AppFixture fixture(test_table());
  // The length is given because the first byte is zero: built from the literal alone, the string
  // would be empty. The body is no valid JSON either, so a 200 also shows that it was not parsed.
  auto staged = fixture.call("stage_import_file", std::string("\0\1\2", 3), "application/octet-stream",
                             {{"x-file-name", "a.db"}});
  EXPECT_EQ(staged.status, 200);
  EXPECT_EQ(staged.body, R"("3:a.db")");
  // The content type decides, not the look of the body: this valid JSON is passed on as bytes, and
  // the refusal comes from taking the argument id, which has no keys to look in.
  auto refused = fixture.call("get_object", "{\"id\":\"o1\"}", "application/octet-stream");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"("invalid args `id` for command `get_object`: command get_object expected a value for key id but the IPC call used a bytes payload")");
}

TEST(Dispatcher, RawBytesAnswerTravelsAsBinary) {
  AppFixture fixture(test_table());
  // The request is JSON while the answer is binary; the two formats are independent. The content
  // type follows from the body returning RawBytes, which becomes a reply of the Bytes kind.
  auto answer = fixture.call("raw_answer", "{}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/octet-stream");
  EXPECT_EQ(answer.body, std::string("\x01\x02", 2));
}

TEST(Dispatcher, SynchronousCommandsAreAnsweredBeforeInvokeReturns) {
  // Goes to the dispatcher itself instead of fixture.call, so the flag can be read right after
  // invoke, with no loop turn or wait in between that could hide a late answer.
  AppFixture fixture(test_table());
  bool answered = false;
  Invocation invocation;
  invocation.command = "count";
  // The payload is set by hand because the bridge, which normally parses the body, is not on this
  // path. Dereferencing the parse result is fine only because the text is valid JSON.
  invocation.payload = *json::parse(R"({"n":1})");
  invocation.resolver = Resolver([&](Reply) { answered = true; });
  EXPECT_TRUE(fixture.dispatcher->invoke(std::move(invocation)));
  EXPECT_TRUE(answered);
}

TEST(Dispatcher, AsynchronousCommandsReturnAtOnceAndAnswerFromTheirTask) {
  // Declared before the fixture, so it is destroyed after it; the command's body holds a reference
  // to the latch.
  std::latch release(1);
  std::vector<CommandEntry> table;
  // The body cannot finish until the latch is released below. If invoke ran it on this thread, the
  // test would hang there, since the release comes only after invoke returns.
  table.push_back(command("slow", Execution::Async, [&release] { release.wait(); return std::int64_t{7}; }));
  AppFixture fixture(std::move(table));
  std::promise<Reply> reply;
  Invocation invocation;
  invocation.command = "slow";
  invocation.payload = json::Value::object();
  // The reply arrives on another thread, so it travels through a promise rather than a plain flag.
  invocation.resolver = Resolver([&](Reply r) { reply.set_value(std::move(r)); });
  EXPECT_TRUE(fixture.dispatcher->invoke(std::move(invocation)));  // returns while the task waits
  auto future = reply.get_future();
  // A timeout is the expected result: with the latch still closed, no answer may come. The 20 ms
  // bound how long the test looks, not how long the command takes.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  // Must come before the get below, which blocks until the body has returned 7 and the reply is
  // set.
  release.count_down();
  EXPECT_EQ(future.get().body, "7");
}

TEST(Dispatcher, UnknownNamesAreReleasedUnanswered) {
  AppFixture fixture(test_table());
  bool answered = false;
  Invocation invocation;
  invocation.command = "nothing";
  // No payload is set, because the lookup by name fails before anything would read one.
  invocation.resolver = Resolver([&](Reply) { answered = true; });
  EXPECT_FALSE(fixture.dispatcher->invoke(std::move(invocation)));
  // invoke took the invocation by value, so it is already destroyed here; this also shows that
  // dropping an unused Resolver sends nothing. The bridge relies on that when it answers an
  // unknown name through its fallback, as the page would otherwise get two answers.
  EXPECT_FALSE(answered);
}

TEST(Resolver, AnswersAtMostOnce) {
  int answers = 0;
  Resolver resolver([&](Reply) { ++answers; });
  resolver.resolve_json("1");
  // Comes after the result and must be dropped, so the counter stays at 1. The same guard matters
  // when something throws after a call was answered and answer_internal_fault rejects it again.
  resolver.reject("non");
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(resolver.answered());
}

}  // namespace
}  // namespace ombrel::app
