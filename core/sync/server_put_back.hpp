// A guest's answer to a server put back to an earlier state (a workspace
// database restored from a backup): the server no longer holds work it
// acknowledged, and its next snapshot would erase that work from every
// copy, its authors' included.
//
// The server's revision only grows, and a guest's pull cursors never pass
// the revision of the snapshot they came from: a snapshot whose revision is
// below what its pull's cursors named (the revision last pulled, the events
// cursor) comes from a server that went back. Only the cursors the request
// carried count: a round that ran beside it may have stored later ones. The copy then keeps what it holds
// and sends it again (a reader's copy keeps it and waits until its role
// lets it send: it may hold what its user did as an editor, which the
// backup's role took back): every row that the snapshot lacks or holds otherwise
// is queued (which also spares it from the pull that follows; a tag, Type,
// definition or view the snapshot lists as deleted there stays out), its files
// are uploaded again, the documents it holds count as unsent content, its trash moves and restores go again, so do
// its deletions of rows the server brought back from its file (a tag, a
// Type, a definition, a view, a project's row), and so do its deletions for good (from an owner's or an admin's copy; from an editor's, those of what the server holds alive, the only ones it takes from an editor), its own journal events go again from the first (the
// server ignores those it holds), those of its user it holds as pulled included, and so do the baselines it pulled (nobody's, and sent only by the peer that wrote them), and the pull cursors start over, so that
// the whole of the server's journal comes again. The events of other
// members are never sent from this copy (the server would record them as
// this user's): they wait to be seen in that journal, and those it still
// lacks once read to its end go (core/journal/event_exchange.hpp).
//
// A server whose revision climbed back past what this copy pulled before
// the copy saw it go back is found by the lineage the pull named: the
// server then marks its snapshot `lineage_changed`.
//
// Thread safety: on the caller's connection, which its owner serializes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/sync/snapshot.hpp"

namespace ombrel {

struct ServerPutBack {
  std::int64_t revision_seen = 0;    // the server's revision this copy had pulled
  std::int64_t server_revision = 0;  // the revision the server says now
  std::int64_t rows_queued = 0;      // the operations queued to send again
  bool sends_again = false;          // false for a reader's copy, which keeps what it queued
  friend bool operator==(const ServerPutBack&, const ServerPutBack&) = default;
};

// Run on a pulled snapshot before it is applied, with the highest server
// revision the pull's cursors named. Nothing when the server
// did not go back; otherwise, in one transaction, queues again what the
// server lost (on a reader's copy too, where it waits for the role: its
// `sends_again` is false), moves the events watermark back to the start and
// the pull cursors too (the caller then leaves them there), and says what
// it found.
// `author`: the user of this copy as the server names the pusher (empty:
// unknown), whose events this copy pulled go again with its own.
Result<std::optional<ServerPutBack>> send_again_what_the_server_lost(db::Connection& conn,
                                                                     const WorkspaceSnapshot& pulled,
                                                                     std::int64_t revision_sent,
                                                                     std::string_view author = {});

// Run once a pull found the server put back, before what it lost goes: of
// the journal lines `ids` of this copy's edits a push set aside (see
// list_lines_set_aside), those of a field that goes again as this copy
// holds it stand, they go with it (a restore the server lost sends the row
// again); the others are forgotten, the server never takes their edit.
Status forget_lines_set_aside_not_going_again(db::Connection& conn, const std::vector<std::string>& ids);

// Run on a pull that lets a copy send again after its role was a reader's,
// once it is applied: a page that went to the host's trash while the copy
// was a reader's left its text here in the host's row, held light (its room
// took nothing of it); each such row sends that text alone, which the
// server joins to its own row, and which makes no row where a member
// restored the page meanwhile. Every row held light is one the host listed
// at the last pull. In one transaction.
Status send_text_kept_while_a_reader(db::Connection& conn);

// Run on a whole pulled snapshot before anything else of the pull: a row
// queued to give this copy's text to the host's row (one held light here,
// no deletion of its object queued before it) gives way once the host no
// longer lists that row. A member restored the object or deleted it for
// good meanwhile; sent alone, the row would take a restored object back to
// the trash on every copy. The pull then lets the row go, and the text it
// kept goes with the object alive again (see keep_given_text).
Status drop_text_rows_the_host_let_go(db::Connection& conn, const WorkspaceSnapshot& pulled);

// Run on a whole pulled snapshot before it is applied, after
// send_again_what_the_server_lost: a deletion this copy made, which the
// server acknowledged, goes again when the snapshot lists its row as this
// copy deleted it (or as changed before this copy's last change of it) and
// this copy holds none. The server had lost the row to a put-back when the
// deletion reached it, and the member who made it sent it back since, as
// it was: nobody changed it after the deletion. A row another member
// changed since stays. A taking of another member's notification
// (`author`: the profile of this copy's user) never goes again: the server
// refused it, and the notification comes back here with the pull.
Status send_again_deletions_undone(db::Connection& conn, const WorkspaceSnapshot& pulled,
                                   std::string_view author = {});

// A server put back within the moment between storing text a room took
// and this copy's next pull leaves no revision to tell: every copy pulled
// the revision of the backup. Putting a file back means starting the
// server again, and each run of it names itself on its answers to a pull.
// Run on each answer of the server itself to a pull, with `run` the run it
// named (none: a server that names none, and nothing changes), `marks_before`
// the count of room text marks read before the pull was sent, and
// `covered` whether the answer left this copy's last pulled revision at the
// server's. The server bumps its revision with the text it stores, so a
// covering answer of the run that answered the last pull covers the text
// marked before it (its marks go); an answer of another run counts every
// document still marked as unsent, so that the page's download takes each
// through its room again (the room keeps what it already has), and makes
// the versions this copy keeps owed (core/sync/kept_versions.hpp), as a
// put-back found by the revision does.
Status follow_server_run(db::Connection& conn, const std::optional<std::string>& run, std::int64_t marks_before,
                         bool covered);

// What the user is told, once, of a server found put back.
std::string describe_server_put_back(const ServerPutBack& found);

}  // namespace ombrel
