/*
 * Checks the preferences from three sides: decoding of text alone, the file on disk, and the
 * commands that reach it through the bridge. The decoding tests need no application; the others
 * build on a fixture whose data directory holds the file, put there raw or written by a save.
 * Exact error texts, columns included, and exact bytes are compared, so a change of wording or
 * layout in the JSON layer shows up here too. The file tests follow one order: place a file, run
 * one operation, then read back both the decoded record and the text.
 */
#include "app/appdata/preferences.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/appdata/file_store.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// Sets the name and email and leaves the username empty; everything else keeps its member
// initialiser, so equality against the result also checks the defaults.
Preferences with_profile(std::string name, std::string email) {
  Preferences p;
  p.profile = {std::move(name), "", std::move(email)};
  return p;
}

// For a readable case `error` is an empty string that the test does not compare.
struct ReadCase {
  const char* text;
  bool readable;
  const char* error;  // the reader's text when unreadable
};

class PreferencesReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PreferencesReading, FollowsTheDefaultsAndRefusals) {
  const auto& c = GetParam();
  auto read = read_preferences_text(c.text);
  // An assertion rather than an expectation: when it fails, the test stops before asking a
  // successful result for its error.
  ASSERT_EQ(read.has_value(), c.readable) << (read ? "" : read.error().display());
  if (!c.readable) {
    EXPECT_EQ(read.error().display(), c.error);
  }
}

// Columns count from 1 and point at the character where the reader gives up. In the third row the
// outer text up to the inner object takes 11 characters and the inner object 12, so its closing
// brace is column 23, where the missing email is noticed. The delay rows bracket the 32-bit range:
// 4294967295 is the largest value that fits, and 4294967296 is refused. In positional form, both
// one and two profile elements report length 2: the username at index 1 may be absent, so the
// first element truly missed is the email at index 2.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferencesReading,
    ::testing::Values(
        ReadCase{R"({"profile":{"name":"","email":""}})", true, ""},
        ReadCase{"{}", false, "missing field `profile` at line 1 column 2"},
        ReadCase{R"({"profile":{"name":"a"}})", false, "missing field `email` at line 1 column 23"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"theme":null})", false,
                 "invalid type: null, expected a string at line 1 column 48"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"editor":{"heading_font_family":"x"}})", false,
                 "missing field `body_font_family` at line 1 column 72"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"mention_autocomplete_delay_ms":0})", true, ""},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"mention_autocomplete_delay_ms":4294967295})", true, ""},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"mention_autocomplete_delay_ms":4294967296})", false,
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 78"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"mention_autocomplete_delay_ms":-1})", false,
                 "invalid value: integer `-1`, expected u32 at line 1 column 70"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"editor":{"heading_font_family":"s","body_font_family":"s","font_size":16.5,"max_width":1}})", false,
                 "invalid type: floating point `16.5`, expected u32 at line 1 column 111"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"theme":"x","theme":"y"})", false,
                 "duplicate field `theme` at line 1 column 55"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"custom_dictionary":["a",1]})", false,
                 "invalid type: integer `1`, expected a string at line 1 column 62"},
        ReadCase{R"({"profile":{"name":"a","email":"b"},"unknown":{"x":[1,2,{}]}})", true, ""},
        ReadCase{"[]", false, "invalid length 0, expected struct Preferences with 13 elements at line 1 column 2"},
        ReadCase{R"([["n","u","e"]])", true, ""},
        ReadCase{R"([["n"]])", false, "invalid length 2, expected struct ProfilePreferences with 3 elements at line 1 column 6"},
        ReadCase{R"([["n","u"]])", false, "invalid length 2, expected struct ProfilePreferences with 3 elements at line 1 column 10"},
        ReadCase{R"({"profile":{"name":"a","email":"b"}} x)", false, "trailing characters at line 1 column 38"}));

// Defaults stand in two places, the member initialisers and the record description. Comparing the
// decoded record with a constructed one proves that they agree; the literals after it also catch a
// change made to both at once.
TEST(Preferences, AProfileAloneGivesEveryOtherDefault) {
  auto read = read_preferences_text(R"({"profile":{"name":"Ana","email":"a@b"}})");
  ASSERT_TRUE(read);
  Preferences expected = with_profile("Ana", "a@b");
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(read->theme, "default");
  EXPECT_EQ(read->editor.font_size, 16u);
  EXPECT_EQ(read->editor.max_width, 720u);
  EXPECT_EQ(read->mention_autocomplete_delay_ms, 200u);
  EXPECT_TRUE(read->notifications.close_to_tray);
  EXPECT_TRUE(read->show_pm_ids);
  EXPECT_FALSE(read->onboarding_completed);
}

