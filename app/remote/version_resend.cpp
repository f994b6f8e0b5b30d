/*
 * Reads three lists from the database (ids to read back, deletions, owed versions) and walks them
 * as one sequence, with one request in flight at a time. go_on() picks the work at `next`; the
 * reply's handler records the result with a database step, then skip() moves to the following
 * item, until `done` is called. An owed version is sent only after its target has been listed and
 * found to lack it, and the last listing is kept, so versions of one target must stand together.
 * An item whose reply settles nothing is left as it was in the database, which is how the next
 * round finds it again.
 */
#include "app/remote/version_resend.hpp"

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/platform/log.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/routes.hpp"
#include "core/records/history.hpp"
#include "core/records/replies.hpp"
#include "core/sync/body_limits.hpp"
#include "core/sync/kept_versions.hpp"
#include "core/sync/requests.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

namespace {

// Turns a database status into the text error that a DbStep hands back, so the store's calls can
// be used directly as steps.
std::expected<void, std::string> text_of(Status status) {
  if (!status) return std::unexpected(status.error().display());
  return {};
}

// Must live in a shared_ptr: each pending request holds one, which keeps the step alive between
// replies. Its fields need no lock because the next request starts only from the handler of the
// one before.
struct Resend : std::enable_shared_from_this<Resend> {
  VersionResendInput in;
  WorkspaceDb db;
  LogSink log;
  HttpClient client;
  Resume resume;
  std::function<void()> done;
  std::vector<std::string> unread;
  std::vector<std::string> deletions;
  std::vector<OwedVersion> versions;  // by target
  std::size_t next = 0;               // the next to read back, then deletion, then version
  std::set<std::string> listed;       // the ids the server lists for the present target
  std::string listed_target;
  // Set when the present target's listing gave no readable list; its versions are then skipped and
  // stay owed.
  bool listing_failed = false;

  Resend(VersionResendInput input, WorkspaceDb steps, LogSink sink, HttpClient http, Resume resumer,
         std::function<void()> finish)
      : in(std::move(input)), db(std::move(steps)), log(std::move(sink)), client(std::move(http)),
        resume(std::move(resumer)), done(std::move(finish)) {}

  // Writes one error line such as "version renvoyée v2 (ws-1) : supprimée sur le serveur". The ids
  // and the reason pass through platform::outside, as they may come from the server.
  void say(std::string_view what, std::string_view id, std::string_view why) {
    log(LogStream::Error,
        platform::format_log_line(platform::kAppLogPrefix, {what, platform::outside(id), " (",
                                                            platform::outside(in.workspace_id), ") : ",
                                                            platform::outside(why)}));
  }

  // A write that fails is logged and the walk goes on: one bad row does not hold back the others.
  void step(const DbStep& write) {
    if (auto s = db(write); !s) say("versions gardées de ", in.workspace_id, s.error());
  }

  // `then` is given the Resend as an argument, so handlers need not capture it; they capture by
  // value whatever else they use, since the caller's locals are gone when the reply comes.
  template <class Then>
  void send(HttpRequest request, Then then) {
    client.start(with_bearer_token(std::move(request), in.auth_token), resume,
                 [self = shared_from_this(), then](HttpOutcome& reply) { then(*self, reply); });
  }

  // The server's own answer, or none (a failure, the path's answer).
  static const HttpReply* servers(const HttpOutcome& outcome) {
    // A text here means that no status came back or that a router answered. Past this line the
    // outcome holds a reply, so it can be dereferenced; a gateway's 410 or 404 thus settles
    // nothing.
    if (unreached_server_text(outcome)) return nullptr;
    return &*outcome;
  }

