// SpellcheckSwitch: whether the web view checks spelling; true at every
// start, never stored. The command `set_spellcheck_enabled` writes it and the
// context menu reads it when it builds its switch.
//
// Thread safety: an atomic boolean.
#pragma once

#include <atomic>

namespace ombrel::app {

struct SpellcheckSwitch {
  std::atomic<bool> enabled{true};
};

}  // namespace ombrel::app