// Each switch defaults by itself, so naming one in an object leaves the other two true. In
// positional form the single false goes to the first declared field, `assignment`, and the missing
// tail takes its defaults; reordering the fields would change what such an array means.
TEST(Preferences, NotificationSwitchesDefaultToTrue) {
  auto only_tray = read_preferences_text(R"({"profile":{"name":"","email":""},"notifications":{"close_to_tray":false}})");
  ASSERT_TRUE(only_tray);
  EXPECT_TRUE(only_tray->notifications.assignment);
  EXPECT_TRUE(only_tray->notifications.mention);
  EXPECT_FALSE(only_tray->notifications.close_to_tray);
  auto positional = read_preferences_text(R"({"profile":{"name":"","email":""},"notifications":[false]})");
  ASSERT_TRUE(positional);
  EXPECT_FALSE(positional->notifications.assignment);
  EXPECT_TRUE(positional->notifications.close_to_tray);
}

TEST(Preferences, TheFileIsWrittenIndentedInDeclarationOrder) {
  Preferences p = with_profile("A", "e");
  p.custom_dictionary = {"mot", "autre"};
  std::string text = preferences_file_text(p);
  // The first 40 characters end just after the opening quote and first letter of "username", which
  // shows the indentation at two depths and that the profile's keys follow declaration order.
  EXPECT_EQ(text.substr(0, 40), "{\n  \"profile\": {\n    \"name\": \"A\",\n    \"u");
  EXPECT_NE(text.find("\"custom_dictionary\": [\n    \"mot\",\n    \"autre\"\n  ],"), std::string::npos);
  // The text ends at the brace, with no final newline; an empty list stays on one line as [].
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(preferences_file_text(with_profile("", "")).find("\"custom_dictionary\": [],"), std::string::npos);
  auto again = read_preferences_text(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, p);
}

// Each test gets its own fixture, and `put` replaces the file's bytes without going through the
// code under test. It creates the directory itself, because a test may call it before anything
// else has.
class PreferencesFile : public ::testing::Test {
 protected:
  AppFixture fixture;
  std::filesystem::path file() const { return fixture.data_dir() / "preferences.json"; }
  void put(std::string_view text) {
    std::filesystem::create_directories(fixture.data_dir());
    std::ofstream(file(), std::ios::binary) << text;
  }
};

// Covers the absent file first, then three kinds of damage: broken syntax, the byte 0xFF, which
// never occurs in UTF-8, and valid JSON that lacks the required email.
TEST_F(PreferencesFile, MissingDamagedOrInvalidUtf8FilesGiveTheDefaults) {
  EXPECT_EQ(load_preferences(fixture.app), Preferences{});
  for (std::string_view text : {std::string_view("{not json"), std::string_view("{\"profile\":{\"name\":\"\xff\",\"email\":\"\"}}"),
                                std::string_view(R"({"profile":{"name":"x"}})")}) {
    put(text);
    EXPECT_EQ(load_preferences(fixture.app), Preferences{}) << text;
    EXPECT_EQ(*read_whole_file(file()), text) << "reading never touches the file";
  }
}

// The second save passes false for the flag, but saving reads the stored file first and carries
// its true over. The name still changes to B, so only the flag is held back.
TEST_F(PreferencesFile, SavingKeepsACompletedOnboarding) {
  Preferences done = with_profile("A", "e");
  done.onboarding_completed = true;
  ASSERT_TRUE(save_preferences_file(fixture.app, done));
  Preferences page_view = with_profile("B", "e");  // onboarding_completed false
  ASSERT_TRUE(save_preferences_file(fixture.app, page_view));
  auto stored = load_preferences(fixture.app);
  EXPECT_EQ(stored.profile.name, "B");
  EXPECT_TRUE(stored.onboarding_completed);
}

