/*
 * Checks the request helpers and the HTTP client under them, mostly with tables of cases run
 * through one loop. The pure functions are called directly on values built by hand. The others
 * send real requests to a FakeWorkspaceServer, which is given its scripted replies or a handler
 * before the send and is asked afterwards what it received. Scripted replies are used up in the
 * order they were added, so tests that queue several depend on the order of their calls. The
 * expected French texts are written out in full, so rewording a message means changing its row
 * here too.
 */
#include "app/remote/requests.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/remote/access_requests.hpp"
#include "app/remote/remote_workspaces.hpp"
#include "app/remote/routes.hpp"
#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

TEST(HttpBase, ServerAddressForms) {
  const struct {
    std::string_view address, base;
  } cases[] = {
      {"wss://sync.example.org/", "https://sync.example.org"},
      {"ws://host.lan:3001///", "http://host.lan:3001"},
      {"https://example.org/prefix/", "https://example.org/prefix"},
      {"host.lan:3001", "host.lan:3001"},
      {"WSS://example.org", "WSS://example.org"},
      {"http://example.org", "http://example.org"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_base_of_server_url(c.address), c.base) << c.address;
}

// The refused rows fall at different checks. "65536" has five digits and parses, so the range
// refuses it; "000003001" and "003001" are too long although their value is a good port; "0x10"
// parses as 0 and stops at the "x"; "+3001" and " 3001" do not start with a digit.
TEST(ServerPort, OnlyAPortNumberIsTaken) {
  const struct {
    std::string_view text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"3001", 3001}, {"1", 1},           {"65535", 65535},     {"65536", std::nullopt}, {"0", std::nullopt},
      {"", std::nullopt}, {" 3001", std::nullopt}, {"3001 ", std::nullopt}, {"+3001", std::nullopt},
      {"-1", std::nullopt}, {"30o1", std::nullopt}, {"000003001", std::nullopt}, {"003001", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_server_port(c.text), c.port) << c.text;
}

TEST(WorkspaceServerOf, LocalAndRemoteRows) {
  // A token on a row without a server address is dropped: the result must have no token at all,
  // which is what selects the local secret later.
  auto local = workspace_server_of(std::nullopt, std::string("ignored"));
  // The port is asked of local_server_port rather than written as 3001, so the test also holds
  // when the environment sets another one.
  EXPECT_EQ(local.base_url, "http://127.0.0.1:" + std::to_string(local_server_port()));
  EXPECT_FALSE(local.token);
  auto remote = workspace_server_of(std::string("wss://s.example/"), std::nullopt);
  EXPECT_EQ(remote.base_url, "https://s.example");
  // Present but empty, which differs from the local row above: the request will carry "Bearer "
  // and nothing after it.
  EXPECT_EQ(remote.token, "");
}

// What picks the bearer is whether a token is present, not whether it has characters: the third
// row has an empty token and must not fall back to "local-secret".
TEST(BearerForms, EachServerKind) {
  const struct {
    WorkspaceServer server;
    std::string authorization;
  } cases[] = {
      {{"http://h", std::nullopt}, "Bearer local-secret"},
      {{"http://h", std::string("tok")}, "Bearer tok"},
      {{"http://h", std::string()}, "Bearer "},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = "http://h/workspace/w/accesses";
    // The profile id holds a blank and an "&" on purpose: unescaped, the "&" would start a second
    // query pair. They must come out as "+" and "%26".
    auto out = authorized_request(c.server, request, "user 1&x", "local-secret");
    // Set as "Authorization" and looked up in lower case, so this also relies on header names
    // being compared without regard to case.
    EXPECT_EQ(out.header_value("authorization"), c.authorization);
    EXPECT_EQ(out.full_url(), "http://h/workspace/w/accesses?uid=user+1%26x");
  }
  HttpRequest plain;
  // `plain` is passed by value, so neither call changes it and the second starts again from a
  // request without the header.
  EXPECT_FALSE(with_bearer_token(plain, std::nullopt).header_value("Authorization"));
  EXPECT_EQ(with_bearer_token(plain, std::string("t")).header_value("Authorization"), "Bearer t");
}

// The rows include the edges of the 2xx range (299 passes, 300 does not) and the two ways a 400 is
// told: a body of blanks gives the fixed sentence, while a written reason comes back with its
// surrounding blanks untouched. The statuses without a sentence of their own go through the
// default branch, with the prefix and the status in words.
TEST(AccessStatusTexts, EveryClass) {
  const struct {
    unsigned status;
    std::string body;
    std::optional<std::string> error;
  } cases[] = {
      {204, "", std::nullopt},
      {200, "{}", std::nullopt},
      {299, "{}", std::nullopt},
      {300, "", "Erreur du serveur : HTTP 300, redirection non suivie"},
      {400, " \n\t\r\n", "Demande refusée par le serveur."},
      {400, " Ce rôle n'existe pas.\n", " Ce rôle n'existe pas.\n"},
      {401, "", "401 : accès invalide ou révoqué"},
      {403, "", "Réservé aux administrateurs du workspace."},
      {404, "", "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. Réessaie plus tard, ou demande à son hôte."},
      {429, "", "Trop de tentatives refusées. Réessaie dans une minute."},
      {500, "", "Erreur du serveur : HTTP 500, erreur interne du serveur"},
      {302, "", "Erreur du serveur : HTTP 302, redirection non suivie"},
      {418, "", "Erreur du serveur : HTTP 418, demande refusée"},
  };
  FakeWorkspaceServer server;
  auto client = build_http_client();
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    // The protocol header makes each reply the server's own. Without it the 204 or the 500 would
    // be taken for an answer from the path, and classify_access_reply would return "Serveur
    // injoignable" before looking at the status.
    server.script(ScriptedReply::of(c.status, c.body, {{"x-ombrel-protocol", "12"}}));
    HttpRequest request;
    request.url = server.base_url() + "/workspace/w/invitations";
    auto reply = classify_access_reply(client->send(request));
    if (c.error) {
      ASSERT_FALSE(reply) << c.status;
      EXPECT_EQ(reply.error(), *c.error);
    } else {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->status, c.status);
      // A success hands the reply back whole, so the body must be the one that was scripted.
      EXPECT_EQ(reply->body, c.body);
    }
  }
}

