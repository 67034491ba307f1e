// placewatch-browser: the browser engine Placewatch starts on first need. It loads result pages
// with JavaScript on and answers over its stdin and stdout (browser/Protocol.h); the only
// argument is the profile folder. A crash here costs Placewatch one failed attempt, never its
// window.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QWebEngineProfile>
#include <cstdlib>
#include <string>

#include "browser/ResultLinks.h"
#include "browser/engine/Session.h"

namespace {

// Set before the engine starts: it reads them once.
void PrepareEngineEnvironment() {
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::string flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    auto add = [&flags](const std::string& more) {
        if (more.empty()) return;
        if (!flags.empty()) flags += ' ';
        flags += more;
    };
    const char* proxy = std::getenv("http_proxy");
    if (!proxy) proxy = std::getenv("HTTP_PROXY");
    const char* noProxy = std::getenv("no_proxy");
    if (!noProxy) noProxy = std::getenv("NO_PROXY");
    add(browser::ProxyFlags(proxy ? proxy : "", noProxy ? noProxy : ""));
    // The engine's pages are never on screen until a service window shows one; unthrottled, so
    // the timers that write today's results run at once.
    add("--disable-background-timer-throttling --disable-renderer-backgrounding");
    // Without a display there is no GPU to draw with.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) add("--disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // A scheduled run has no screen; the engine still reads pages, it only cannot ask a user.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QWebEngineProfile profile(QStringLiteral("Placewatch"));
    // Cookies (a consent given once stays given) and nothing else, all in the one folder.
    profile.setPersistentStoragePath(folder);
    profile.setCachePath(folder);
    profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile.setHttpUserAgent(QString::fromStdString(
        browser::WithoutToolkitToken(profile.httpUserAgent().toStdString())));

    browser::engine::Session session(&profile);
    session.Send({"ready", {}});
    return app.exec();
}
