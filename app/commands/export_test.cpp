/*
 * Drives the save and export commands through the dispatcher and checks the naming rules their
 * dialogs rely on. In the save tests, AppFixture's dialogs.answer plays the path the user picks,
 * an answer left unset plays a cancel, and dialogs.asked records what was proposed, so a test can
 * tell a refusal given before the dialog from a failure after it. The naming rules are also run
 * directly, as tables of input and expected name. The export test uses a ModelSession instead,
 * whose revision and queue show whether a command changed or announced something.
 */
#include "app/commands/export.hpp"

#include <gtest/gtest.h>

#include "app/appdata/file_store.hpp"
#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// The extension arrives as "CSV" and is lowered for the pattern and the path, while the filter's
// label stays in capitals. The chosen path "vue" has no extension, so the file is "vue.csv", and
// the answer is that final path as a JSON string, not the path the dialog gave.
TEST(SaveTextFile, WritesWhereTheUserChoseAddingTheExtension) {
  AppFixture fixture;
  fixture.dialogs.answer = fixture.dir.path() / "vue";
  auto answer = fixture.call("save_text_file", R"({"fileName":"Mes <tâches>: été?","extension":"CSV","contents":"a;b\n"})");
  EXPECT_EQ(answer.status, 200);
  auto written = fixture.dir.path() / "vue.csv";
  EXPECT_EQ(answer.body, json::to_text(written.string()));
  EXPECT_EQ(*read_whole_file(written), "a;b\n");
  ASSERT_EQ(fixture.dialogs.asked.size(), 1u);
  // The characters <, >, : and ? are dropped from the proposal, accents and inner spaces stay, and
  // no extension is added to it.
  EXPECT_EQ(fixture.dialogs.asked[0].suggested_name, "Mes tâches été");
  EXPECT_EQ(fixture.dialogs.asked[0].filter_name, "CSV");
  EXPECT_EQ(fixture.dialogs.asked[0].filter_patterns, std::vector<std::string>{"*.csv"});
}

TEST(SaveTextFile, CancelRefusalsAndFailures) {
  AppFixture fixture;
  // No dialog answer is set, so this call is a cancel: it succeeds with null after one dialog,
  // which the count below relies on.
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"md","contents":""})").body, "null");
  EXPECT_EQ(fixture.dialogs.asked.at(0).suggested_name, "x");
  EXPECT_EQ(fixture.dialogs.asked.at(0).filter_name, "MD");
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"pdf","contents":""})").body,
            R"("Format d'export non pris en charge : « pdf ».")");
  // The refusal quotes the extension in lower case, so lowering happens before the check against
  // the supported formats.
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"XLSX","contents":""})").body,
            R"("Format d'export non pris en charge : « xlsx ».")");
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"","contents":""})").body,
            R"("Format d'export non pris en charge : «  ».")");
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"md"})").body,
            R"("invalid args `contents` for command `save_text_file`: command save_text_file missing required key contents")");
  EXPECT_EQ(fixture.dialogs.asked.size(), 1u) << "refused calls open no dialog";
  // The parent directory "absent" does not exist, so the write fails after the dialog has been
  // answered. The empty file name shows on the way that the proposal becomes "export.json".
  fixture.dialogs.answer = fixture.dir.path() / "absent" / "f.json";
  auto failed = fixture.call("save_text_file", R"({"fileName":"","extension":"json","contents":"{}"})");
  EXPECT_EQ(fixture.dialogs.asked.back().suggested_name, "export.json");
  EXPECT_EQ(failed.status, 400);
  EXPECT_NE(failed.body.find("écriture de " + (fixture.dir.path() / "absent" / "f.json").string() + " impossible : "),
            std::string::npos);
}

