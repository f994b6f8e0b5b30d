/*
 * Drives the notification functions with a fake whose `available` flag plays the server, switched
 * off midway to check that an earlier answer is not remembered; the escaping cases need no
 * notifier.
 */
#include "app/platform/notifications.hpp"

#include <gtest/gtest.h>

#include "app/platform/fakes.hpp"

namespace ombrel::app::platform {
namespace {

TEST(Notifications, PermissionFollowsWhetherAServerAnswers) {
  FakeNotifier notifier;
  EXPECT_TRUE(notification_permission_granted(&notifier));
  EXPECT_EQ(request_notification_permission(&notifier), "granted");
  notifier.available = false;
  EXPECT_FALSE(notification_permission_granted(&notifier));
  EXPECT_EQ(request_notification_permission(&notifier), "denied");
  EXPECT_FALSE(notification_permission_granted(nullptr));
  EXPECT_EQ(request_notification_permission(nullptr), "denied");
}

TEST(Notifications, AnUnshownNotificationIsAFailure) {
  FakeNotifier notifier;
  EXPECT_TRUE(show_system_notification(&notifier, "Ombrel", "3 nouvelles notifications"));
  EXPECT_EQ(notifier.shown, (std::vector<std::pair<std::string, std::string>>{{"Ombrel", "3 nouvelles notifications"}}));
  notifier.available = false;
  auto refused = show_system_notification(&notifier, "Ombrel", "x");
  // Stops the test here on an unexpected success, since error() may not be read from an expected
  // that holds a value.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "aucun service de notification ne répond");
  EXPECT_FALSE(show_system_notification(nullptr, "Ombrel", "x"));
  // Still the one entry of the first call: neither the refused call nor the null notifier added
  // another.
  EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST(Notifications, MarkupInTheBodyIsShownAsWritten) {
  struct Case {
    std::string_view body;
    bool markup;
    std::string_view sent;
  };
  // The guillemets and accented letters must come through unchanged beside the escaped characters.
  // The third row has markup off, so even its <b> is sent as it stands.
  const Case cases[] = {
      {"bob vous a assigné « <img src=\"http://x/y\"> & co »", true,
       "bob vous a assigné « &lt;img src=&quot;http://x/y&quot;&gt; &amp; co »"},
      {"l'équipe <b>", true, "l&apos;équipe &lt;b&gt;"},
      {"bob vous a assigné « <b> »", false, "bob vous a assigné « <b> »"},
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(notification_body_for(c.body, c.markup), c.sent) << c.body;
}

}  // namespace
}  // namespace ombrel::app::platform
