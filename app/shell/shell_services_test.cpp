// The shell's service commands as the page calls them, through the bridge
// with the manifest's permissions, over the fakes: notifications, the
// window's buttons, the message dialog, start with the session and the
// clipboard's plain text.
#include "app/shell/shell_services.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <span>

#include "app/shell/window_tray.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// One fixture serves all the cases, so the notifier's list of shown notifications grows across
// them and is compared once, after the loop. The notify call without a server answers 400 and must
// leave nothing in that list.
TEST(ShellServices, NotificationCommandsAnswerFromTheNotifier) {
  AppFixture fixture(shell_service_commands());
  struct Case {
    bool server;
    std::string command;
    std::string body;
    int status;
    std::string answer;
  };
  // A command without arguments accepts an empty body as well as "{}": request_permission is
  // called both ways. It grants nothing by itself, since its answer follows whether a server is
  // there, "granted" with one and "denied" without.
  const Case cases[] = {
      {true, "plugin:notification|is_permission_granted", "{}", 200, "true"},
      {true, "plugin:notification|request_permission", "", 200, "\"granted\""},
      {true, "plugin:notification|notify", R"({"title":"Ombrel","body":"2 nouvelles notifications"})", 200, "null"},
      {true, "plugin:notification|notify", R"({"title":"Ombrel"})", 200, "null"},
      {false, "plugin:notification|is_permission_granted", "{}", 200, "false"},
      {false, "plugin:notification|request_permission", "{}", 200, "\"denied\""},
      {false, "plugin:notification|notify", R"({"title":"Ombrel","body":"x"})", 400,
       "\"aucun service de notification ne répond\""},
  };
  for (const auto& c : cases) {
    // Set before each call, because the answer reflects the server at that moment:
    // is_permission_granted gives true in the first case and false in the fifth, on the same
    // fixture.
    fixture.notifier.available = c.server;
    auto answer = fixture.call_as_page(c.command, c.body);
    EXPECT_EQ(answer.status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.command << " " << c.body;
  }
  // A missing body reaches the notifier as an empty string, hence the pair {"Ombrel", ""} for the
  // call that gave only a title.
  EXPECT_EQ(fixture.notifier.shown,
            (std::vector<std::pair<std::string, std::string>>{{"Ombrel", "2 nouvelles notifications"}, {"Ombrel", ""}}));
}

// The title is the one argument that notify cannot do without. A body alone is refused before the
// notifier is reached, so the list of shown notifications stays empty.
TEST(ShellServices, NotifyNeedsATitle) {
  AppFixture fixture(shell_service_commands());
  auto answer = fixture.call_as_page("plugin:notification|notify", R"({"body":"x"})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(fixture.notifier.shown.empty());
}

// An absent notifier is treated like a silent server: asking for the permission still succeeds and
// says false, so the page can ask without handling an error, while notify itself is refused.
TEST(ShellServices, NoNotifierMeansNoPermission) {
  AppFixture fixture(shell_service_commands());
  fixture.app.notifier = nullptr;
  EXPECT_EQ(fixture.call_as_page("plugin:notification|is_permission_granted", "{}").body, "false");
  EXPECT_EQ(fixture.call_as_page("plugin:notification|notify", R"({"title":"Ombrel"})").status, 400);
}

using Events = std::vector<std::pair<std::string, std::string>>;

// One call and its exact outcome. The answer is the JSON text compared character for character, so
// a string carries its own quotes: null is written "null", but a refusal is a quoted sentence
// inside the C++ literal.
struct Row {
  std::string command;
  std::string body;
  int status;
  std::string answer;
};

// Rows run in order on the same fixture, so a row sees the state left by those before it, and
// moving one can change what the next must answer. Mismatches are reported with the command and
// body but do not stop the run, so one failure may bring others after it.
void expect_rows(AppFixture& fixture, std::span<const Row> rows) {
  for (const auto& row : rows) {
    auto answer = fixture.call_as_page(row.command, row.body);
    EXPECT_EQ(answer.status, row.status) << row.command << " " << row.body;
    EXPECT_EQ(answer.body, row.answer) << row.command << " " << row.body;
  }
}

TEST(ShellServices, WindowButtonsAnswerThroughTheWindowAndTellThePageOfEachResize) {
  AppFixture fixture(shell_service_commands());
  // Set before the first row, since the events checked at the end come through this callback. It
  // holds the fixture by reference, which works because the window belongs to that same fixture.
  fixture.window.on_resized = [&fixture](bool maximized) { emit_window_resized(fixture.app, maximized); };
  // The rows walk through the window's states: a first toggle makes is_maximized true, the second
  // makes it false again, and full screen goes on, on again, then off. The last row shows that
  // permissions are given per command: maximize is refused although toggle_maximize is allowed.
  const Row rows[] = {
      {"plugin:window|is_maximized", "{}", 200, "false"},
      {"plugin:window|minimize", "{}", 200, "null"},
      {"plugin:window|toggle_maximize", "", 200, "null"},
      {"plugin:window|is_maximized", "{}", 200, "true"},
      {"plugin:window|start_dragging", "{}", 200, "null"},
      {"plugin:window|toggle_maximize", "{}", 200, "null"},
      {"plugin:window|is_maximized", "{}", 200, "false"},
      {"plugin:window|is_fullscreen", "{}", 200, "false"},
      {"plugin:window|set_fullscreen", R"({"fullscreen":true})", 200, "null"},
      {"plugin:window|is_fullscreen", "{}", 200, "true"},
      {"plugin:window|set_fullscreen", R"({"fullscreen":true})", 200, "null"},
      {"plugin:window|set_fullscreen", R"({"fullscreen":false})", 200, "null"},
      {"plugin:window|is_fullscreen", "{}", 200, "false"},
      {"plugin:window|set_fullscreen", "{}", 400,
       R"("invalid args `fullscreen` for command `plugin:window|set_fullscreen`: command plugin:window|set_fullscreen missing required key fullscreen")"},
      {"plugin:window|set_fullscreen", R"({"fullscreen":"oui"})", 400,
       R"("invalid args `fullscreen` for command `plugin:window|set_fullscreen`: invalid type: string \"oui\", expected a boolean")"},
      {"plugin:window|maximize", "{}", 400, R"("Command plugin:window|maximize not allowed by ACL")"},
  };
  expect_rows(fixture, rows);
  // Only actions are recorded, not the is_maximized and is_fullscreen queries. The repeated
  // full-screen request still reaches the window, so "fullscreen" appears twice, while the calls
  // refused for their arguments or by the permissions add nothing.
  EXPECT_EQ(fixture.window.calls,
            (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging", "toggle_maximize",
                                      "fullscreen", "fullscreen", "unfullscreen"}));
  // A second full-screen request changes no size: no event for it.
  EXPECT_EQ(fixture.events.emitted, (Events{{"window-resized", R"({"maximized":true})"},
                                            {"window-resized", R"({"maximized":false})"},
                                            {"window-resized", R"({"maximized":false})"},
                                            {"window-resized", R"({"maximized":false})"}}));
}

// With no preferences file the close button hides the window. Once the file says close_to_tray is
// false, the same fixture closes it instead, so a changed preference takes effect on the next
// click without a restart.
TEST(ShellServices, TheCloseButtonFollowsTheCloseToTrayPreference) {
  AppFixture fixture(shell_service_commands());
  EXPECT_EQ(fixture.call_as_page("plugin:window|close", "{}").body, "null");
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{"hide"}));
  // The folder must exist first: an ofstream creates a file but not its parent folders, and it
  // fails without throwing. The second click would then find no preference and hide the window
  // again.
  std::filesystem::create_directories(fixture.data_dir());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the next call needs the file.
  std::ofstream(fixture.data_dir() / "preferences.json")
      << R"({"profile":{"name":"","email":""},"notifications":{"close_to_tray":false}})";
  EXPECT_EQ(fixture.call_as_page("plugin:window|close", "{}").body, "null");
  EXPECT_EQ(fixture.window.calls, (std::vector<std::string>{"hide", "close"}));
}