  // `next` runs over the three lists end to end. With two ids to read back and one deletion, next
  // = 4 gives d = 2, past the deletions, then v = 1, the second owed version.
  void go_on() {
    if (next < unread.size()) return read_back(unread[next]);
    const std::size_t d = next - unread.size();
    if (d < deletions.size()) return send_deletion(deletions[d]);
    const std::size_t v = d - deletions.size();
    if (v >= versions.size()) return done();
    const OwedVersion& owed = versions[v];
    // `next` does not move here: once the listing is in, go_on() comes back to this same version
    // with the target now matching.
    if (owed.target_id != listed_target) return list_target(owed.target_id);
    // Without a list there is no telling whether the server still holds the version, so nothing is
    // sent.
    if (listing_failed) return skip();
    // The server still has it: the version stays kept, is no longer owed, and costs no request.
    if (listed.contains(owed.id)) {
      step([&](db::Connection& conn) { return text_of(settle_kept_version(conn, owed.id)); });
      return skip();
    }
    // Its content is read as it goes: one in memory at a time.
    std::optional<Version> version;
    // A database step returns only success or an error, so the version is passed out through the
    // captured local.
    auto read = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      auto kept = kept_version(conn, owed.id);
      if (!kept) return std::unexpected(kept.error().display());
      version = std::move(*kept);
      return {};
    });
    // A failed read leaves `version` empty too, so the check below skips it and it stays owed.
    if (!read) say("version gardée ", owed.id, read.error());
    // Gone since the step began: deleted by its user.
    if (!version) return skip();
    send_version(*version);
  }
  void skip() {
    ++next;
    go_on();
  }

  // A version made whose reading back failed: kept once read whole; one
  // the server no longer holds (deleted since, or lost by a put-back before
  // it was read) can never be.
  void read_back(const std::string& id) {
    auto url = workspace_route(in.base, in.workspace_id, {"version", id});
    // An id the server gave that no path can carry is never read.
    if (!url) {
      step([&](db::Connection& conn) { return text_of(forget_unread_version(conn, id)); });
      return skip();
    }
    HttpRequest request;
    request.url = std::move(*url);
    send(std::move(request), [id](Resend& r, HttpOutcome& outcome) {
      const HttpReply* reply = servers(outcome);
      // Only a 200 that decodes whole is kept. Another status, a cut body or an unreadable one
      // leaves the id to be read back in the next round.
      if (reply && reply->status == 200) {
        auto text = reply->text();
        if (text)
          if (auto version = read_version_reply(*text)) r.keep(*version);
      } else if (reply && reply->status == 404) {
        r.say("version à relire ", id, "le serveur ne l'a plus, elle n'est pas gardée");
        r.step([&](db::Connection& conn) { return text_of(forget_unread_version(conn, id)); });
      }
      r.skip();
    });
  }
  void keep(const Version& version) {
    // Tested before storing, because a version that does not fit one request could not be sent
    // again later.
    if (!fits_one_body(version)) {
      say("version à relire ", version.id, "contenu trop grand pour être renvoyé");
      step([&](db::Connection& conn) { return text_of(forget_unread_version(conn, version.id)); });
      return;
    }
    // Keeping the version also takes its id off the list of those to read back.
    step([&](db::Connection& conn) { return text_of(keep_version(conn, version)); });
  }

  void send_deletion(const std::string& id) {
    auto url = workspace_route(in.base, in.workspace_id, {"version", id});
    if (!url) return done();
    HttpRequest request;
    request.method = "DELETE";
    request.url = std::move(*url);
    send(std::move(request), [id](Resend& r, HttpOutcome& outcome) {
      const HttpReply* reply = servers(outcome);
      // A 404: the server lacked it, and keeps its deletion all the same.
      if (reply && (reply->status == 204 || reply->status == 404))
        r.step([&](db::Connection& conn) { return text_of(settle_version_deletion(conn, id)); });
      // Reached whatever the answer was; a 500, for example, leaves the deletion owed and the walk
      // continues.
      r.skip();
    });
  }

  void list_target(const std::string& target) {
    // Noted before the request goes, so that a listing that fails is not asked again for the other
    // versions of this target.
    listed_target = target;
    listed.clear();
    // Taken as failed until a whole list has been decoded, which covers a refusal, a cut body and
    // an unreadable one alike.
    listing_failed = true;
    auto url = workspace_route(in.base, in.workspace_id, {"versions", target});
    if (!url) return done();
    HttpRequest request;
    request.url = std::move(*url);
    send(std::move(request), [](Resend& r, HttpOutcome& outcome) {
      const HttpReply* reply = servers(outcome);
      if (reply && reply->status == 200) {
        auto text = reply->text();
        if (text)
          if (auto metas = json::from_text<std::vector<VersionMeta>>(*text)) {
            r.listing_failed = false;
            for (const auto& meta : *metas) r.listed.insert(meta.id);
          }
      }
      // go_on() and not skip(): the version that called for this listing has yet to be dealt with.
      r.go_on();
    });
  }

  void send_version(const Version& version) {
    auto url = workspace_route(in.base, in.workspace_id, {"versions", version.target_id});
    if (!url) return done();
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(*url);
    request.query_pair("uid", in.profile_id);
    request.json(version_again_body(version));
    request.sent_once = true;
    // The id is copied because `version` is a local of go_on(), gone before the reply arrives.
    send(std::move(request), [id = version.id](Resend& r, HttpOutcome& outcome) {
      const HttpReply* reply = servers(outcome);
      if (!reply) return r.skip();
      if (reply->status == 200) {
        auto text = reply->text();
        if (!text) return r.skip();
        auto made = json::from_text<VersionMeta>(*text);
        // A success that cannot be read does not tell under which id the version was made, so it
        // stays owed.
        if (!made) return r.skip();
        // A server from before the id's taking made a version of its own:
        // sending again would make one more each time.
        if (made->id != id) {
          r.say("version renvoyée ", id, "le serveur en a fait une autre, elle n'est plus gardée");
          r.step([&](db::Connection& conn) { return text_of(forget_kept_version(conn, id)); });
          return r.skip();
        }
        r.step([&](db::Connection& conn) { return text_of(settle_kept_version(conn, id)); });
        return r.skip();
      }
      // Deleted there, its target gone, or too large: never taken again.
      if (reply->status == 410 || reply->status == 422 || reply->status == 413) {
        // A 410 gets a sentence of its own; the two others show their status line, such as "422
        // Unprocessable Entity".
        r.say("version renvoyée ", id, reply->status == 410 ? "supprimée sur le serveur" : status_line(reply->status));
        r.step([&](db::Connection& conn) { return text_of(forget_kept_version(conn, id)); });
      }
      // Any other status, a 403 or a 500 for instance, changes nothing in the database.
      r.skip();
    });
  }
};

}  // namespace

