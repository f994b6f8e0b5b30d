/*
 * Counts, in the event journal, the events of one object that name a given restoration event as
 * their cause.
 */
#include "core/query/restoration.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

Result<std::int64_t> count_caused_events(db::Connection& conn, std::string_view object_id,
                                         std::string_view restoration_event_id) {
  // The bindings run opposite to the signature: ?1 is the restoration event, ?2 the object.
  return db::read_one_row(conn, "SELECT COUNT(*) FROM object_events WHERE caused_by = ?1 AND object_id = ?2",
                          {restoration_event_id, object_id}, db::column_integer);
}

}  // namespace ombrel
