// placewatch-browser: the browser engine Placewatch starts on first need. It loads result pages
// with JavaScript on and answers over its stdin and stdout (browser/Protocol.h). Arguments:
// "--offscreen" for a run where nobody can answer a window, then the profile folder, escaped
// (EscapeArgument). A crash here costs Placewatch one failed attempt, never its window.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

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
    add(browser::engine::BuildFlags());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
}

// The profile folder as the engine can be given it. A QString holds a path only when its bytes
// are UTF-8; any other folder is reached through a link of our own, in a folder only we can read.
class ProfileFolder {
public:
    explicit ProfileFolder(const std::string& bytes) {
        ::mkdir(bytes.c_str(), 0755);
        path_ = QFile::decodeName(QByteArray::fromStdString(bytes));
        if (QFile::encodeName(path_).toStdString() == bytes) return;
        std::string temp =
            QFile::encodeName(QDir::tempPath()).toStdString() + "/placewatch-browser-XXXXXX";
        if (::mkdtemp(temp.data()) == nullptr) return;
        linkFolder_ = temp;
        link_ = temp + "/profile";
        if (::symlink(bytes.c_str(), link_.c_str()) != 0) return;
        path_ = QFile::decodeName(QByteArray::fromStdString(link_));
    }
    ~ProfileFolder() {
        if (!link_.empty()) ::unlink(link_.c_str());
        if (!linkFolder_.empty()) ::rmdir(linkFolder_.c_str());
    }
    ProfileFolder(const ProfileFolder&) = delete;
    ProfileFolder& operator=(const ProfileFolder&) = delete;

    const QString& Path() const { return path_; }

private:
    QString path_;
    std::string linkFolder_, link_;
};

}  // namespace

int main(int argc, char** argv) {
    int next = 1;
    const bool offscreen = argc > next && std::strcmp(argv[next], "--offscreen") == 0;
    if (offscreen) ++next;
    if (argc != next + 1) return 2;
    const std::optional<std::string> profileBytes = browser::UnescapeArgument(argv[next]);
    if (!profileBytes || profileBytes->empty()) return 2;
    // A scheduled run has no screen; the engine still reads pages, it only cannot ask a user.
    if (offscreen ||
        (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
         qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareEngineEnvironment();
    // Made before the engine and kept until it has gone: the engine writes its cookies out as it
    // shuts down, after the profile, and through the link where there is one.
    const ProfileFolder folder(*profileBytes);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QWebEngineProfile profile(QStringLiteral("Placewatch"));
    // Cookies (a consent given once stays given) and nothing else, all in the one folder.
    profile.setPersistentStoragePath(folder.Path());
    profile.setCachePath(folder.Path());
    profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile.setHttpUserAgent(QString::fromStdString(
        browser::WithoutToolkitToken(profile.httpUserAgent().toStdString())));

    browser::engine::Session session(&profile);
    if (const int delay = browser::engine::ReadyDelayMs(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    session.Send({"ready", {std::to_string(session.ResultsWaitMs())}});
    return app.exec();
}