// `created_by` is the version's own author, while the request's `uid` is the profile that sends
// it; the two can differ. `again` carries the id, title, contributors, date and content to
// restore.
std::string version_again_body(const Version& version) {
  return request_body_text(CreateVersionRequest{
      version.kind, version.label, version.created_by,
      VersionAgain{version.id, version.title, version.contributors, version.created_at, version.data,
                   version.properties_snapshot}});
}

// Measured on the encoded text, not on the content: a byte of 255 takes four characters with its
// comma, so a content of half the limit in such bytes comes to about twice the limit.
bool fits_one_body(const Version& version) { return version_again_body(version).size() <= kRequestBodyLimit; }

void start_version_resend(VersionResendInput in, WorkspaceDb db, LogSink log, HttpClient client, Resume resume,
                          std::function<void()> done) {
  auto r = std::make_shared<Resend>(std::move(in), std::move(db), std::move(log), std::move(client), std::move(resume),
                                    std::move(done));
  // The three lists are read in one database step and moved into `r` only when all of them could
  // be read, so a failure on the last one does not leave a partial walk.
  auto read = r->db([&](db::Connection& conn) -> std::expected<void, std::string> {
    auto unread = unread_versions(conn);
    if (!unread) return std::unexpected(unread.error().display());
    auto deletions = owed_version_deletions(conn);
    if (!deletions) return std::unexpected(deletions.error().display());
    auto versions = owed_versions(conn);
    if (!versions) return std::unexpected(versions.error().display());
    r->unread = std::move(*unread);
    r->deletions = std::move(*deletions);
    r->versions = std::move(*versions);
    return {};
  });
  if (!read) {
    r->say("versions gardées de ", r->in.workspace_id, read.error());
    return r->done();
  }
  // From here the replies drive the step. With three empty lists this calls `done` at once and
  // sends nothing.
  r->go_on();
}

}  // namespace ombrel::app::remote
