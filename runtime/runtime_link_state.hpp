// The shared state behind every link of one runtime (runtime/ only).
#pragma once

#include <mutex>

#include "runtime/runtime_link.hpp"

namespace ombrel {

struct RuntimeLink::State {
  std::mutex mutex;
  TaskRuntime* runtime = nullptr;  // null once the runtime began to stop

  void close();
};

}  // namespace ombrel
