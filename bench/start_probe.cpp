// One start of a window, for bench_window_start: the program's own window as its main opens it
// (PLACEWATCH_PROBE_PROGRAM), or a bare Qt Widgets window in a program linked against the
// libraries the CMake target gives it (PLACEWATCH_PROBE_TEXT: with one line of text). At the first
// paint it prints one line, "painted RSS_KIB CURL_MAPPED CHARTS_MAPPED" (1 when libcurl, or Qt
// Charts, is mapped), and ends;
// the time to that line is measured from outside, from before the process was started.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#ifdef PLACEWATCH_PROBE_PROGRAM
#include <iostream>

#include "app/SingleInstance.h"
#include "platform/Forms.h"
#include "window/GoogleU1.h"
#endif

namespace {

bool Mapped(const char* library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos) return true;
    return false;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The first paint of a top-level window; what is resident is read once the loop has handled what
// that paint left, as a user's idle window would be.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %ld %d %d\n", ResidentKiB(), Mapped("/libcurl") ? 1 : 0,
                            Mapped("/libQt6Charts") ? 1 : 0);
                std::fflush(stdout);
                QApplication::closeAllWindows();
                QApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    FirstPaint firstPaint;
#ifdef PLACEWATCH_PROBE_PROGRAM
    // The window's start as the program's main makes it.
    platform::TApplication application(argc, argv);
    application.Title = "Placewatch";
    if (!app::PrepareStateFolder(false, std::cerr)) return 2;
    const auto lock = app::ClaimInstance(false, std::cerr);
    if (!lock) return 3;
    platform::CloseOnSessionEnd sessionEnd;
    qApp->installEventFilter(&firstPaint);
    auto form = std::make_unique<TForm1>();
    form->ShowCentered();
    return application.Run();
#else
    QApplication application(argc, argv);
    application.installEventFilter(&firstPaint);
    QWidget window;
    window.resize(640, 480);
#ifdef PLACEWATCH_PROBE_TEXT
    // Any text at all: the fonts' configuration read, a font loaded, its glyphs shaped.
    auto* label = new QLabel(QStringLiteral("Keyword"), &window);
    label->move(10, 10);
#endif
    window.show();
    return QApplication::exec();
#endif
}
