// The process-wide secret with which the application and its page
// authenticate to their own workspace server: 64 lower-case hexadecimal
// digits (two random UUIDs without their hyphens), made at first use and
// fixed until the process ends. It lives in memory only: never written to a
// file or a database, never logged.
//
// Thread safety: the first use is made once whatever the thread; later reads
// are plain reads of a fixed text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::app {

const std::string& local_sync_secret();

// The `Authorization` value for a request to the program's own server on
// behalf of a local workspace: "Bearer " and the secret.
std::string local_sync_bearer();

// Sets (or replaces) the `authorization` header of a request under
// construction to the local bearer.
void with_local_sync_bearer(std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace ombrel::app
