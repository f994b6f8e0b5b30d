// A workspace server on 127.0.0.1 (four threads, logs silenced) serving one
// workspace per size, named "w<size>", each with the owner "p-owner" and the
// token `kServedOwnerToken`: the push and sync-round benchmarks' server. A
// bench may fill each workspace (`fill`, given its file and size) before the
// server starts.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/access/auth.hpp"
#include "core/testing/bench_support.hpp"
#include "server/http/log.hpp"
#include "server/routes/routes.hpp"

inline const std::string kServedOwnerToken(64, 'c');

class ServedWorkspaces {
 public:
  using Fill = std::function<void(ombrel::db::Connection&, int size)>;
  ServedWorkspaces(const std::filesystem::path& data_dir, const std::vector<int>& sizes, const Fill& fill = {}) {
    using namespace ombrel;
    namespace asio = boost::asio;
    server::set_server_log_sink([](server::LogStream, const std::string&) {});
    for (int n : sizes) {
      // Built in steps: g++ 12 reads "w" + to_string(n) + ".db", inlined, as an overlapping copy.
      std::string name = "w";
      name += std::to_string(n);
      name += ".db";
      auto served = ombrel::testing::migrated_workspace(data_dir / name);
      ombrel::testing::must(provision_workspace_owner(
          served, WorkspaceOwner{"p-owner", "anne", "Anne", "", "#000"}, kServedOwnerToken, 1));
      if (fill) fill(served, n);
    }
    server::ServerConfig config;
    config.data_dir = data_dir;
    std::promise<std::uint16_t> bound;
    server::ServerHooks hooks{server::route_handlers(),
                              [&](const server::Endpoint& e) { bound.set_value(e.port()); }, {}, {}, {}, {}};
    asio::co_spawn(io_, server::run_workspace_server(config, server::FixedAddress{"127.0.0.1:0"}, hooks),
                   asio::detached);
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { io_.run(); });
    port_ = bound.get_future().get();
  }
  ~ServedWorkspaces() {
    io_.stop();
    for (auto& t : workers_) t.join();
  }
  ServedWorkspaces(const ServedWorkspaces&) = delete;
  ServedWorkspaces& operator=(const ServedWorkspaces&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  boost::asio::io_context io_{4};
  std::vector<std::thread> workers_;
  std::uint16_t port_ = 0;
};