// Without a main window even the query is_maximized is an error, not a false. The fake window
// still exists in the fixture, so its empty call list shows that no command reached it by another
// way.
TEST(ShellServices, WindowCommandsWithoutAWindowAreRefused) {
  AppFixture fixture(shell_service_commands());
  fixture.app.main_window = nullptr;
  for (std::string command : {"minimize", "toggle_maximize", "is_maximized", "start_dragging", "close"}) {
    auto answer = fixture.call_as_page("plugin:window|" + command, "{}");
    EXPECT_EQ(answer.status, 400) << command;
    EXPECT_EQ(answer.body, R"("aucune fenêtre principale")") << command;
  }
  // Kept out of the loop because it needs a valid argument: with "{}" it could be refused for the
  // missing key instead of the missing window.
  EXPECT_EQ(fixture.call_as_page("plugin:window|set_fullscreen", R"({"fullscreen":true})").status, 400);
  EXPECT_TRUE(fixture.window.calls.empty());
}

TEST(ShellServices, MessageDialogAnswersTheUsersChoice) {
  AppFixture fixture(shell_service_commands());
  using K = platform::MessageKind;
  // `ok` is the choice the fake user makes, `answer` the JSON the page receives for it, and
  // `asked` the request the dialog must get once the defaults are filled in.
  struct Case {
    bool ok;
    std::string body;
    std::string answer;
    platform::MessageDialogRequest asked;
  };
  // The short bodies pin the defaults: no title gives an empty one, no kind gives Info, no okLabel
  // gives "OK" and no cancelLabel gives an empty label. An empty okLabel also becomes "OK", and a
  // null cancelLabel counts as absent. An empty message is accepted as long as there is a title.
  const Case cases[] = {
      {true,
       R"({"title":"Vider la corbeille","message":"3 éléments seront supprimés.","kind":"warning","okLabel":"Vider","cancelLabel":"Annuler"})",
       "true", {"Vider la corbeille", "3 éléments seront supprimés.", K::Warning, "Vider", "Annuler"}},
      {false, R"({"title":"Vider la corbeille","message":"x","kind":"warning","okLabel":"Vider","cancelLabel":"Annuler"})",
       "false", {"Vider la corbeille", "x", K::Warning, "Vider", "Annuler"}},
      {true, R"({"message":"Terminé"})", "true", {"", "Terminé", K::Info, "OK", ""}},
      {true, R"({"title":"Échec","message":"y","kind":"error","okLabel":"","cancelLabel":null})", "true",
       {"Échec", "y", K::Error, "OK", ""}},
      {true, R"({"title":"T","message":"","kind":"info"})", "true", {"T", "", K::Info, "OK", ""}},
  };
  for (const auto& c : cases) {
    fixture.message_dialogs.answer = c.ok;
    // Cleared for each case, so that the single request looked at below is this case's own and not
    // one left by an earlier turn.
    fixture.message_dialogs.asked.clear();
    auto answer = fixture.call_as_page("plugin:dialog|message", c.body);
    EXPECT_EQ(answer.status, 200) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
    // A fatal check, unlike the others, because the next line indexes the list: with no request
    // recorded, reading element 0 would be undefined behaviour.
    ASSERT_EQ(fixture.message_dialogs.asked.size(), 1u) << c.body;
    const auto& asked = fixture.message_dialogs.asked[0];
    EXPECT_EQ(asked.title, c.asked.title);
    EXPECT_EQ(asked.message, c.asked.message);
    EXPECT_EQ(asked.kind, c.asked.kind) << c.body;
    EXPECT_EQ(asked.ok_label, c.asked.ok_label);
    EXPECT_EQ(asked.cancel_label, c.asked.cancel_label);
  }
}

