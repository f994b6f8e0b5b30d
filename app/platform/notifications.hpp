// The shell's notification service as the page calls it: whether system
// notifications may be shown, asking for that permission, and showing one.
// The permission is the desktop's own: granted while a notification server
// answers, refused otherwise (there is no per-application switch to ask).
//
// Thread safety: main thread (libnotify talks D-Bus synchronously).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/platform/services.hpp"

namespace ombrel::app::platform {

// No notifier at all (a headless host) counts as no server.
bool notification_permission_granted(Notifier* notifier);

// "granted" or "denied", as the web's permission texts.
std::string request_notification_permission(Notifier* notifier);

// Shows {title, body}; "aucun service de notification ne répond" when none
// answered, so a caller can keep the notification for a later delivery.
std::expected<void, std::string> show_system_notification(Notifier* notifier, std::string_view title,
                                                          std::string_view body);

// The body as sent to a server: servers that read markup get the text with
// its markup characters escaped, so a task title written by a peer shows as
// written and never becomes a link or an image fetched from elsewhere.
std::string notification_body_for(std::string_view body, bool server_reads_markup);

}  // namespace ombrel::app::platform
