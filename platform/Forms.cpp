#include "platform/Forms.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "platform/Controls.h"
#include "platform/QtText.h"
#include "platform/Seams.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

std::function<void(unsigned)>& SleepOverride() {
    static std::function<void(unsigned)> sleeper;
    return sleeper;
}

}  // namespace

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon of the desktop entry, drawn from the same picture, so no image plugin is needed to show
// it. Each size is drawn when it is first asked for, not at the start: a desktop that shows the
// icon from the desktop entry never asks for any.
class ProgramIcon final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0) return {};
        auto drawn = drawn_.find(side);
        if (drawn == drawn_.end()) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            Picture().render(&painter);
            painter.end();
            drawn = drawn_.emplace(side, QPixmap::fromImage(image)).first;
        }
        return drawn->second;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        Picture().render(painter, rect);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : kIconSizes) sizes.append(QSize(side, side));
        return sizes;
    }
    QIconEngine* clone() const override { return new ProgramIcon; }

private:
    QSvgRenderer& Picture() {
        if (!picture_)
            picture_ =
                std::make_unique<QSvgRenderer>(QStringLiteral(":/placewatch/placewatch.svg"));
        return *picture_;
    }

    std::unique_ptr<QSvgRenderer> picture_;
    std::map<int, QPixmap> drawn_;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QApplication>(argc, argv);
    Application = this;
    QApplication::setWindowIcon(QIcon(new ProgramIcon));
    // Lets a Wayland desktop match the window to its desktop entry, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PLACEWATCH_APP_ID));
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int TApplication::Run() {
    return QApplication::exec();
}

void Sleep(unsigned milliseconds) {
    if (SleepOverride()) {
        SleepOverride()(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool PauseHandlingMessages(unsigned milliseconds, const std::function<bool()>& goOn) {
    if (SleepOverride()) {
        SleepOverride()(milliseconds);
        return goOn();
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(int(milliseconds));
    while (goOn() && wake.isActive()) Application->HandleMessage();
    return goOn();
}

void SetSleepForTesting(std::function<void(unsigned)> sleeper) {
    SleepOverride() = std::move(sleeper);
}

// ---- The end of the session -------------------------------------------------------------------

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile std::sig_atomic_t g_wakeWrite = -1;
int g_wakeRead = -1;
struct sigaction g_previous[std::size(kEndSignals)];

// Only async-signal-safe calls: one byte into the pipe, errno kept for the interrupted code.
extern "C" void WakeOnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (g_wakeWrite >= 0) {
        const ssize_t written = ::write(g_wakeWrite, &byte, 1);
        static_cast<void>(written);  // a full pipe already holds a wake-up
    }
    errno = saved;
}

// Closes a modal box once its loop runs, with the answer that changes nothing (Cancel, or the
// only OK); what it said goes to standard error, where a session's log keeps it.
void CloseBox(QWidget* widget) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog == nullptr || !dialog->isModal()) return;
    QMetaObject::invokeMethod(
        dialog,
        [box = QPointer<QDialog>(dialog)] {
            if (!box || !box->isVisible()) return;
            if (auto* message = qobject_cast<QMessageBox*>(box.data()))
                std::cerr << message->windowTitle().toStdString() << ": "
                          << message->text().toStdString() << std::endl;
            box->reject();
        },
        Qt::QueuedConnection);
}

// Once the session has ended, every box that shows is closed: nobody is there to answer it.
class BoxCloser final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            CloseBox(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

CloseOnSessionEnd::CloseOnSessionEnd() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(g_wakeRead, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        char drain[64];
        while (::read(g_wakeRead, drain, sizeof drain) > 0) {
        }
        CloseWatched();
    });
    struct sigaction action {};
    action.sa_handler = WakeOnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &g_previous[i]);
    // The session manager asks before it ends the session; the save must not wait for the kill.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, notifier_.get(),
                     [this](QSessionManager&) { CloseWatched(); });
}

CloseOnSessionEnd::~CloseOnSessionEnd() {
    if (boxCloser_) qApp->removeEventFilter(boxCloser_.get());
    if (!notifier_) return;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
    notifier_.reset();
    const int writeEnd = g_wakeWrite;
    g_wakeWrite = -1;
    ::close(writeEnd);
    ::close(g_wakeRead);
    g_wakeRead = -1;
}

void CloseOnSessionEnd::Watch(TForm* form) {
    form_ = form;
    if (form_ != nullptr && requested_ && notifier_)
        QMetaObject::invokeMethod(
            notifier_.get(), [this] { CloseWatched(); }, Qt::QueuedConnection);
}

void CloseOnSessionEnd::WatchRun(std::function<void()> stop) {
    stop_ = std::move(stop);
}

void CloseOnSessionEnd::CloseWatched() {
    requested_ = true;
    if (stop_) {
        requested_ = false;
        stop_();
        return;
    }
    CloseBoxes();
    if (form_ == nullptr || !form_->IsShown()) return;
    requested_ = false;
    form_->Close();
}

void CloseOnSessionEnd::CloseBoxes() {
    ended_ = true;
    if (Application != nullptr) Application->EndSession();
    if (boxCloser_) return;
    boxCloser_ = std::make_unique<BoxCloser>();
    qApp->installEventFilter(boxCloser_.get());
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) CloseBox(widget);
}

void SilenceQtWarnings() {
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) standard(type, context, message);
        });
}

void PostToUiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace platform
