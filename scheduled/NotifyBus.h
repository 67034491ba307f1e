// The run's notification on the session bus's notification service (org.freedesktop.Notifications).
#pragma once

#include <functional>
#include <string>

#include "scheduled/Notify.h"

namespace scheduled {

// How long a run waits for a click on its notification before it ends (the notification stays).
inline constexpr int kClickWaitMinutes = 15;

// Shows note. Where a desktop can show a window and the service offers actions, a click on it
// calls open with note.site; the call then waits for the click or the notification's close (at
// most kClickWaitMinutes). Nothing, and no error, without a session bus or a service on it. Needs
// the application object.
void ShowNotification(const Notification& note,
                      const std::function<void(const std::string& site)>& open);

// The run's notification, whose click starts this program's window on the site's history.
void NotifyRun(const RunNews& news);

}  // namespace scheduled