// The label appears in the texts of 404, 422 and the default branch, but not in those of 401 and
// 403, which say what is wrong with the caller's access instead.
TEST(VersionStatusTexts, EveryClass) {
  const struct {
    std::uint16_t status;
    std::string_view label;
    std::optional<std::string> error;
  } cases[] = {
      {200, "x", std::nullopt},
      {299, "x", std::nullopt},
      {300, "x", "HTTP 300, redirection non suivie (x)"},
      {401, "x", "401 : token invalide ou révoqué"},
      {403, "x", "403 : rôle lecteur — action réservée aux éditeurs"},
      {404, "lecture de la version", "404 : introuvable (lecture de la version)"},
      {422, "création", "422 : contenu non versionnable (création)"},
      {409, "liste des versions", "HTTP 409, conflit (liste des versions)"},
  };
  // Only the status is filled in. With no content type there is no reason from the server, so 300
  // and 409 fall back to the status in words followed by the label. `refused` is left to its
  // default, which is why the 403 row expects the editors' text.
  for (const auto& c : cases) EXPECT_EQ(version_http_error_message(HttpReply{c.status, {}, {}, {}}, c.label), c.error) << c.status;
}

// Who answered: the server (its protocol header, visible characters and
// tabs only), a server from before the header (401, 426, or JSON in a
// success read whole), or something on the path.
TEST(Answerers, EachReplyIsTold) {
  // The headers default to none, so a row has to give the protocol header explicitly to be taken
  // for the current server.
  const auto reply = [](std::uint16_t status, std::string body, Headers headers = {}) {
    HttpReply out;
    out.status = status;
    out.body = std::move(body);
    out.headers = std::move(headers);
    return out;
  };
  // A 200 that starts with "{" would pass for an older server's snapshot; the body failure set on
  // the next line is the one thing that makes it Path.
  auto broken = reply(200, "{\"objects\":");
  broken.body_failure = std::string(kBrokenBody);
  // The header rows sit at the edges of the accepted range: "~" is 0x7E, the last character taken,
  // while 0x7F and 0x1F are one past either end. A value with a refused character counts as no
  // header, so those 204s, which have no body, end as Path. The JSON rows do the same for the
  // status: 200 and 299 count, 199 and 300 do not, and "{}" in a 403 changes nothing.
  const struct {
    const char* name;
    HttpReply reply;
    Answerer answerer;
  } cases[] = {
      {"the header", reply(502, "", {{"x-ombrel-protocol", "12"}}), Answerer::Server},
      {"a header with a blank and a tab", reply(204, "", {{"x-ombrel-protocol", "1 2\t~"}}), Answerer::Server},
      {"a header with a control", reply(204, "", {{"x-ombrel-protocol", "12\x7f"}}), Answerer::Path},
      {"a header below the blank", reply(204, "", {{"x-ombrel-protocol", "12\x1f"}}), Answerer::Path},
      {"401", reply(401, ""), Answerer::OlderServer},
      {"426", reply(426, "<html>"), Answerer::OlderServer},
      {"403", reply(403, "{}"), Answerer::Path},
      {"JSON in a 200", reply(200, " \n[1]"), Answerer::OlderServer},
      {"JSON in a 299", reply(299, "{}"), Answerer::OlderServer},
      {"JSON in a 300", reply(300, "{}"), Answerer::Path},
      {"JSON with a status below 200", reply(199, "{}"), Answerer::Path},
      {"a page in a 200", reply(200, "<html></html>"), Answerer::Path},
      {"a success not read whole", broken, Answerer::Path},
  };
  for (const auto& c : cases) EXPECT_EQ(answerer_of(c.reply), c.answerer) << c.name;
}

