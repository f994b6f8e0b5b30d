// The server's reply records and the writer of every reply body.
//
// A reply is the compact JSON text of one record or list of records, written
// in one pass into one growing text by the records' field tables: every key
// in declaration order, none left out, absent values as null, empty lists as
// [], texts with the standard escapes only (json::write_string). The core
// records keep their own tables (core/records/, core/access/, core/history/)
// and are named here by using-declarations; the others exist only on the
// wire.
//
// Writing cannot fail but for memory: the one failure, "failed to write whole
// buffer", is answered 500 as plain text.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/auth.hpp"
#include "core/access/presence.hpp"
#include "core/history/versions.hpp"
#include "core/records/access.hpp"
#include "core/records/history.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/replies.hpp"
#include "core/sync/snapshot.hpp"
#include "core/records/trash_snapshot.hpp"
#include "json/record.hpp"

namespace ombrel::wire {

// The reply records shared with the client live in core/records/replies.hpp
// and core/sync/snapshot.hpp; these names keep the server's spelling.
using ombrel::InvitationCreated;
using ombrel::JoinResponse;
using ombrel::ObjectEventsForObject;
using ombrel::ObjectReferences;
using ombrel::ObjectValues;
using ombrel::OutdatedClient;
using ombrel::PresenceSnapshot;
using ombrel::PresentProfile;
using ombrel::TrashEntryMeta;
using ombrel::Version;
using ombrel::WhiteboardSearchText;

// The one failure of writing a reply.
struct ReplyFailure {
  static constexpr int status = 500;
  static constexpr std::string_view content_type = "text/plain; charset=utf-8";
  std::string text = "failed to write whole buffer";
  bool operator==(const ReplyFailure&) const = default;
};

inline constexpr std::string_view kJsonType = "application/json";

// The reply body of `value` (a record or a list of records).
template <class T>
std::expected<std::string, ReplyFailure> write_reply(const T& value) {
  try {
    std::string out;
    json::write(out, value);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(ReplyFailure{});
  }
}

}  // namespace ombrel::wire
