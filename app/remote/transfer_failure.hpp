#pragma once
// What a transfer that failed before its reply says to the user: the
// program's own French words for the network library's codes, so that no
// English of the library reaches a sentence on screen.

#include <curl/curl.h>

#include <string>

namespace ombrel::app::remote {

// `easy` is the handle that failed (read for the system's error number and
// whether a connection was made); `code` what the transfer returned.
std::string transfer_failure_text(CURL* easy, CURLcode code);

}  // namespace ombrel::app::remote
