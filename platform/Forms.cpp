#include "platform/Forms.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <thread>

#include "platform/QtText.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

std::function<void(unsigned)>& SleepOverride() {
    static std::function<void(unsigned)> sleeper;
    return sleeper;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) {
        app_ = new QApplication(argc, argv);
        ownsApp_ = true;
    }
    Application = this;
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
    if (ownsApp_) delete static_cast<QApplication*>(app_);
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

void SetSleepForTesting(std::function<void(unsigned)> sleeper) {
    SleepOverride() = std::move(sleeper);
}

std::string ShortDateToday() {
    return FromQString(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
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
