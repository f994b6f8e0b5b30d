#include "server/routes/common.hpp"

#include <string>

namespace ombrel::server {

Response with_protocol_header(Response reply) {
  reply.set(std::string(kProtocolHeader), std::to_string(kServerProtocolLevel));
  return reply;
}

}  // namespace ombrel::server
