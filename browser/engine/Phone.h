// A phone's fetch: its viewport, the user agent the profile presents, and the page laid out as a
// phone's browser lays it out.
#pragma once

#include <QSize>

#include "browser/Protocol.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace browser::engine {

// A current phone's viewport in CSS pixels.
inline constexpr QSize kPhoneViewport(412, 915);

// The profile's user agent for the next fetch: the one it was set up with for a desktop's, the
// same engine as a phone's for a phone's. One fetch runs at a time, so the profile can switch.
void PresentAs(QWebEngineProfile* profile, Device device);

// A page that is laid out in a phone's viewport (a view never on screen) and tells its scripts of
// a touch screen.
QWebEngineView* LoadAsPhone(QWebEnginePage* page);

}  // namespace browser::engine
