// Every built route handler by its route name, as the router takes them.
#pragma once

#include "server/server.hpp"

namespace ombrel::server {

RouteHandlers route_handlers();

}  // namespace ombrel::server
