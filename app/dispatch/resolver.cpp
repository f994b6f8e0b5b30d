/*
 * Encodes a rejection's text as a JSON string before passing it to the one-shot answer.
 */
#include "app/dispatch/resolver.hpp"

#include "json/writer.hpp"

namespace ombrel::app {

void Resolver::reject(std::string_view error_text) {
  std::string body;
  json::write_string(body, error_text);
  answer({Reply::Kind::Error, std::move(body)});
}

}  // namespace ombrel::app
