// LoopbackHost: the page and the command bridge served over HTTP on
// 127.0.0.1, so that a headless browser drives the real page against the real
// native side. A test and development tool, never an option of the program.
//
// Access: the host starts with a fresh random token. The address handed to the
// browser is `http://127.0.0.1:<port>/?token=<token>`; the host checks the
// token, sets the cookie `ombrel_loopback_<port>=<token>` (HttpOnly, SameSite=Strict;
// named after the port, since a browser shares cookies between the ports of a host)
// and redirects to `/`. Every request needs that cookie; POSTs also need
// `Origin: http://127.0.0.1:<port>`. Commands are `POST /ipc/<command>`,
// answered like the window's `ipc` scheme; events reach the page as
// server-sent events on `/events`, each `{"event": name, "payload": value}`.
//
// Any local process can reach the port, so nothing a client without the token
// does may cost more than a bounded amount: the host reads the header of a
// request first and decides on it alone (cookie, Origin, route, declared
// length; a refusal closes the connection, its body unread), and only reads
// the body of a command it will run, up to `body_limit` (413 above it). Every
// read and write has a deadline, but for the read that an event stream keeps
// open to notice at once that its client left, and a command's own run. At
// most `max_connections` are open: a new one displaces the
// connection that has waited longest for a request header, or is closed at
// once when every open connection is busy.
//
// Thread safety: `start` and `stop` from one thread, never from a task of the
// runtime; the connections are served by the runtime's workers, which must
// keep running until `stop` returns; `emit` may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/asset_scheme.hpp"
#include "app/platform/ipc.hpp"
#include "app/platform/served_files.hpp"
#include "app/platform/services.hpp"
#include "runtime/task_runtime.hpp"

namespace ombrel::app::platform {

struct LoopbackLimits {
  std::size_t max_connections = 512;
  std::size_t body_limit = 512u * 1024 * 1024;
  // From the connection's start, or the end of the previous answer, to the
  // end of the next request's header: idle keep-alive connections close here.
  std::chrono::milliseconds header_timeout{15'000};
  std::chrono::milliseconds body_timeout{120'000};
  std::chrono::milliseconds write_timeout{15'000};
  // Events not yet written to a slow stream; above this the stream closes.
  std::size_t event_backlog = 8u * 1024 * 1024;
};

class LoopbackHost final : public EventSink {
 public:
  LoopbackHost(TaskRuntime& runtime, PageFiles page, IpcHandler ipc, LoopbackLimits limits = {});
  ~LoopbackHost() override;

  // Stored assets under `/ombrel-asset/` (GET, with the cookie), answered as
  // the window's `ombrel-asset` scheme answers. Before `start`.
  void set_asset_handler(AssetHandler handler);

  // Listens on 127.0.0.1:`port` (0: any free port). An error text on failure.
  std::optional<std::string> start(std::uint16_t port = 0);
  // Closes the listener and every connection, and returns once none is served.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  std::string origin() const;  // http://127.0.0.1:<port>
  std::string cookie_name() const;  // ombrel_loopback_<port>
  std::string entry_url() const;
  // Connections open now, event streams included.
  std::size_t open_connections() const;

  void emit(std::string_view event, std::string_view payload_json) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace ombrel::app::platform