// The run a pull's answer names: a token of visible characters, else none.
TEST(Answerers, TheRunOfTheServerIsAVisibleTokenOrNone) {
  // The rows hold the bounds from both sides: 64 characters pass and 65 do not, "~" (0x7E) passes
  // and 0x7F does not. A blank, which the protocol header allows, is refused in a run.
  const struct {
    const char* name;
    std::optional<std::string> header;
    std::optional<std::string> run;
  } cases[] = {
      {"a run", "5f0c-9a", "5f0c-9a"},
      {"none", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"a blank inside", "5f0c 9a", std::nullopt},
      {"a control", "5f0c\x7f", std::nullopt},
      {"a tilde, the last visible character", "5f0c~9a", "5f0c~9a"},
      {"64 characters", std::string(64, 'a'), std::string(64, 'a')},
      {"65 characters", std::string(65, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    HttpReply reply;
    reply.status = 204;
    // A row without a header leaves the reply's headers empty, which keeps "none" apart from
    // "empty", where the header is there with no value.
    if (c.header) reply.headers = {{"x-ombrel-run", *c.header}};
    EXPECT_EQ(server_run_header(reply), c.run) << c.name;
  }
}

// A request that went out whole and got no answer, or a router's 504: the
// user is told it may have been made, with the wait in whole seconds.
TEST(Requests, AnUnknownOutcomeSaysItMayHaveBeenMade) {
  // Written out again because the function keeps its own copy as a local constant; the two must
  // stay the same.
  const std::string maybe = " : la demande lui est peut-être parvenue, et a peut-être été faite.";
  // The second field is the time waited for an answer. Its presence is what makes the outcome
  // unknown, so the row that fails before sending leaves it out and expects no text.
  const auto silent = [](std::int64_t ms) {
    return HttpOutcome(std::unexpect, HttpFailure{"délai dépassé", std::chrono::milliseconds(ms)});
  };
  const auto reply = [](std::uint16_t status, Headers headers) {
    HttpReply out;
    out.status = status;
    out.headers = std::move(headers);
    return HttpOutcome(std::move(out));
  };
  // The two 504 rows differ only by the protocol header: a router's 504 leaves open whether the
  // server did the work, while the server's own 504 is an answer, which other functions put into
  // words. The silent rows check the rounding: 30000 ms gives 30500 / 1000 = 30.
  const struct {
    const char* name;
    HttpOutcome outcome;
    std::optional<std::string> text;
  } cases[] = {
      {"30 s", silent(30'000), "Pas de réponse du serveur en 30 s" + maybe},
      {"just below a half", silent(1'499), "Pas de réponse du serveur en 1 s" + maybe},
      {"a half", silent(1'500), "Pas de réponse du serveur en 2 s" + maybe},
      {"refused before sending", HttpOutcome(std::unexpect, HttpFailure{"connexion refusée"}), std::nullopt},
      {"a router's 504", reply(504, {}),
       "Pas de réponse du serveur à temps (le routeur a répondu HTTP 504, passerelle sans réponse à temps)" + maybe},
      {"the server's 504", reply(504, {{"x-ombrel-protocol", "12"}}), std::nullopt},
      {"an answer", reply(200, {{"x-ombrel-protocol", "12"}}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown_outcome_text(c.outcome), c.text) << c.name;
}

TEST(Requests, UnreachableAndSilentServers) {
  // The address is read while the fake server lives and used after the inner block has destroyed
  // it, so nothing listens there any more and the connection fails.
  std::string closed_base;
  {
    FakeWorkspaceServer gone;
    closed_base = gone.base_url();
  }
  auto client = build_http_client();
  ASSERT_TRUE(client);
  HttpRequest refused;
  refused.url = closed_base + "/workspace/w/accesses";
  auto reply = classify_access_reply(client->send(refused));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Serveur injoignable : ")) << reply.error();

  FakeWorkspaceServer silent;
  silent.script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  // A limit of 300 ms stands in for the usual 8 seconds, so that the silent server does not hold
  // up the test.
  auto short_client = HttpClient::build(HttpLimits::total_only(std::chrono::milliseconds(300)));
  HttpRequest stalled;
  stalled.url = silent.base_url() + "/workspace/w/accesses";
  reply = classify_access_reply(short_client->send(stalled));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Serveur injoignable : ")) << reply.error();
  // classify_access_reply gives the plain failure text even after a timeout. The sentence that the
  // request may have been carried out comes from unknown_outcome_text, which a caller has to ask
  // for separately.
  EXPECT_EQ(reply.error(), "Serveur injoignable : délai dépassé");
}

// What the user reads of a connection that fails is the program's French,
// never the network library's English.
TEST(Requests, ConnectionFailuresAreToldInFrench) {
  // As in the test above, the server is gone once the block ends and its address remains, for the
  // row that expects a refused connection.
  std::string closed_base;
  {
    FakeWorkspaceServer gone;
    closed_base = gone.base_url();
  }
  // One server per fault, since each row connects to its own address and needs its own scripted
  // behaviour.
  FakeWorkspaceServer hangs_up;
  hangs_up.script(ScriptedReply::in_mode(ScriptedReply::Mode::Hangup));
  FakeWorkspaceServer babbles;
  babbles.script(ScriptedReply::in_mode(ScriptedReply::Mode::Garbage));
  // Each row makes the request fail at a different point: no listener, a connection closed without
  // a reply, bytes that are not HTTP, a host that cannot be resolved, an address that cannot be
  // reached, and a scheme the client does not speak. Some rows depend on how the system treats the
  // address, as the comments beside them say.
  const struct {
    std::string base;
    std::string_view text;
  } cases[] = {
      {closed_base, "connexion refusée par le serveur"},
      {hangs_up.base_url(), "le serveur a fermé la connexion sans répondre"},
      {babbles.base_url(), "réponse du serveur illisible"},
      {"http://256.0.0.1:1", "adresse du serveur introuvable"},
      // No network reaches the broadcast address: the system refuses at once.
      {"http://255.255.255.255:9", "réseau ou serveur hors d'atteinte"},
      // A link-local address without its interface: the system cannot even try.
      {"http://[fe80::1]:9", "connexion au serveur impossible"},
      {"gopher://127.0.0.1:1", "protocole non pris en charge (http ou https seulement)"},
  };
  auto client = build_http_client();
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.base + "/workspace/w/accesses";
    // The outcome is kept first so that its raw text can be checked without the prefix. It is then
    // moved into classify_access_reply and must not be read after that.
    auto sent = client->send(request);
    ASSERT_FALSE(sent) << c.base;
    EXPECT_EQ(sent.error().text, c.text) << c.base;
    auto reply = classify_access_reply(std::move(sent));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Serveur injoignable : " + std::string(c.text)) << c.base;
  }
}

TEST(CertificateRefusals, SaidInFrenchWithWhatIsWrong) {
  struct Case {
    std::string_view library;
    std::string_view said;
  };
  // The texts are fed in directly, so no TLS connection is needed. "self-signed" and "self signed"
  // are two spellings of one problem and must give the same sentence. The last row has no
  // translation: the library's own text is kept in parentheses, so that an unknown problem can
  // still be identified.
  const Case cases[] = {
      {"SSL certificate problem: self-signed certificate",
       "certificat du serveur refusé, car il est auto-signé et aucune autorité reconnue par cette machine ne le "
       "garantit"},
      {"SSL certificate problem: self signed certificate in certificate chain",
       "certificat du serveur refusé, car il est auto-signé et aucune autorité reconnue par cette machine ne le "
       "garantit"},
      {"SSL certificate problem: unable to get local issuer certificate",
       "certificat du serveur refusé, car son autorité n'est pas dans le magasin de certificats de cette machine"},
      {"SSL certificate problem: certificate has expired", "certificat du serveur refusé, car il a expiré"},
      {"SSL: no alternative certificate subject name matches target host name 'x.example'",
       "certificat du serveur refusé, car il n'est pas au nom de cette adresse"},
      {"SSL certificate problem: something new", "certificat du serveur refusé (SSL certificate problem: something new)"},
  };
  for (const auto& c : cases) EXPECT_EQ(certificate_refusal(c.library), c.said) << c.library;
}

// A proxy in front of the server answers an older client's 426 without the
// server's protocol header: the status is the server's answer, said as each
// call says it, never "Serveur injoignable", which a proxy's own page (a 502)
// still gets.
TEST(Requests, AnUpgradeRequiredWithoutTheServersHeaderIsTheServersAnswer) {
  auto client = build_http_client();
  ASSERT_TRUE(client);
  using Call = std::function<std::optional<std::string>(const std::string& base)>;
  // The four calls return different result types. This generic lambda reduces each one to its
  // error text, or to nullopt on success, so that they fit the one Call signature.
  const auto error_of = [](const auto& outcome) { return outcome ? std::optional<std::string>() : outcome.error(); };
  // Creation and joining have sentences of their own for a 426, while the two access calls share
  // the default branch of access_status_error. The expected text is therefore part of the row.
  const struct {
    const char* name;
    Call call;
    std::string upgrade;
  } calls[] = {
      {"create",
       [&](const std::string& base) {
         return error_of(send_create_request(*client, base, "w", "secret", CreateWorkspaceRequest{}));
       },
       "Création refusée par le serveur : HTTP 426, version plus récente demandée"},
      {"join",
       [&](const std::string& base) {
         return error_of(send_join_request(*client, base, "w", JoinRequest{"s", "p-1", "Ana"}));
       },
       "Ce workspace demande une version plus récente de Ombrel. Mets Ombrel à jour, puis rouvre le lien."},
      {"list accesses",
       [&](const std::string& base) {
         return error_of(send_list_accesses(AccessCaller{WorkspaceServer{base, "t"}, "p-1", "s"}, "w"));
       },
       "Erreur du serveur : HTTP 426, version plus récente demandée"},
      {"create invitation",
       [&](const std::string& base) {
         return error_of(send_create_invitation(AccessCaller{WorkspaceServer{base, "t"}, "p-1", "s"}, "w",
                                                InvitationCreateRequest{"l", "viewer", 60, 2}));
       },
       "Erreur du serveur : HTTP 426, version plus récente demandée"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    FakeWorkspaceServer proxy;
    // Two replies are queued and each call uses one, so the first call meets the 426 and the
    // second the 502. Neither has the protocol header: the 426 is recognised by its status as an
    // older server's, while the 502 is a path answer. A new proxy for each row keeps the queues
    // apart.
    proxy.script(ScriptedReply::of(426, "<html>Upgrade Required</html>"));
    proxy.script(ScriptedReply::of(502, "<html>Bad Gateway</html>"));
    EXPECT_EQ(c.call(proxy.base_url()), c.upgrade);
    EXPECT_EQ(c.call(proxy.base_url()), "Serveur injoignable : HTTP 502, passerelle en erreur");
  }
}

TEST(Requests, RedirectIsAStatusAndTheTokenStaysHome) {
  FakeWorkspaceServer elsewhere;
  FakeWorkspaceServer server;
  // The redirect points to a second fake server, which would record the request, token included,
  // if the client followed it. The protocol header makes the 302 the server's own status instead
  // of an unreachable server.
  server.script(ScriptedReply::of(302, "", {{"Location", elsewhere.base_url() + "/steal"}, {"x-ombrel-protocol", "12"}}));
  auto client = build_http_client();
  HttpRequest request;
  request.url = server.base_url() + "/workspace/w/accesses";
  request = authorized_request({server.base_url(), std::string("secret-token")}, request, "me", "local");
  auto reply = classify_access_reply(client->send(request));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Erreur du serveur : HTTP 302, redirection non suivie");
  // One request at the first server and none at the second: the redirect was reported, not
  // followed, and the token went only where it was meant to go.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer secret-token");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A snapshot asked of the server by a client whose replies stop at `cap` bytes.
HttpOutcome requests_snapshot_with_cap(const FakeWorkspaceServer& server, std::size_t cap) {
  // The cap has to be set before the client is built, since build takes the limits. The 60 seconds
  // leave room for the larger replies of the tests below.
  auto limits = HttpLimits::total_only(std::chrono::seconds(60));
  limits.body_limit = cap;
  HttpRequest request;
  request.url = server.base_url() + "/workspace/w/snapshot";
  return HttpClient::build(limits)->send(request);
}

// A body that cannot be read whole keeps the reply's status, and says why
// in the French words every road puts after its own.
TEST(Requests, ABodyNotReadWholeSaysWhyInFrench) {
  // The first reply goes on past the cap; the second is an ordinary 200 whose mode is then changed
  // so that it breaks off partway.
  const struct {
    ScriptedReply reply;
    std::string why;
  } cases[] = {
      {ScriptedReply::in_mode(ScriptedReply::Mode::Endless), "réponse plus longue que 1048576 octets"},
      {[] {
         auto cut = ScriptedReply::of(200, R"({"objects":[)");
         cut.mode = ScriptedReply::Mode::CutShort;
         return cut;
       }(),
       "réponse interrompue avant la fin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeWorkspaceServer server;
    server.script(c.reply);
    // 1u << 20 is 1048576, the number the first row expects to read in the message: changing one
    // means changing the other.
    auto outcome = requests_snapshot_with_cap(server, 1u << 20);
    // The transfer itself counts as a success, because the status arrived. The failure sits in
    // body_failure and comes out through text(), so a caller that reads `body` directly would just
    // see it empty.
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->status, 200);
    ASSERT_TRUE(outcome->body_failure);
    EXPECT_EQ(outcome->text().error(), c.why);
    EXPECT_TRUE(outcome->body.empty());
  }
}

// The cap is the longest body taken: a reply of that length is read whole,
// one byte more is refused.
TEST(Requests, TheCapIsTheLongestBodyTaken) {
  constexpr std::size_t kCap = 4096;
  // 4095 and 4096 bytes are read whole, 4097 are refused: the limit is inclusive.
  const struct {
    std::size_t length;
    bool whole;
  } cases[] = {{kCap - 1, true}, {kCap, true}, {kCap + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FakeWorkspaceServer server;
    const std::string body(c.length, 'a');
    server.script(ScriptedReply::of(200, body));
    auto outcome = requests_snapshot_with_cap(server, kCap);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->status, 200);
    if (c.whole) {
      EXPECT_FALSE(outcome->body_failure);
      EXPECT_EQ(outcome->text().value(), body);
    } else {
      // The number in the message is the cap, not the length of the reply, which here is 4097.
      EXPECT_EQ(outcome->text().error(), "réponse plus longue que 4096 octets");
    }
  }
}

// The room a body gets at once follows its announced length only as far as
// the cap allows and never past 64 MiB: a server or a proxy that announces
// more does not make the client hold it. The body then grows as it comes.
TEST(Requests, AnAnnouncedLengthReservesNoMoreThanTheCapAllows) {
  constexpr std::size_t kMiB = 1u << 20;
  // `at_least` and `at_most` bound the capacity of the body's string, which shows how much was
  // reserved. A lower bound of 0 asks for nothing. In the rows that announce more than the cap,
  // the capacity must stay within half of it, so the announced length is not even cut down to the
  // cap: it is not used.
  const struct {
    const char* name;
    std::size_t cap;
    std::uint64_t announced;
    std::size_t at_least;
    std::size_t at_most;
  } cases[] = {
      {"within the cap", kMiB, kMiB / 2, kMiB / 2, kMiB},
      {"at the cap", kMiB, kMiB, kMiB, 2 * kMiB},
      {"a terabyte past the cap", kMiB, std::uint64_t{1} << 40, 0, kMiB / 2},
      {"near the largest length", kMiB, std::uint64_t{1} << 62, 0, kMiB / 2},
      {"within a large cap", kJsonReplyLimit, 200 * kMiB, 0, 64 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorkspaceServer server;
    // The reply is written by hand because its announced length is false on purpose: only the 12
    // bytes of `{"objects":[` follow, whatever the header promises.
    server.script(ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(c.announced) + "\r\n\r\n{\"objects\":["));
    auto outcome = requests_snapshot_with_cap(server, c.cap);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->status, 200);
    // The error is the interrupted body in all the rows, also where the announced length is past
    // the cap: the client judges by the bytes that came, and 12 are far below it.
    EXPECT_EQ(outcome->text().error(), kBrokenBody);
    // The capacity is read after the failure, so the reserved room must still belong to the string
    // at this point.
    EXPECT_GE(outcome->body.capacity(), c.at_least);
    EXPECT_LE(outcome->body.capacity(), c.at_most);
  }
}

// A streamed request gets the body of a 2xx reply part by part, after the
// head, and the reply keeps none of it; a reply of another status is read
// whole as any other.
TEST(Requests, OnlyA2xxBodyGoesToTheParts) {
  // 299 and 300 are the two sides of the line between a streamed body and one that is kept. The
  // first body is 300 KiB, or 307200 bytes.
  const struct {
    unsigned status;
    std::string body;
    bool streamed;
  } cases[] = {
      {200, std::string(300u * 1024u, 'a'), true},
      {299, "dernier des 2xx", true},
      {300, "choix", false},
      {404, "introuvable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(c.status, c.body));
    std::string parts;
    std::optional<std::uint16_t> head_status;
    HttpRequest request;
    request.url = server.base_url() + "/workspace/w/asset/a";
    request.on_head = [&](const HttpReply& head) { head_status = head.status; };
    // The parts are appended, so the comparison below holds however the body is divided. The
    // callbacks write to locals by reference, which is why those are declared before the request
    // and outlive the send.
    request.on_body_part = [&](std::string_view part) {
      parts += part;
      return true;
    };
    auto outcome = build_http_client()->send(request);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->status, c.status);
    if (c.streamed) {
      EXPECT_EQ(head_status, c.status);
      EXPECT_EQ(parts, c.body);
      // text() succeeds with an empty string: a streamed body is not a failed one, it has simply
      // gone to the callback.
      EXPECT_EQ(outcome->text().value(), "");
    } else {
      // Neither callback may run for another status, so a caller writing parts to a file does not
      // store an error page in it.
      EXPECT_EQ(head_status, std::nullopt);
      EXPECT_EQ(parts, "");
      EXPECT_EQ(outcome->text().value(), c.body);
    }
  }
}

TEST(Requests, MethodsBodiesAndHeadersReachTheServer) {
  FakeWorkspaceServer server;
  // A handler answers any number of requests alike, so the loop below needs no reply queued for
  // each method. The header is sent with capitals and looked up in lower case further down.
  server.set_handler([](const testing::RecordedRequest&) {
    return ScriptedReply::of(201, "{\"ok\":true}", {{"X-Ombrel-Protocol", "12"}});
  });
  auto client = build_http_client();
  const char* methods[] = {"GET", "POST", "PATCH", "DELETE"};
  for (const char* method : methods) {
    HttpRequest request;
    request.method = method;
    request.url = server.base_url() + "/workspace/w/x";
    // GET goes without a body, which the last check confirms from the server's side.
    if (std::string_view(method) != "GET") request.json("{\"role\":\"editor\"}");
    auto outcome = client->send(request);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->status, 201);
    EXPECT_EQ(outcome->header("x-ombrel-protocol"), "12");
    EXPECT_EQ(outcome->text().value(), "{\"ok\":true}");
  }
  // Read once all four are sent. The requests are recorded in order, so the indexes match
  // `methods`: 0 is GET and 2 is PATCH.
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].method, methods[i]);
  EXPECT_EQ(seen[2].body, "{\"role\":\"editor\"}");
  EXPECT_EQ(seen[2].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].body, "");
}

// A large body goes at once: no "Expect: 100-continue" waits for a go-ahead
// that a server may never send.
TEST(Requests, LargeBodiesGoWithoutWaitingForAGoAhead) {
  FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204, "", {}); });
  auto client = build_http_client();
  for (const char* method : {"POST", "PUT"}) {
    SCOPED_TRACE(method);
    // 3 MiB is large enough for an HTTP library that asks before sending big bodies to add the
    // header. Both POST and PUT are tried.
    const std::string body(3u * 1024u * 1024u, 'x');
    HttpRequest request;
    request.method = method;
    request.url = server.base_url() + "/workspace/w/push";
    request.raw(body, "application/octet-stream");
    auto outcome = client->send(request);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->status, 204);
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    // The message after << is evaluated only when the check fails, that is when the header exists,
    // so at("expect") does not throw in the normal case.
    EXPECT_FALSE(request.headers.contains("expect")) << request.headers.at("expect");
    // The whole body has to arrive: leaving out the header must not come at the price of a
    // shortened upload.
    EXPECT_EQ(request.body.size(), 3u * 1024u * 1024u);
  }
}

// A client is built per call, but the connection outlives it: the next
// request to the same server, from any client, goes over it again.
TEST(Requests, ClientsOfOneServerShareItsConnection) {
  FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(200, "{}", {}); });
  // Each pass builds a client and destroys it at its end, so reuse across passes cannot come from
  // the client object itself. GET and POST alternate to show that a body does not end the sharing.
  for (int i = 0; i < 3; ++i) {
    auto client = build_http_client();
    for (const char* method : {"GET", "POST"}) {
      HttpRequest request;
      request.method = method;
      request.url = server.base_url() + "/workspace/w/snapshot";
      if (std::string_view(method) == "POST") request.json("[]");
      auto outcome = client->send(request);
      ASSERT_TRUE(outcome) << outcome.error().text;
      EXPECT_EQ(outcome->status, 200);
    }
  }
  EXPECT_EQ(server.requests().size(), 6u);
  // Three clients with two requests each make six requests over a single connection.
  EXPECT_EQ(server.connections(), 1u);
}

