// The reader of a push body: a JSON array of metadata operations.
//
// One reader shared with the client: each element is buffered with
// json::read_tagged under kMetadataOpTagRule (its tag read at once, every
// other member held and counted against the depth budget), then read by
// MetadataOp::from_tagged, and its buffer is freed before the next element.
// The texts of the buffer move into the op; the large records are boxed in
// MetadataOp, so the ops cost about as much as the body that carried them.
//
// Paths: the element's index, "[2]"; a fault met while the element is
// scanned goes deeper ("[2].object.name", "[0][1]"); a fault of the tag adds
// ".kind" (object form) or "[0]" (array form). A fault found once the element
// is buffered carries the bare index and lies where the reader stands after
// trying to close the array: past the body's `]` for the last element, else
// past the following comma and the blanks after it. Only blanks may follow
// the body's `]`. The first fault ends the reading; nothing of the body is
// returned.
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/sync/metadata_op.hpp"
#include "server/wire/body.hpp"

namespace ombrel::wire {

std::expected<std::vector<MetadataOp>, BodyFault> read_push_body(std::string_view body);

// The intake of the push route: no Content-Type test; the size limit (413),
// then the reading (422 / 400).
std::expected<std::vector<MetadataOp>, BodyRefusal> read_push_request(std::string_view body);

}  // namespace ombrel::wire
