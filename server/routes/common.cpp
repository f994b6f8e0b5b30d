/*
 * Each helper takes a reply by value, adds at most one header and hands it back, leaving the
 * status and body as they were.
 */
#include "server/routes/common.hpp"

#include <string>

#include "core/sync/push_batches.hpp"

namespace ombrel::server {

Response with_protocol_header(Response reply) {
  reply.set(std::string(kProtocolHeader), std::to_string(kServerProtocolLevel));
  return reply;
}

Response naming_revision(Response reply, const std::optional<PulledLineage>& reached) {
  if (reached) reply.set(std::string(kServerRevisionHeader), server_revision_header_value(*reached));
  return reply;
}

}  // namespace ombrel::server