TEST(Routes, IdsStayOneSegment) {
  // The id is escaped byte by byte: "é" is two bytes in UTF-8 and becomes "%C3%A9", and the blank
  // becomes "%20", not the "+" of a query. An id of "." or ".." has no escaped form here, as dots
  // are left as they are, and it would be read as a step in the path; it is refused, as is an
  // empty id. "../accesses/x" passes because its slashes are escaped.
  const struct {
    std::string_view id;
    std::optional<std::string_view> path;
  } cases[] = {
      {"abc-1", "/workspace/w/version/abc-1"},
      // The ends of each range of letters and digits stay, the signs beside them do not.
      {"09AZaz-._~", "/workspace/w/version/09AZaz-._~"},
      {"/:@[`{", "/workspace/w/version/%2F%3A%40%5B%60%7B"},
      {"a/b", "/workspace/w/version/a%2Fb"},
      {"a?b#c", "/workspace/w/version/a%3Fb%23c"},
      {"../accesses/x", "/workspace/w/version/..%2Faccesses%2Fx"},
      {"é ", "/workspace/w/version/%C3%A9%20"},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = workspace_route("http://h", "w", {"version", c.id});
    if (c.path) {
      ASSERT_TRUE(url) << c.id;
      EXPECT_EQ(*url, "http://h" + std::string(*c.path));
    } else {
      ASSERT_FALSE(url) << c.id;
      EXPECT_TRUE(url.error().starts_with("identifiant invalide")) << url.error();
    }
  }
  // The workspace's own id follows the same rule as the segments after it.
  EXPECT_FALSE(workspace_route("http://h", "..", {"push"}));
}

