// Test pieces for the change hook: an outgoing-queue writer that appends a
// real `sync_queue` row per operation (kind and entity id; the payload is
// the kind again), installed for the life of the object, and reads of the
// counters and rows of a workspace database.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "core/db/rows.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel::app::testing {

class QueueRowsWriter {
 public:
  QueueRowsWriter() {
    previous_ = set_metadata_enqueue([](db::Connection& conn, const MetadataOp& op) -> Status {
      return db::run(conn,
                     "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) "
                     "VALUES (?1, ?2, ?1, ?1, 0)",
                     {db::Param(op.kind_name()), db::Param(op.queue_meta().entity_id)});
    });
  }
  ~QueueRowsWriter() { set_metadata_enqueue(std::move(previous_)); }
  QueueRowsWriter(const QueueRowsWriter&) = delete;
  QueueRowsWriter& operator=(const QueueRowsWriter&) = delete;

 private:
  MetadataEnqueue previous_;
};

// "kind:entity id" of every queued row, oldest first.
inline std::vector<std::string> queued_rows(db::Connection& conn) {
  auto rows = db::read_all_rows(conn, "SELECT entity_kind || ':' || entity_id FROM sync_queue ORDER BY id", {},
                                db::column_text);
  EXPECT_TRUE(rows) << rows.error().display();
  return rows ? *rows : std::vector<std::string>{};
}

inline std::int64_t metadata_revision(db::Connection& conn) {
  auto revision = read_metadata_revision(conn);
  EXPECT_TRUE(revision) << revision.error().display();
  return revision ? *revision : -1;
}

}  // namespace ombrel::app::testing
