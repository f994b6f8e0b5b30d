#include "app/commands/export.hpp"

#include <gtest/gtest.h>

#include "app/appdata/file_store.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

TEST(SaveTextFile, WritesWhereTheUserChoseAddingTheExtension) {
  AppFixture fixture;
  fixture.dialogs.answer = fixture.dir.path() / "vue";
  auto answer = fixture.call("save_text_file", R"({"fileName":"Mes <tâches>: été?","extension":"CSV","contents":"a;b\n"})");
  EXPECT_EQ(answer.status, 200);
  auto written = fixture.dir.path() / "vue.csv";
  EXPECT_EQ(answer.body, json::to_text(written.string()));
  EXPECT_EQ(*read_whole_file(written), "a;b\n");
  ASSERT_EQ(fixture.dialogs.asked.size(), 1u);
  EXPECT_EQ(fixture.dialogs.asked[0].suggested_name, "Mes tâches été.csv");
  EXPECT_EQ(fixture.dialogs.asked[0].filter_patterns, std::vector<std::string>{"*.csv"});
}

TEST(SaveTextFile, CancelRefusalsAndFailures) {
  AppFixture fixture;
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"md","contents":""})").body, "null");
  EXPECT_EQ(fixture.dialogs.asked.at(0).suggested_name, "x.md");
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"pdf","contents":""})").body,
            R"("Format d'export non pris en charge : « pdf ».")");
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":"x","extension":"md"})").body,
            R"("invalid args `contents` for command `save_text_file`: command save_text_file missing required key contents")");
  EXPECT_EQ(fixture.dialogs.asked.size(), 1u) << "refused calls open no dialog";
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
  auto answer = fixture.call("save_png_file", "\x89PNG", "application/octet-stream",
                             {{"x-file-name", "Tableau%20%C3%A9t%C3%A9"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(*read_whole_file(fixture.dir.path() / "tableau.png"), "\x89PNG");
  EXPECT_EQ(fixture.dialogs.asked.at(0).suggested_name, "Tableau été.png");
  EXPECT_EQ(fixture.dialogs.asked.at(0).filter_name, "Image PNG");
}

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
  EXPECT_TRUE(fixture.dialogs.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SavePngRefusals,
    ::testing::Values(
        PngCase{"{}", "application/json", nullptr, R"("Contenu de l'image manquant : un corps binaire brut est attendu.")"},
        PngCase{"", "application/octet-stream", nullptr, R"("Image vide : rien à enregistrer.")"},
        PngCase{"x", "application/octet-stream", "a%2", R"("Séquence « % » incomplète dans le nom de fichier.")"},
        PngCase{"x", "application/octet-stream", "a%zz", R"("Séquence « % » invalide dans le nom de fichier.")"},
        PngCase{"x", "application/octet-stream", "a%FF", R"("Nom de fichier : UTF-8 invalide.")"}));

}  // namespace
}  // namespace ombrel::app

namespace ombrel::app {
namespace {

TEST(CleanFileName, DropsForbiddenCharactersAndKeeps120Characters) {
  EXPECT_EQ(clean_file_name("a/b\\c:d*e?f\"g<h>i|j\x01k"), "abcdefghijk");
  EXPECT_EQ(clean_file_name("   "), "   ");
  EXPECT_EQ(clean_file_name(""), "");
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