TEST(Routes, TheServerSeesTheEncodedPathAndQuery) {
  FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204); });
  auto client = build_http_client();
  HttpRequest request;
  // Both ids contain a slash, so one left unescaped would change the number of segments in the
  // target.
  request.url = workspace_route(server.base_url(), "w/1", {"version", "../accesses/x"}).value();
  request.query_pair("events_after_id", "a&b=c d");
  ASSERT_TRUE(client->send(request));
  ASSERT_EQ(server.requests().size(), 1u);
  // The target is compared as the server received it, so nothing between the route and the wire
  // may decode or resolve it. The query's blank is a "+", while "&" and "=" are escaped so that
  // they stay inside the value.
  EXPECT_EQ(server.requests()[0].target, "/workspace/w%2F1/version/..%2Faccesses%2Fx?events_after_id=a%26b%3Dc+d");
}

// Each status a user may read of is said in words of its own: none falls to
// its class's words or reads as another one does (a code of the table
// written wrong leaves its status unnamed); the others by their class.
TEST(StatusTexts, EachStatusAUserMayMeetHasWordsOfItsOwn) {
  const std::uint16_t named[] = {400, 401, 403, 404, 405, 408, 409, 410, 413, 415,
                                 422, 426, 429, 500, 501, 502, 503, 504, 507};
  std::set<std::string> said;
  for (const auto status : named) {
    const std::string shown = shown_status(status);
    const std::string start = "HTTP " + std::to_string(status) + ", ";
    // This has to be an ASSERT: substr below would throw if the text were shorter than `start`.
    ASSERT_TRUE(shown.starts_with(start)) << shown;
    const std::string words = shown.substr(start.size());
    // insert says false in `second` when the words are already there, so two statuses with the
    // same words fail at the later one.
    EXPECT_TRUE(said.insert(words).second) << status << " : " << words;
    // Uniqueness alone would let one status slip through with the general words of its class, as
    // the first to use them; this check refuses that.
    EXPECT_NE(words, status < 500 ? "demande refusée" : "erreur du serveur") << status;
  }
  // 99 and 600 lie just outside the range of HTTP classes and get words of their own, while 599
  // still belongs to the server errors.
  const std::pair<std::uint16_t, std::string_view> by_class[] = {
      {100, "réponse inattendue"}, {204, "réponse inattendue"}, {304, "redirection non suivie"},
      {418, "demande refusée"},    {599, "erreur du serveur"},  {99, "code inattendu"},
      {600, "code inattendu"},
  };
  for (const auto& [status, words] : by_class)
    EXPECT_EQ(shown_status(status), "HTTP " + std::to_string(status) + ", " + std::string(words)) << status;
}

