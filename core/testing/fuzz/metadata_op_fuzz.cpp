// libFuzzer target for the metadata operation reader.
//
// Input: any bytes, read as one queued op text. Beyond "no crash, no
// out-of-bounds read, no undefined behaviour", checks what the queue and the
// push rely on: the same bytes fail with the same text; an op that reads
// writes a text that reads back to an equal op and writes the same text
// again, "kind" first; its queue vocabulary is total. Built and run by
// scripts/fuzz-metadata-op.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/sync/metadata_op.hpp"

using ombrel::MetadataOp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto op = MetadataOp::deserialize(text);
  if (!op) {
    auto again = MetadataOp::deserialize(text);
    if (again || again.error() != op.error()) std::abort();
    return 0;
  }
  const std::string written = op->serialize();
  if (written.rfind("{\"kind\":\"" + std::string(op->kind_name()) + "\"", 0) != 0) std::abort();
  auto back = MetadataOp::deserialize(written);
  if (!back || !(*back == *op) || back->serialize() != written) std::abort();
  auto meta = op->queue_meta();
  if (meta.entity_kind.empty() || meta.operation.empty()) std::abort();
  return 0;
}