// An unknown key does not make the file unreadable, so the old file is replaced instead of set
// aside, and the key is lost. The single directory entry proves that neither a temporary nor a
// kept copy remains.
TEST_F(PreferencesFile, SavingReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  put(R"({"profile":{"name":"","email":""},"extra":1})");
  ASSERT_TRUE(save_preferences_file(fixture.app, with_profile("C", "e")));
  auto text = *read_whole_file(file());
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text, preferences_file_text(with_profile("C", "e")));
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(fixture.data_dir())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A file the program cannot read (edited by hand, left by another version)
// shows the defaults; the first save keeps it whole beside the new one, so
// that the dictionary and settings it holds are not written over.
TEST_F(PreferencesFile, AFileThatDoesNotReadIsKeptAsideByTheSaveThatReplacesIt) {
  // The text stops after a comma; the digit appended below cannot start a key, so it stays
  // unreadable, and it also tells the two damaged files apart.
  const std::string damaged = R"({"profile":{"name":"Zoé","email":""},"custom_dictionary":["Ombrel","Zoé"],)";
  for (int n = 0; n < 2; ++n) {
    put(damaged + std::to_string(n));
    ASSERT_EQ(load_preferences(fixture.app), Preferences{});
    ASSERT_TRUE(save_preferences_file(fixture.app, with_profile("C", "e")));
    EXPECT_EQ(load_preferences(fixture.app).profile.name, "C");
  }
  // The first pass takes the plain name. The second finds it occupied and moves on to the name
  // with .1, so the earlier copy is not overwritten.
  EXPECT_EQ(read_whole_file(fixture.data_dir() / "preferences.illisible.json"), damaged + "0");
  EXPECT_EQ(read_whole_file(fixture.data_dir() / "preferences.illisible.1.json"), damaged + "1");
  // A file that reads is replaced, not kept.
  ASSERT_TRUE(save_preferences_file(fixture.app, with_profile("D", "e")));
  EXPECT_FALSE(std::filesystem::exists(fixture.data_dir() / "preferences.illisible.2.json"));
}

TEST_F(PreferencesFile, AFailedSaveLeavesTheOldFileIntact) {
  put(R"({"profile":{"name":"old","email":""}})");
  // A directory where the temporary file must go makes the write fail.
  std::filesystem::create_directory(file().string() + ".tmp-" + std::to_string(::getpid()));
  // The save runs in this same process, so its temporary name carries the same pid and meets the
  // directory. Opening that for writing fails before the target is touched.
  auto saved = save_preferences_file(fixture.app, with_profile("new", ""));
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
  EXPECT_EQ(load_preferences(fixture.app).profile.name, "old");
}

// With no file present the migration writes the defaults with sorted keys, so "custom_dictionary"
// comes first, where a normal save would begin with "profile". Key order does not affect decoding,
// and the result still equals the defaults.
TEST_F(PreferencesFile, OnboardingMigrationOnAFirstStartWritesSortedDefaults) {
  migrate_onboarding_flag(fixture.app, false);
  auto text = *read_whole_file(file());
  EXPECT_EQ(text.substr(0, 26), "{\n  \"custom_dictionary\": [");
  auto read = read_preferences_text(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Preferences{});
}

TEST_F(PreferencesFile, OnboardingMigrationAddsTheFlagOnceAndKeepsUnknownKeys) {
  put(R"({"profile":{"name":"a","email":"b"},"zeta":[1],"alpha":true})");
  migrate_onboarding_flag(fixture.app, true);
  auto text = *read_whole_file(file());
  // The closing brace shares its line with the last member, so the flag is added in compact form,
  // without spaces or a line break.
  EXPECT_EQ(text, R"({"profile":{"name":"a","email":"b"},"zeta":[1],"alpha":true,"onboarding_completed":true})");
  EXPECT_TRUE(load_preferences(fixture.app).onboarding_completed);
  // Already there, true or false: untouched.
  put(R"({"profile":{"name":"a","email":"b"},"onboarding_completed":false})");
  // The argument is true but the stored false stays: the presence of the key decides, not its
  // value.
  migrate_onboarding_flag(fixture.app, true);
  EXPECT_EQ(*read_whole_file(file()), R"({"profile":{"name":"a","email":"b"},"onboarding_completed":false})");
  // Not JSON, or not an object: untouched.
  for (std::string_view text : {std::string_view("nope"), std::string_view("[1]")}) {
    put(text);
    migrate_onboarding_flag(fixture.app, true);
    // The flag can only be added to an object, so both texts must come back byte for byte.
    EXPECT_EQ(*read_whole_file(file()), text);
  }
}

