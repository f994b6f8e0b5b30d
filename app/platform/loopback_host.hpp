// LoopbackHost: the page and the command bridge served over HTTP on
// 127.0.0.1, so that a headless browser drives the real page against the real
// native side. A test and development tool, never an option of the program.
//
// Access: the host starts with a fresh random token. The address handed to the
// browser is `http://127.0.0.1:<port>/?token=<token>`; the host checks the
// token, sets the cookie `ombrel_loopback=<token>` (HttpOnly, SameSite=Strict)
// and redirects to `/`. Every request needs that cookie; POSTs also need
// `Origin: http://127.0.0.1:<port>`. Commands are `POST /ipc/<command>`,
// answered like the window's `ipc` scheme; events reach the page as
// server-sent events on `/events`, each `{"event": name, "payload": value}`.
//
// Thread safety: `start` and `stop` from one thread; the host serves each
// connection on a thread of its own; `emit` may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/ipc.hpp"
#include "app/platform/served_files.hpp"
#include "app/platform/services.hpp"

namespace ombrel::app::platform {

class LoopbackHost final : public EventSink {
 public:
  LoopbackHost(PageFiles page, IpcHandler ipc);
  ~LoopbackHost() override;

  // Listens on 127.0.0.1:`port` (0: any free port). An error text on failure.
  std::optional<std::string> start(std::uint16_t port = 0);
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  std::string origin() const;  // http://127.0.0.1:<port>
  std::string entry_url() const;

  void emit(std::string_view event, std::string_view payload_json) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace ombrel::app::platform
