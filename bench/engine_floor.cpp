// The engine's floor for bench_browser: the least a program can do to read the benchmark's
// result pages with Qt WebEngine. One QWebEnginePage for the whole run, as the helper keeps; it
// knows the page, so it waits for exactly the results the benchmark writes into #rso (its first
// argument says how many) and reads their hrefs. Same profile kind and the same engine flags as
// the testing helper. stdin: one address a line; stdout: one line of tab-separated links a page.
// With "loaded" as its third argument it takes each page as a bare page would, on loadFinished,
// and writes its serialised HTML instead: its length on a line, then its bytes.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cstdlib>
#include <string>

namespace {

class FloorPage : public QWebEnginePage {
public:
    FloorPage(QWebEngineProfile* profile, int results, bool onLoad) : QWebEnginePage(profile) {
        if (onLoad) {
            connect(this, &QWebEnginePage::loadFinished, this, [this](bool) {
                runJavaScript(QStringLiteral("document.documentElement.outerHTML"),
                              [](const QVariant& html) {
                                  const std::string bytes = html.toString().toStdString();
                                  const std::string line = std::to_string(bytes.size()) + "\n";
                                  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0 ||
                                      ::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0)
                                      std::exit(1);
                              });
            });
            return;
        }
        QWebEngineScript ready;
        ready.setInjectionPoint(QWebEngineScript::DocumentCreation);
        ready.setWorldId(QWebEngineScript::MainWorld);
        ready.setSourceCode(
            QStringLiteral(
                "(function(){var said=false;function look(){if(!said&&document.querySelectorAll("
                "'#rso a h3').length>=%1){said=true;console.debug('floor:ready');}}"
                "new MutationObserver(look).observe(document,{childList:true,subtree:true});})()")
                .arg(results));
        scripts().insert(ready);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        if (message != QLatin1String("floor:ready")) return;
        runJavaScript(QStringLiteral("Array.prototype.map.call(document.querySelectorAll("
                                     "'#rso a'),function(a){return a.getAttribute('href');})"
                                     ".join('\\t')"),
                      [](const QVariant& links) {
                          const std::string line = links.toString().toStdString() + "\n";
                          if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::exit(1);
                      });
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // As the helper: where no screen is, the page is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = "--disable-background-timer-throttling --disable-renderer-backgrounding";
    if (const char* proxy = std::getenv("http_proxy"))
        flags += QByteArray(" --proxy-server=") + proxy + " --proxy-bypass-list=<-loopback>";
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        flags += " --disable-gpu";
    // As the testing helper: the loopback service's https, with the tests' own authority.
    flags += " --ignore-certificate-errors-spki-list=" PLACEWATCH_TEST_CA_SPKI;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    QWebEngineProfile profile(QStringLiteral("Floor"));
    profile.setPersistentStoragePath(folder);
    profile.setCachePath(folder);
    profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    FloorPage page(&profile, std::atoi(argv[1]), argc == 4 && std::string(argv[3]) == "loaded");

    std::string buffer;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        buffer.append(chunk, std::size_t(n));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            page.load(QUrl(QString::fromStdString(buffer.substr(0, end))));
            buffer.erase(0, end + 1);
        }
    });
    if (::write(STDOUT_FILENO, "ready\n", 6) < 0) return 1;
    return app.exec();
}
