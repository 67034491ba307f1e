#include "scheduled/NotifyBus.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/CodePage.h"
#include "base/Files.h"

namespace scheduled {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kConnection = QStringLiteral("placewatch-notification");
constexpr int kCallTimeoutMs = 10000;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The session bus the desktop announced, or its usual socket; never one started for us, so a run
// under cron starts no bus of its own.
QString SessionBusAddress() {
    if (Set("DBUS_SESSION_BUS_ADDRESS"))
        return QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!Set("XDG_RUNTIME_DIR")) return {};
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return QStringLiteral("unix:path=") + QString::fromLocal8Bit(socket.c_str());
}

QString Utf8(const std::string& ansi) {
    return QString::fromStdString(base::AnsiToUtf8(ansi));
}

// The call's reply, waited for on the event loop so a service in this very process can answer.
QDBusMessage Call(QDBusConnection& bus, const QString& method, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(args);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, kCallTimeoutMs));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return watcher.reply();
}

// The answer to our notification: a click on it, or its close. Listened for before the
// notification goes out, so an answer that comes at once is not missed; each is kept until the
// notification's id is known.
class Answer : public QObject {
    Q_OBJECT
public:
    // True once the notification of id was clicked or closed.
    bool Given() const {
        return std::find(closed_.begin(), closed_.end(), id_) != closed_.end() || Clicked();
    }
    bool Clicked() const {
        return std::find(clicked_.begin(), clicked_.end(), id_) != clicked_.end();
    }
    void WaitFor(uint id) {
        id_ = id;
        if (Given()) return;
        QTimer::singleShot(kClickWaitMinutes * 60 * 1000, &loop_, &QEventLoop::quit);
        loop_.exec();
    }

public Q_SLOTS:
    void ActionInvoked(uint id, const QString& action) {
        if (action == QStringLiteral("default")) clicked_.push_back(id);
        if (id_ != 0 && Given()) loop_.quit();
    }
    void NotificationClosed(uint id, uint) {
        closed_.push_back(id);
        if (id_ != 0 && Given()) loop_.quit();
    }

private:
    uint id_ = 0;
    std::vector<uint> clicked_, closed_;
    QEventLoop loop_;
};

void Show(QDBusConnection& bus, const Notification& note,
          const std::function<void(const std::string&)>& open) {
    const QDBusMessage caps = Call(bus, QStringLiteral("GetCapabilities"), {});
    if (caps.type() != QDBusMessage::ReplyMessage) return;
    const QStringList offered = caps.arguments().value(0).toStringList();
    // A window needs a desktop to appear on.
    const bool clickable = open && !note.site.empty() &&
                           offered.contains(QStringLiteral("actions")) &&
                           (Set("DISPLAY") || Set("WAYLAND_DISPLAY"));
    QString body = Utf8(note.body);
    if (offered.contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();
    QStringList actions;
    Answer answer;
    if (clickable) {
        actions << QStringLiteral("default") << QStringLiteral("Show the history");
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &answer,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &answer,
                    SLOT(NotificationClosed(uint, uint)));
    }
    const QString id = QGuiApplication::desktopFileName();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), id);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    const QDBusMessage reply =
        Call(bus, QStringLiteral("Notify"),
             {QStringLiteral("Placewatch"), 0u, id, Utf8(note.summary), body, actions, hints, -1});
    if (reply.type() != QDBusMessage::ReplyMessage || !clickable) return;
    answer.WaitFor(reply.arguments().value(0).toUInt());
    if (answer.Clicked()) open(note.site);
}

}  // namespace

void ShowNotification(const Notification& note,
                      const std::function<void(const std::string& site)>& open) {
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, kConnection);
        if (bus.isConnected()) Show(bus, note, open);
    }
    QDBusConnection::disconnectFromBus(kConnection);
}

void NotifyRun(const RunNews& news) {
    // Nothing was run, and nothing stopped it: a site list without the named sites, say.
    if (news.sites == 0 && news.refused.empty()) return;
    ShowNotification(NotificationOf(news, news.minChange), [](const std::string& site) {
        QProcess::startDetached(QFile::decodeName(QByteArray::fromStdString(base::ProgramPath())),
                                {QStringLiteral("--history"), Utf8(site)});
    });
}

}  // namespace scheduled

#include "NotifyBus.moc"
