// The helper's side of the pipe: reads requests from stdin, runs one fetch at a time in the
// engine, and writes the outcome to stdout.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "browser/Protocol.h"

class QLabel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace browser::engine {

// The challenge or consent page live, for the user to answer, under a line that names the
// keyword it is for. Closing it or Escape ends the attempt.
class ServiceWindow : public QWidget {
    Q_OBJECT
public:
    ServiceWindow(QWebEnginePage* page, const QString& keyword);
    QWebEngineView* View() const { return view_; }
    // The line above the page.
    QString Note() const;

signals:
    void Dismissed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWebEngineView* view_;
    QLabel* note_;
};

// One page load, from the request until its links are read, it fails or it is cancelled.
class FetchJob : public QObject {
    Q_OBJECT
public:
    // waitMs: how long the page may take to show its results before the fetch fails; keyword:
    // what the page is for, named in the service's window. A phone's fetch loads in a phone's
    // viewport, with touch.
    FetchJob(QWebEngineProfile* profile, int id, const QString& url, qint64 waitMs,
             const QString& keyword = {}, Device device = Device::Desktop);
    ~FetchJob() override;
    QWebEnginePage* Page() const { return page_; }
    ServiceWindow* Window() const { return window_.data(); }

signals:
    void Replied(const browser::Message& reply);

private:
    void Probe();
    void Finish(const Message& reply);

    int id_;
    qint64 waitMs_;
    QString keyword_;
    QWebEnginePage* page_;
    QPointer<ServiceWindow> window_;
    QPointer<QWebEngineView> phoneView_;  // the phone's viewport of a phone's fetch
    QTimer probe_;
    QElapsedTimer waited_;
    bool probing_ = false;
    bool done_ = false;
};

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QWebEngineProfile* profile);
    void Send(const Message& message);
    FetchJob* Current() const { return job_.get(); }
    // The wait of the fetches that start from now on; only the testing build's commands change it.
    qint64 ResultsWaitMs() const { return resultsWaitMs_; }
    void SetResultsWaitMs(qint64 ms) { resultsWaitMs_ = ms; }

private:
    void ReadInput();
    void Handle(const Message& message);
    void EndJob();

    QWebEngineProfile* profile_;
    QSocketNotifier input_;
    std::string buffer_;
    std::unique_ptr<FetchJob> job_;
    qint64 resultsWaitMs_;
};

// Commands a test sends to reach the page inside the helper; only the testing build knows any.
// Returns the reply, or nullopt when the command is unknown.
std::optional<Message> RunTestCommand(Session& session, const Message& command);
// Whether a service window can reach a user: not without a screen, except where the testing
// build's commands answer it.
bool ServiceWindowReachesUser();

}  // namespace browser::engine
