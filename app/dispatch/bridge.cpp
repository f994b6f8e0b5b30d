/*
 * Carries a request from the transport to a command and the reply back. The handler posts each
 * request to the main loop, where the permission check comes first, then the body is taken raw or
 * read as JSON, and the dispatcher receives an Invocation that holds a Resolver. Refusals made
 * here and answers from commands both pass through to_response to the same responder.
 */
#include "app/dispatch/bridge.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "json/record.hpp"

namespace ombrel::app {

namespace {

// Members by key, each key once: of a repeated key the last one stands, as
// in any parser that builds a map, so no decoder ever sees a repeat.
void sort_objects(json::Value& value) {
  if (value.is_object()) {
    // Puts equal keys side by side, which the loop below needs; the last one given stands only
    // while equal keys keep their given order.
    value.sort_members();
    auto& members = value.as_object();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Skips a member whose right neighbour has the same key, so the last of a run survives. With
      // keys a, a, b, index 0 is skipped, 1 moves to slot 0, 2 moves to slot 1, and the resize
      // leaves two.
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
    for (auto& member : members) sort_objects(member.value);
  } else if (value.is_array()) {
    for (auto& element : value.as_array()) sort_objects(element);
  }
}

platform::IpcResponse to_response(Reply reply) {
  platform::HeaderList headers;
  if (reply.written_revisions)
    headers.emplace_back(std::string(kWrittenRevisionsHeader), std::move(*reply.written_revisions));
  switch (reply.kind) {
    case Reply::Kind::Json: return {200, "application/json", std::move(reply.body), std::move(headers)};
    case Reply::Kind::Bytes: return {200, "application/octet-stream", std::move(reply.body), std::move(headers)};
    // Leaves the switch for the 400 below, whose header list is empty: a refused call reports no
    // revisions.
    case Reply::Kind::Error: break;
  }
  return {400, "application/json", std::move(reply.body), {}};
}

// The JSON reader's syntax fault in the user's language, with its place.
std::string syntax_fault_text(const json::Error& error) {
  static constexpr std::pair<std::string_view, std::string_view> kFrench[] = {
      {"EOF while parsing a value", "le texte s'arrête avant une valeur"},
      {"EOF while parsing a list", "le texte s'arrête dans une liste"},
      {"EOF while parsing an object", "le texte s'arrête dans un objet"},
      {"EOF while parsing a string", "le texte s'arrête dans une chaîne"},
      {"expected value", "valeur attendue"},
      {"expected ident", "mot inconnu, true, false ou null attendu"},
      {"expected `,` or `]`", "« , » ou « ] » attendu"},
      {"expected `,` or `}`", "« , » ou « } » attendu"},
      {"expected `:`", "« : » attendu"},
      {"key must be a string", "une clé doit être une chaîne"},
      {"trailing characters", "caractères après la valeur"},
      {"trailing comma", "virgule en trop"},
      {"invalid escape", "échappement invalide"},
      {"invalid number", "nombre invalide"},
      {"number out of range", "nombre trop grand"},
      {"invalid unicode code point", "caractère Unicode invalide"},
      {"lone leading surrogate in hex escape", "caractère Unicode incomplet"},
      {"unexpected end of hex escape", "échappement Unicode incomplet"},
      {"control character (\\u0000-\\u001F) found while parsing a string", "caractère de contrôle dans une chaîne"},
      {"recursion limit exceeded", "imbrication trop profonde"},
  };
  // A message that equals no row of the table keeps the reader's own wording.
  std::string text = error.message;
  for (const auto& [english, french] : kFrench)
    if (error.message == english) text = french;
  if (error.line > 0)
    text += " (ligne " + std::to_string(error.line) + ", colonne " + std::to_string(error.column) + ")";
  return text;
}

bool is_raw(std::string_view content_type) {
  // Parameters after a ';' are ignored; without one, find gives npos and substr takes the whole
  // type.
  return content_type.substr(0, content_type.find(';')) == "application/octet-stream";
}

}  // namespace

void dispatch_ipc_request(Dispatcher& dispatcher, const PermissionCheck& page_may_call, platform::MainWindow* window,
                          platform::IpcRequest request, platform::IpcResponder responder) {
  // Holds a copy of the responder, because the fallback below needs it again once this resolver
  // has moved into the invocation.
  Resolver resolver([responder](Reply reply) { responder(to_response(std::move(reply))); });
  // An empty check lets every command through. It runs before the body is read, so a forbidden
  // name gets the ACL text even when its body is broken.
  if (page_may_call && !page_may_call(request.command))
    return resolver.reject("Command " + request.command + " not allowed by ACL");

  Invocation invocation;
  invocation.command = request.command;
  if (is_raw(request.content_type)) {
    invocation.payload = RawBytes{std::move(request.body)};
  } else {
    auto parsed = json::parse(request.body);
    // A body that is not JSON is refused whole, before the command runs; an
    // empty body has no keys.
    if (!parsed && !request.body.empty() && dispatcher.knows(request.command))
      return resolver.reject("Corps JSON illisible pour la commande `" + request.command +
                             "` : " + syntax_fault_text(parsed.error()));
    // A failed parse gets this far only with an empty body or an unknown name; the unknown name
    // then ends as not found, whatever its body holds.
    json::Value value = parsed ? std::move(*parsed) : json::Value();
    sort_objects(value);
    invocation.payload = std::move(value);
  }
  invocation.headers = std::move(request.headers);
  invocation.window = window;
  invocation.resolver = std::move(resolver);
  // The dispatcher releases an unknown name unanswered; the shell answers it.
  auto fallback = std::make_shared<Resolver>(
      [responder](Reply reply) { responder(to_response(std::move(reply))); });
  if (!dispatcher.invoke(std::move(invocation))) fallback->reject("Command " + request.command + " not found");
}

platform::IpcHandler make_command_bridge(App& app, Dispatcher& dispatcher, PermissionCheck page_may_call) {
  // Both references must outlive the handler and every task it has posted.
  return [&app, &dispatcher, page_may_call = std::move(page_may_call)](platform::IpcRequest request,
                                                                       platform::IpcResponder responder) {
    auto shared = std::make_shared<std::pair<platform::IpcRequest, platform::IpcResponder>>(std::move(request),
                                                                                            std::move(responder));
    app.loop->post([&app, &dispatcher, page_may_call, shared] {
      // The window is read when the task runs, not when the request arrives. The request and
      // responder are moved out of the shared pair, so the task can run only once.
      dispatch_ipc_request(dispatcher, page_may_call, app.main_window, std::move(shared->first),
                           std::move(shared->second));
    });
  };
}

}  // namespace ombrel::app
