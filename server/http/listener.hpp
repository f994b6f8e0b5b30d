// The HTTP side of the server: binding a listener and serving its
// connections with a Router behind the two request layers.
//
// Every connection has deadlines, so that no peer holds one for ever: an idle
// keep-alive connection closes after `idle_timeout`, a header must be whole
// within `header_timeout` of its first byte (and within `header_limit` bytes,
// else 431), a body must keep arriving (`body_inactivity`), an answer must be
// written within `write_timeout`. Bodies read whole (JSON, bytes) are read
// under a server-wide budget of bytes in flight (`body_budget_bytes`), since
// what a body costs to parse is a multiple of its size; requests over it
// wait. A failing accept (too many open files) neither ends the listener nor
// spins: it is logged once per streak and retried every 50 ms.
//
// Thread safety: a Service is shared, read-only, by every connection; each
// connection runs on its own strand of the io_context, and one whose
// requests are all there already lets the others run every 16 requests.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/semaphore.hpp"
#include "server/http/router.hpp"

namespace ombrel::server {

struct ServeLimits {
  std::chrono::milliseconds idle_timeout{45'000};
  std::chrono::milliseconds header_timeout{15'000};
  std::chrono::milliseconds body_inactivity{30'000};
  std::chrono::milliseconds write_timeout{30'000};
  std::uint32_t header_limit = 16 * 1024;
  // 16 MiB of bodies in flight: about 30 times that while they are parsed.
  std::size_t body_budget_bytes = 16u * 1024 * 1024;
};

struct Service {
  Service(Router r, std::vector<IpAddress> trusted, std::vector<std::string> origins, ServeLimits l = {})
      : router(std::move(r)),
        trusted_proxies(std::move(trusted)),
        allowed_origins(std::move(origins)),
        limits(l),
        body_budget(limits.body_budget_bytes) {}
  Router router;
  std::vector<IpAddress> trusted_proxies;
  std::vector<std::string> allowed_origins;
  ServeLimits limits;
  runtime::AsyncSemaphore body_budget;
};

// Whether another listener of this program may hold the same port on
// another address at once (the loopback and the every-address listeners of
// the sharing switch). Linux allows it only between sockets that both ask
// for it (SO_REUSEPORT) and belong to the same user. The first of the
// siblings binds alone before it shares, so that a port any other socket
// holds, even one that would share it (another run of this program), is
// still found taken.
enum class PortUse { Alone, FirstSibling, WithSibling };

// Binds "host:port" (an IPv6 host in brackets; port 0 for any free port).
std::expected<boost::asio::ip::tcp::acceptor, std::string> bind_listener(boost::asio::io_context& io,
                                                                        const std::string& address,
                                                                        PortUse use = PortUse::Alone);

// A bound listener: served by `serve_listener` until `stop_listener`, which
// closes the listening socket at once while accepted connections run to
// their end.
using Listener = std::shared_ptr<boost::asio::ip::tcp::acceptor>;
Listener make_listener(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor bound);
// Completes when the listener is stopped (empty text) or serving failed.
boost::asio::awaitable<std::string> serve_listener(Listener listener, std::shared_ptr<const Service> service);
void stop_listener(const Listener& listener);

}  // namespace ombrel::server
