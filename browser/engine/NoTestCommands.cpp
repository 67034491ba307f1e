// The helper users run knows no test commands.
#include <QGuiApplication>

#include "browser/engine/Session.h"

namespace browser::engine {

std::optional<Message> RunTestCommand(Session&, const Message&) {
    return std::nullopt;
}

bool ServiceWindowReachesUser() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

qint64 StartingWaitMs(qint64 usersWaitMs) {
    return usersWaitMs;
}

qint64 EmptyQuietMs(qint64 usersMs) {
    return usersMs;
}

int ReadyDelayMs() {
    return 0;
}

std::string BuildFlags() {
    return {};
}

}  // namespace browser::engine
