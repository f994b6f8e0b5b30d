// ExistingInstall: whether app.db existed before this start, noted once by
// the setup hook; the release notes are due only after an earlier run.
//
// Thread safety: a plain value, managed once and then only read.
#pragma once

namespace ombrel::app {

struct ExistingInstall {
  bool value = false;
};

}  // namespace ombrel::app
