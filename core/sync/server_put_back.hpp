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
// and sends it again: every row that the snapshot lacks or holds otherwise
// is queued (which also spares it from the pull that follows), its files
// are uploaded again, the documents it holds count as unsent content, its trash moves go again, its own journal events go again from the first (the
// server ignores those it holds), and the pull cursors start over, so that
// the whole of the server's journal comes again. A reader's copy (a backup
// from before its user was made an editor) queues the same and keeps it
// until the role allows sending it; its texts are not marked, as its rooms
// take none. The events of other
// members stay on this copy: the server would record them as this user's.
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

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/sync/snapshot.hpp"

namespace ombrel {

struct ServerPutBack {
  std::int64_t revision_seen = 0;    // the server's revision this copy had pulled
  std::int64_t server_revision = 0;  // the revision the server says now
  std::int64_t rows_queued = 0;      // the operations queued to send again
  bool reader = false;               // the copy's role forbids sending it: it waits
  friend bool operator==(const ServerPutBack&, const ServerPutBack&) = default;
};

// Run on a pulled snapshot before it is applied, with the highest server
// revision the pull's cursors named. Nothing when the server
// did not go back; otherwise, in one transaction, queues again what the
// server lost (a reader's copy too, where it waits for the role), moves the events watermark back to the start and the pull
// cursors too (the caller then leaves them there), and says what it found.
Result<std::optional<ServerPutBack>> send_again_what_the_server_lost(db::Connection& conn,
                                                                     const WorkspaceSnapshot& pulled,
                                                                     std::int64_t revision_sent);

// What the user is told, once, of a server found put back.
std::string describe_server_put_back(const ServerPutBack& found);

}  // namespace ombrel