TEST(SavePngFile, TakesTheRawBodyAndTheDecodedName) {
  AppFixture fixture;
  fixture.dialogs.answer = fixture.dir.path() / "tableau.png";
  // The header must be percent-encoded: %20 is the space and %C3%A9 the two UTF-8 bytes of "é". In
  // the body, the escape \x89 ends before the P, which is no hexadecimal digit.
  auto answer = fixture.call("save_png_file", "\x89PNG", "application/octet-stream",
                             {{"x-file-name", "Tableau%20%C3%A9t%C3%A9"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(*read_whole_file(fixture.dir.path() / "tableau.png"), "\x89PNG");
  EXPECT_EQ(fixture.dialogs.asked.at(0).suggested_name, "Tableau été");
  EXPECT_EQ(fixture.dialogs.asked.at(0).filter_name, "Image PNG");
}

// One refused call and its exact JSON answer. A null name sends no header at all, which differs
// from sending an empty one.
struct PngCase {
  const char* body;
  const char* content_type;
  const char* name;
  const char* answer;
};

class SavePngRefusals : public ::testing::TestWithParam<PngCase> {};

TEST_P(SavePngRefusals, AnswerTheirText) {
  AppFixture fixture;
  const auto& c = GetParam();
  platform::HeaderList headers;
  if (c.name) headers.emplace_back("x-file-name", c.name);
  EXPECT_EQ(fixture.call("save_png_file", c.body, c.content_type, headers).body, c.answer);
  // Refusals come before the dialog, so the user is not asked for a path that would not be
  // written.
  EXPECT_TRUE(fixture.dialogs.asked.empty());
}

// The first case fails on the kind of body and the second on its length. The third pairs an empty
// body with a name that cannot be decoded: the image's refusal is what comes back, as a bad name
// alone refuses nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, SavePngRefusals,
    ::testing::Values(
        PngCase{"{}", "application/json", nullptr, R"("Contenu de l'image manquant : un corps binaire brut est attendu.")"},
        PngCase{"", "application/octet-stream", nullptr, R"("Image vide : rien à enregistrer.")"},
        PngCase{"", "application/octet-stream", "a%zz", R"("Image vide : rien à enregistrer.")"}));

// An unusable proposed name is no failure: the dialog opens with the default.
TEST(SavePngFile, AnUnusableHeaderFallsBackToTheDefaultName) {
  // In order: an escape cut short, one with no hexadecimal digits, one decoding to a byte that
  // UTF-8 never uses, raw bytes beyond ASCII, and a control character. The body "null" is the
  // cancel of a dialog that did open, not a refusal.
  for (const char* header : {"a%2", "%zz", "a%FF", "caf\xc3\xa9", "tab\x01le"}) {
    AppFixture fixture;
    platform::HeaderList headers{{"x-file-name", header}};
    EXPECT_EQ(fixture.call("save_png_file", "\x89PNG", "application/octet-stream", headers).body, "null") << header;
    EXPECT_EQ(fixture.dialogs.asked.at(0).suggested_name, "Tableau.png") << header;
  }
}

TEST(ProposedNames, FollowTheirRules) {
  struct Case {
    std::optional<std::string_view> header;
    std::string_view expected;
  };
  const std::string allowed_200(200, 'a');
  // Decoding comes first, then cleaning, then trimming: "  re%3Aport%3F.png  " becomes "
  // re:port?.png  ", then "  report.png  ", then "report.png". Trailing dots and spaces go in
  // whatever mix they come, so "dessin. . " gives "dessin" and ". . .." leaves nothing, hence the
  // default. A plus sign stays a plus, unlike in form encoding.
  const std::vector<Case> png = {
      {"Mon%20tableau%20%C3%A9t%C3%A9.png", "Mon tableau été.png"},
      {"  re%3Aport%3F.png  ", "report.png"},
      {"re:port?.png", "report.png"},
      {". . ..", "Tableau.png"},
      {"dessin. . ", "dessin"},
      {". .", "Tableau.png"},
      {"a+b", "a+b"},
      {"a%2", "Tableau.png"},
      {"%zz", "Tableau.png"},
      {"%C3", "Tableau.png"},
      {"\x7f", "Tableau.png"},
      {std::nullopt, "Tableau.png"},
      {allowed_200, std::string_view(allowed_200).substr(0, 120)},
  };
  for (const auto& c : png) EXPECT_EQ(png_name_from_header(c.header), c.expected) << c.header.value_or("(none)");
  // Text names trim differently from PNG names: outer spaces first, then outer dots, once each. "
  // .x. " becomes ".x." and then "x", but "rapport ." keeps the space that stood before its dot,
  // and ". ." ends as one space, which is not empty and so does not give the default.
  const std::vector<std::pair<std::string_view, std::string_view>> text = {
      {"rapport .", "rapport "}, {"..rapport..", "rapport"}, {"  .x. ", "x"}, {"***", "export.json"},
      {"", "export.json"},       {". .", " "},
  };
  for (const auto& [name, expected] : text) EXPECT_EQ(text_export_name(name, "json"), expected) << name;
}

TEST(SaveDialogs, TheChosenPathGetsTheExtensionItLacks) {
  struct Case {
    const char* command;
    const char* chosen;
    const char* written;
  };
  // The extension is compared without regard to case and appended, never substituted: "Photo.PNG"
  // stays, "photo.jpg" becomes "photo.jpg.png". A bare ".png" counts as a name with no extension,
  // so it gets one as well.
  const std::vector<Case> cases = {
      {"save_png_file", "dessin", "dessin.png"},
      {"save_png_file", "photo.jpg", "photo.jpg.png"},
      {"save_png_file", "Photo.PNG", "Photo.PNG"},
      {"save_png_file", ".png", ".png.png"},
      {"save_text_file", "table.Csv", "table.Csv"},
      {"save_text_file", "table.json", "table.json.csv"},
      {"save_text_file", "table", "table.csv"},
  };
  for (const auto& c : cases) {
    AppFixture fixture;
    fixture.dialogs.answer = fixture.dir.path() / c.chosen;
    // The PNG call sends no name header and still succeeds. The text call asks for "CSV" in
    // capitals, yet appends ".csv".
    auto answer = std::string(c.command) == "save_png_file"
                      ? fixture.call(c.command, "\x89PNG", "application/octet-stream")
                      : fixture.call(c.command, R"({"fileName":"t","extension":"CSV","contents":"a"})");
    auto written = fixture.dir.path() / c.written;
    EXPECT_EQ(answer.body, json::to_text(written.string())) << c.chosen;
    EXPECT_TRUE(std::filesystem::exists(written)) << c.chosen;
  }
}

}  // namespace
}  // namespace ombrel::app

namespace ombrel::app {
namespace {

TEST(CleanFileName, DropsForbiddenCharactersAndKeeps120Characters) {
  // Ten characters go, the nine punctuation marks and the control character \x01, and the eleven
  // letters stay.
  EXPECT_EQ(clean_file_name("a/b\\c:d*e?f\"g<h>i|j\x01k"), "abcdefghijk");
  EXPECT_EQ(clean_file_name("a\x7f\u0085b\u00a0c"), "ab\u00a0c");  // C1 controls go too, not the no-break space
  // Cleaning does not trim: spaces and dots at the ends are left to the functions that build the
  // proposed names.
  EXPECT_EQ(clean_file_name("   "), "   ");
  EXPECT_EQ(clean_file_name(""), "");
  // The limit counts characters, not bytes: "é" takes two bytes in UTF-8, so the kept name is 120
  // characters but 240 bytes long. Cutting by bytes would keep only 60 of them.
  std::string long_name;
  for (int i = 0; i < 130; ++i) long_name += "é";
  std::string kept;
  for (int i = 0; i < 120; ++i) kept += "é";
  EXPECT_EQ(clean_file_name(long_name), kept);
  EXPECT_EQ(decode_file_name_header("plain.png"), "plain.png");
  EXPECT_EQ(decode_file_name_header("%41%62"), "Ab");
}

}  // namespace
}  // namespace ombrel::app

namespace ombrel::app {
namespace {

TEST(ExportCommands, AnswerTheWholeTextAndChangeNothing) {
  testing::ModelSession s;
  // Taken before the first export and compared after the last one, so a write by one of the four
  // commands would show.
  const auto before = s.revision();
  // ty-b has no object: the export still succeeds.
  auto json_text = json::from_text<std::string>(s.ok("export_object_type_as_json", R"({"objectTypeId":"ty-b"})"));
  // The answer is a JSON string that holds the document, so one decoding gives the export's text,
  // which for this command is JSON again.
  ASSERT_TRUE(json_text);
  EXPECT_EQ(json_text->find("nom o-"), std::string::npos) << *json_text;
  auto csv = json::from_text<std::string>(s.ok("export_object_type_as_csv", R"({"objectTypeId":"ty-a"})"));
  ASSERT_TRUE(csv);
  EXPECT_NE(csv->find("nom o-t"), std::string::npos) << *csv;
  // A clause that compares with the host object, and no host: no object.
  const std::string host_clause =
      R"({"filters":{"object_type_ids":["ty-a"],"properties":[{"property_definition_id":"d-1",)"
      R"("value":{"kind":"current_object"}}]}})";
  // hostObjectId is left out here and sent as null in the next call; both are accepted as no host.
  auto view = json::from_text<std::string>(s.ok("export_view_as_csv", host_clause));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->find("nom o-t"), std::string::npos) << *view;
  auto all = json::from_text<std::string>(s.ok("export_view_as_json", R"({"filters":{"object_type_ids":["ty-a"]},"hostObjectId":null})"));
  ASSERT_TRUE(all);
  EXPECT_NE(all->find("nom o-t"), std::string::npos) << *all;
  EXPECT_EQ(s.revision(), before);
  EXPECT_TRUE(s.queued().empty());
}

}  // namespace
}  // namespace ombrel::app