// The flag is the only change: every other member keeps its text, numbers
// and repeated keys included, in its place.
TEST_F(PreferencesFile, OnboardingMigrationChangesNothingButTheFlag) {
  // `after` is the exact text expected once the flag is added with the value false.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string profile = R"("profile":{"name":"a","email":"b"})";
  // Each input would change if it were decoded and written again. For example, 9007199254740993 is
  // 2^53 + 1, which a double cannot hold, and the 30-digit number exceeds 64 bits. The layout rows
  // check where the flag goes: after the last member, before any white space that precedes the
  // closing brace. For the empty indented object, the flag brings its own line break and another
  // is added before the brace. The nested row shows that only a key of the outermost object
  // counts.
  const std::vector<Case> cases = {
      {"numbers keep their texts",
       "{" + profile + R"(,"big":123456789012345678901234567890,"e":1E2,"i":9007199254740993,"f":0.10,"z":-0})",
       "{" + profile + R"(,"big":123456789012345678901234567890,"e":1E2,"i":9007199254740993,"f":0.10,"z":-0,"onboarding_completed":false})"},
      {"repeated keys and their order stay",
       "{" + profile + R"(,"theme":"dark","zeta":1,"theme":"light","alpha":{"b":1,"a":2,"b":3}})",
       "{" + profile + R"(,"theme":"dark","zeta":1,"theme":"light","alpha":{"b":1,"a":2,"b":3},"onboarding_completed":false})"},
      {"an indented file stays indented",
       "{\n  \"profile\": {\n    \"name\": \"a\",\n    \"email\": \"b\"\n  },\n  \"font\": 1.5e3\n}\n",
       "{\n  \"profile\": {\n    \"name\": \"a\",\n    \"email\": \"b\"\n  },\n  \"font\": 1.5e3,\n  \"onboarding_completed\": false\n}\n"},
      {"white space and escapes stay", " { " + profile + R"( , "t" : "\u00e9\n" } )" "\n",
       " { " + profile + R"( , "t" : "\u00e9\n","onboarding_completed":false } )" "\n"},
      {"an empty object", "{}", R"({"onboarding_completed":false})"},
      {"an empty indented object", "{\n}", "{\n  \"onboarding_completed\": false\n}"},
      {"a nested flag is not the flag", R"({"x":{"onboarding_completed":true}})",
       R"({"x":{"onboarding_completed":true},"onboarding_completed":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.before);
    migrate_onboarding_flag(fixture.app, false);
    EXPECT_EQ(*read_whole_file(file()), c.after);
  }
}

TEST_F(PreferencesFile, CommandsReadAndWriteThroughTheBridge) {
  // No file exists yet, so the command answers with the defaults, in the compact form and not the
  // indented one of the file.
  auto defaults = fixture.call("get_preferences", "", "application/octet-stream");
  EXPECT_EQ(defaults.status, 200);
  EXPECT_EQ(defaults.body, json::to_text(Preferences{}));
  // The answer is the reverse of the stored flag: true while it is false, and false once the save
  // below has set it.
  EXPECT_EQ(fixture.call("should_show_onboarding", "{}").body, "true");
  auto saved = fixture.call("save_preferences", R"({"prefs":{"profile":{"name":"Zoé","email":""},"onboarding_completed":true}})");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "null");
  EXPECT_EQ(fixture.call("should_show_onboarding", "{}").body, "false");
  // Refusals come back as a JSON string naming the argument and the command. They carry no line or
  // column, and a null is called "unit value" here, where the text reader says "null".
  auto refused = fixture.call("save_preferences", R"({"prefs":{}})");
  EXPECT_EQ(refused.body, R"("invalid args `prefs` for command `save_preferences`: missing field `profile`")");
  auto bad_theme = fixture.call("save_preferences", R"({"prefs":{"profile":{"name":"","email":""},"theme":null}})");
  EXPECT_EQ(bad_theme.body,
            R"("invalid args `prefs` for command `save_preferences`: invalid type: unit value, expected a string")");
  auto empty_array = fixture.call("save_preferences", R"({"prefs":[]})");
  EXPECT_EQ(empty_array.body,
            R"("invalid args `prefs` for command `save_preferences`: invalid length 0, expected struct Preferences with 13 elements")");
  // The three refused saves wrote nothing, so the name from the accepted one is still there.
  EXPECT_EQ(load_preferences(fixture.app).profile.name, "Zoé");
}

}  // namespace
}  // namespace ombrel::app
