/*
 * Finds a command by its exact name and runs it on the calling thread or as a runtime task, with
 * one shared way to log and reject a call that threw.
 */
#include "app/dispatch/dispatcher.hpp"

#include <memory>

#include "app/platform/log.hpp"

namespace ombrel::app {

void answer_internal_fault(Invocation& invocation, std::string_view what) {
  platform::write_log_line(platform::kAppLogPrefix, {"commande ", platform::outside(invocation.command),
                                                     " interrompue : ", platform::outside(what)});
  invocation.resolver.reject("erreur interne dans la commande " + invocation.command + " : " + std::string(what));
}

Dispatcher::Dispatcher(App& app, std::vector<CommandEntry> table) : app_(app), table_(std::move(table)) {
  index_.reserve(table_.size());
  // emplace keeps the first entry when a name is repeated.
  for (std::size_t i = 0; i < table_.size(); ++i) index_.emplace(table_[i].name, i);
}

bool Dispatcher::invoke(Invocation invocation) {
  auto found = index_.find(invocation.command);
  if (found == index_.end()) return false;
  const CommandEntry& entry = table_[found->second];
  if (entry.execution == Execution::Sync) {
    entry.run(app_, invocation);
    return true;
  }
  // The task owns the whole call from now on; nobody waits for it.
  auto owned = std::make_shared<Invocation>(std::move(invocation));
  // The task refers to this dispatcher and to an element of table_, so both must stay in place
  // until it ends.
  app_.runtime->spawn([this, &entry, owned] { entry.run(app_, *owned); });
  return true;
}

}  // namespace ombrel::app
