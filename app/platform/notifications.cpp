/*
 * Turns what a Notifier reports into the page's permission texts and error string, keeping no
 * state: the server is asked afresh on each call, and a null notifier gives the same answer as a
 * silent one.
 */
#include "app/platform/notifications.hpp"

namespace ombrel::app::platform {

bool notification_permission_granted(Notifier* notifier) { return notifier && notifier->server_answers(); }

std::string request_notification_permission(Notifier* notifier) {
  return notification_permission_granted(notifier) ? "granted" : "denied";
}

std::expected<void, std::string> show_system_notification(Notifier* notifier, std::string_view title,
                                                          std::string_view body) {
  if (!notifier || !notifier->notify(title, body))
    return std::unexpected(std::string("aucun service de notification ne répond"));
  return {};
}

std::string notification_body_for(std::string_view body, bool server_reads_markup) {
  if (!server_reads_markup) return std::string(body);
  std::string escaped;
  escaped.reserve(body.size());
  // Going byte by byte is fine for UTF-8, whose multi-byte sequences contain no ASCII. Only input
  // is examined, so the & of an added entity is not escaped again.
  for (char c : body) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace ombrel::app::platform