// The log lines name each status the client knows by its reason phrase,
// one of its own (a code of the table written wrong leaves one unnamed).
TEST(StatusTexts, EachStatusALogLineMayNameHasAReasonOfItsOwn) {
  const std::uint16_t named[] = {100, 101, 200, 201, 202, 204, 206, 301, 302, 303, 304,
                                 307, 308, 400, 401, 403, 404, 405, 408, 409, 410, 413,
                                 415, 422, 426, 429, 500, 501, 502, 503, 504, 507};
  std::set<std::string> said;
  for (const auto status : named) {
    const std::string line = status_line(status);
    const std::string start = std::to_string(status) + " ";
    ASSERT_TRUE(line.starts_with(start)) << line;
    const std::string reason = line.substr(start.size());
    // Checked apart from uniqueness, because a single unnamed status would still be unique in the
    // set.
    EXPECT_NE(reason, "<unknown status code>") << status;
    EXPECT_TRUE(said.insert(reason).second) << status << " : " << reason;
  }
}

TEST(FormEncoding, FollowsTheUrlStandard) {
  // "~" is escaped here but left alone in a route's segment, and a blank becomes "+": form
  // encoding and path encoding are different rules and cannot replace each other.
  EXPECT_EQ(form_encode("aZ09*-._ ~!'()"), "aZ09*-._+%7E%21%27%28%29");
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  // 599 has no reason phrase for the log, yet the user's text two lines below still says something
  // by its class.
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
  EXPECT_EQ(shown_status(500), "HTTP 500, erreur interne du serveur");
  EXPECT_EQ(shown_status(599), "HTTP 599, erreur du serveur");
  EXPECT_EQ(shown_status(999), "HTTP 999, code inattendu");
}

}  // namespace
}  // namespace ombrel::app::remote