TEST(ShellServices, MessageDialogRefusesBadArgumentsWithoutAsking) {
  AppFixture fixture(shell_service_commands());
  // Each body breaks one rule: an unknown kind, no message key, title and message both empty, a
  // label of the wrong type. The first answer needs the raw string delimiter x because its text
  // holds a closing parenthesis followed by a quote, which would end a plain raw string early.
  const Row rows[] = {
      {"plugin:dialog|message", R"({"title":"T","message":"m","kind":"question"})", 400,
       R"x("type de boîte de dialogue inconnu : « question » (attendu : info, warning ou error)")x"},
      {"plugin:dialog|message", R"({"title":"T"})", 400,
       R"("invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required key message")"},
      {"plugin:dialog|message", R"({"message":"","title":""})", 400, R"("boîte de dialogue sans titre ni message")"},
      {"plugin:dialog|message", R"({"message":"m","okLabel":3})", 400,
       R"("invalid args `okLabel` for command `plugin:dialog|message`: invalid type: integer `3`, expected a string")"},
  };
  expect_rows(fixture, rows);
  EXPECT_TRUE(fixture.message_dialogs.asked.empty());
  // Removed only after the argument checks, and followed by a call whose arguments are valid, so
  // the refusal can only come from the absent dialog.
  fixture.app.message_dialogs = nullptr;
  auto answer = fixture.call_as_page("plugin:dialog|message", R"({"message":"m"})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"("boîte de dialogue indisponible : aucune fenêtre principale")");
}

TEST(ShellServices, AutostartRowsOverTheSessionEntry) {
  AppFixture fixture(shell_service_commands());
  // Enabling twice is no error: the second enable answers null like the first, and a single
  // disable is then enough to make is_enabled false again.
  const Row rows[] = {
      {"plugin:autostart|is_enabled", "{}", 200, "false"},
      {"plugin:autostart|enable", "{}", 200, "null"},
      {"plugin:autostart|is_enabled", "{}", 200, "true"},
      {"plugin:autostart|enable", "{}", 200, "null"},
      {"plugin:autostart|disable", "", 200, "null"},
      {"plugin:autostart|is_enabled", "{}", 200, "false"},
  };
  expect_rows(fixture, rows);
  // The entry is switched on directly in the fake, because once it is set to fail, enable could no
  // longer do it. The disable below then has something to remove.
  fixture.autostart.enabled = true;
  fixture.autostart.fails = true;
  // A failed change must not alter what is_enabled reports: after the refused disable the entry is
  // still there and the answer is still true. The text puts the attempted action first, then the
  // reason given by the session entry.
  const Row failing[] = {
      {"plugin:autostart|disable", "{}", 400, R"("démarrage avec la session non désactivé : entrée non supprimée")"},
      {"plugin:autostart|is_enabled", "{}", 200, "true"},
      {"plugin:autostart|enable", "{}", 400, R"("démarrage avec la session non activé : entrée non écrite")"},
  };
  expect_rows(fixture, failing);
  fixture.app.autostart = nullptr;
  // With no autostart service the query answers a plain false, while both changes are refused, so
  // a page that only shows the setting gets no error.
  const Row none[] = {
      {"plugin:autostart|is_enabled", "{}", 200, "false"},
      {"plugin:autostart|enable", "{}", 400, R"("démarrage avec la session indisponible")"},
      {"plugin:autostart|disable", "{}", 400, R"("démarrage avec la session indisponible")"},
  };
  expect_rows(fixture, none);
}

TEST(ShellServices, ClipboardTextRowWritesThePlainText) {
  AppFixture fixture(shell_service_commands());
  // The percent signs, the plus and the ampersand must come through as they are: the text is
  // copied, not decoded as an address. It holds no quote or backslash, so it can be pasted into
  // the JSON body below without escaping.
  const std::string link =
      "ombrels://partage.exemple.fr:8443/ws-1?invite=s%C3%A9cret&name=%C3%89quipe+%26+co";
  const Row rows[] = {
      {"plugin:clipboard-manager|write_text", R"({"text":")" + link + R"("})", 200, "null"},
      {"plugin:clipboard-manager|write_text", "{}", 400,
       R"("invalid args `text` for command `plugin:clipboard-manager|write_text`: command plugin:clipboard-manager|write_text missing required key text")"},
      {"plugin:clipboard-manager|write_text", R"({"text":42})", 400,
       R"("invalid args `text` for command `plugin:clipboard-manager|write_text`: invalid type: integer `42`, expected a string")"},
      {"plugin:clipboard-manager|clear", "{}", 400,
       R"("Command plugin:clipboard-manager|clear not allowed by ACL")"},
  };
  expect_rows(fixture, rows);
  // Refused calls leave the last written text in place.
  EXPECT_EQ(fixture.clipboard.text, link);

  // In this raw string \n is two characters, a JSON escape that the bridge turns into one line
  // break. The expected text below is an ordinary literal, where \n is already that line break.
  const Row accents[] = {
      {"plugin:clipboard-manager|write_text", R"({"text":"Équipe « design »\nligne 2"})", 200, "null"}};
  expect_rows(fixture, accents);
  EXPECT_EQ(fixture.clipboard.text, "Équipe « design »\nligne 2");

  fixture.app.clipboard = nullptr;
  const Row none[] = {
      {"plugin:clipboard-manager|write_text", R"({"text":"x"})", 400, R"("presse-papiers indisponible")"}};
  expect_rows(fixture, none);
}

TEST(ShellServices, ClipboardHtmlRowWritesTheMarkupWithItsText) {
  AppFixture fixture(shell_service_commands());
  // The backslashes belong to the JSON, not to the markup: the raw string keeps them so that the
  // quotes of the attribute survive inside the body. The clipboard must then hold the markup
  // without them.
  const std::string html = R"(<div data-ombrel-wb=\"eyJraW5kIjoib21icmVsLXdiIn0=\"><p>Idées</p></div>)";
  // The second row reads back the alternative text, not the markup, which shows that one
  // write_html call fills both forms. The third fails for lack of html even though an alternative
  // is given.
  const Row rows[] = {
      {"plugin:clipboard-manager|write_html", R"({"html":")" + html + R"(","altText":"Idées"})", 200, "null"},
      {"plugin:clipboard-manager|read_text", "{}", 200, R"("Idées")"},
      {"plugin:clipboard-manager|write_html", R"({"altText":"x"})", 400,
       R"("invalid args `html` for command `plugin:clipboard-manager|write_html`: command plugin:clipboard-manager|write_html missing required key html")"},
  };
  expect_rows(fixture, rows);
  EXPECT_EQ(fixture.clipboard.html, R"(<div data-ombrel-wb="eyJraW5kIjoib21icmVsLXdiIn0="><p>Idées</p></div>)");
  EXPECT_EQ(fixture.clipboard.text, "Idées");

  // Markup without an alternative leaves an empty text, never the markup.
  const Row bare[] = {{"plugin:clipboard-manager|write_html", R"({"html":"<b>x</b>"})", 200, "null"}};
  expect_rows(fixture, bare);
  EXPECT_EQ(fixture.clipboard.text, "");

  // An unset text differs from an empty one: with nothing on the clipboard read_text answers null,
  // which the page can tell from an empty string.
  fixture.clipboard.text.reset();
  const Row empty[] = {{"plugin:clipboard-manager|read_text", "{}", 200, "null"}};
  expect_rows(fixture, empty);

  fixture.app.clipboard = nullptr;
  const Row none[] = {
      {"plugin:clipboard-manager|write_html", R"({"html":"<p>x</p>","altText":"x"})", 400, R"("presse-papiers indisponible")"},
      {"plugin:clipboard-manager|read_text", "{}", 400, R"("presse-papiers indisponible")"}};
  expect_rows(fixture, none);
}

TEST(ShellServices, ClipboardImageRowTakesOnlyAPng) {
  AppFixture fixture(shell_service_commands());
  // The accepted bytes are far too few for a whole picture, so this command does not decode the
  // image before copying it. An empty list is refused with the same text as bytes of another
  // format.
  const Row rows[] = {
      {"plugin:clipboard-manager|write_image", R"({"image":[137,80,78,71,13,10,26,10,0,0,0,13]})", 200, "null"},
      {"plugin:clipboard-manager|write_image", R"({"image":[60,115,118,103,62]})", 400, R"("image illisible : seules les images PNG sont copiées")"},
      {"plugin:clipboard-manager|write_image", R"({"image":[]})", 400, R"("image illisible : seules les images PNG sont copiées")"},
  };
  expect_rows(fixture, rows);
  // The bytes arrive unchanged, and the two refused calls that followed have not replaced them.
  EXPECT_EQ(fixture.clipboard.image, (std::vector<std::uint8_t>{137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13}));
  fixture.app.clipboard = nullptr;
  // The single byte would not do as an image either, yet the answer speaks of the clipboard: its
  // absence is reported ahead of any fault in the image.
  const Row none[] = {{"plugin:clipboard-manager|write_image", R"({"image":[137]})", 400, R"("presse-papiers indisponible")"}};
  expect_rows(fixture, none);
}

TEST(ShellServices, ClipboardImageIsReadByIdThenItsPixelsAndSize) {
  AppFixture fixture(shell_service_commands());
  const Row empty[] = {{"plugin:clipboard-manager|read_image", "{}", 400, R"("aucune image dans le presse-papiers")"}};
  expect_rows(fixture, empty);
  // Two pixels in one row at four bytes each: 2 x 1 x 4 makes the eight bytes given here.
  fixture.clipboard.pixels = platform::ClipboardImage{{59, 130, 246, 255, 0, 0, 0, 0}, 2, 1};
  // A read answers only a number, and the pixels and size are asked for with it. The failed read
  // above used none up, so the first image gets 1. An id that was never given and one that has
  // been dropped receive the same refusal, which tells the page to read again.
  const Row rows[] = {
      {"plugin:clipboard-manager|read_image", "{}", 200, "1"},
      {"plugin:image|rgba", R"({"rid":1})", 200, "[59,130,246,255,0,0,0,0]"},
      {"plugin:image|size", R"({"rid":1})", 200, R"({"width":2,"height":1})"},
      {"plugin:image|size", R"({"rid":7})", 400, R"("image inconnue : relire le presse-papiers")"},
      // Only the latest images are kept: the first is gone after two more reads.
      {"plugin:clipboard-manager|read_image", "{}", 200, "2"},
      {"plugin:clipboard-manager|read_image", "{}", 200, "3"},
      {"plugin:image|rgba", R"({"rid":1})", 400, R"("image inconnue : relire le presse-papiers")"},
      {"plugin:image|size", R"({"rid":3})", 200, R"({"width":2,"height":1})"},
  };
  expect_rows(fixture, rows);
}

TEST(ShellServices, OpenerRowHandsOnlyWebAndMailAddressesToTheOpener) {
  AppFixture fixture(shell_service_commands());
  const std::string refused = R"("adresse refusée : seules les adresses http, https, mailto et tel s'ouvrent")";
  // The scheme is matched whatever its case, so MAILTO passes and is handed on as written, not
  // lowered. A bare path has no scheme and is refused with the same text as file, smb, data or the
  // application's own scheme.
  const Row rows[] = {
      {"plugin:opener|open_url", R"({"url":"https://www.exemple.fr/page?a=1"})", 200, "null"},
      {"plugin:opener|open_url", R"({"url":"MAILTO:ana@exemple.fr"})", 200, "null"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", 400, refused},
      {"plugin:opener|open_url", R"({"url":"/home/ana/programme"})", 400, refused},
      {"plugin:opener|open_url", R"x({"url":"javascript:alert(1)"})x", 400, refused},
      {"plugin:opener|open_url", R"({"url":"smb://serveur/partage"})", 400, refused},
      {"plugin:opener|open_url", R"({"url":"data:text/html,<script>1</script>"})", 400, refused},
      {"plugin:opener|open_url", R"({"url":"ombrel-asset://localhost/x"})", 400, refused},
  };
  expect_rows(fixture, rows);
  // Exactly the two accepted addresses, in call order: a refused one must never reach the opener,
  // whatever the answer says.
  EXPECT_EQ(fixture.opener.opened, (std::vector<std::string>{"https://www.exemple.fr/page?a=1", "MAILTO:ana@exemple.fr"}));

  fixture.app.opener = nullptr;
  const Row none[] = {
      {"plugin:opener|open_url", R"({"url":"https://exemple.fr"})", 400, R"("ouverture dans le navigateur indisponible")"}};
  expect_rows(fixture, none);
}

TEST(ShellServices, RevealRowShowsOnlyAnAbsoluteFile) {
  AppFixture fixture(shell_service_commands());
  // The accepted path contains spaces, a hyphen and an accent and must arrive untouched. A
  // relative path is refused, as it would depend on the folder the process happens to run in.
  const Row rows[] = {
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/home/ana/Images/Plan - sélection.png"})", 200, "null"},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"Images/Plan.png"})", 400, R"("dossier non affiché : chemin relatif")"},
      {"plugin:opener|reveal_item_in_dir", "{}", 400,
       R"("invalid args `path` for command `plugin:opener|reveal_item_in_dir`: command plugin:opener|reveal_item_in_dir missing required key path")"},
  };
  expect_rows(fixture, rows);
  EXPECT_EQ(fixture.opener.revealed, (std::vector<std::string>{"/home/ana/Images/Plan - sélection.png"}));
  // Showing a file in its folder must not also open it: both go through the same fake, which
  // records them in separate lists.
  EXPECT_TRUE(fixture.opener.opened.empty());

  fixture.app.opener = nullptr;
  // An absolute path, so that the rule on relative ones cannot be what refuses it. The text is the
  // one open_url gives, since both commands need the same opener.
  const Row none[] = {{"plugin:opener|reveal_item_in_dir", R"({"path":"/tmp/a.png"})", 400, R"("ouverture dans le navigateur indisponible")"}};
  expect_rows(fixture, none);
}

}  // namespace
}  // namespace ombrel::app
