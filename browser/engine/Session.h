// The helper's side of the pipe: reads requests from stdin, runs one fetch at a time in the
// engine, and writes the outcome to stdout.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "browser/Protocol.h"

class QLabel;
class QLineEdit;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace browser::engine {

// The challenge or consent page live, for the user to answer, under a line that names the
// keyword it is for. Closing it or Escape ends the attempt. Above the page also: its address, and
// whether the connection to it is secure, so a page from anyone on the way cannot pass for the
// service's.
class ServiceWindow : public QWidget {
    Q_OBJECT
public:
    ServiceWindow(QWebEnginePage* page, const QString& keyword);
    QWebEngineView* View() const { return view_; }
    void ShowAddress(const QUrl& url);
    QString Address() const;
    QString Security() const;
    // The line above the page.
    QString Note() const;

signals:
    void Dismissed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* address_;
    QLabel* security_;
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
    FetchJob(QWebEngineProfile* profile, int id, const QUrl& url, qint64 waitMs,
             const QString& keyword = {}, Device device = Device::Desktop);
    ~FetchJob() override;
    QWebEnginePage* Page() const { return page_; }
    ServiceWindow* Window() const { return window_.data(); }
    // The page's load has ended well (its scripts may still be writing results).
    bool Loaded() const { return loaded_; }

signals:
    void Replied(const browser::Message& reply);

private:
    void Probe();
    void Finish(const Message& reply);
    // What the page's engine tells of its own fate: its process gone, a load that failed.
    void WatchPage();
    void LoadChanged(const QWebEngineLoadingInfo& info);
    // The wait for results, kept apart from the probe so a page that holds its engine cannot hold
    // the wait too; suspended while the user answers the service's window.
    void WaitEnded();
    // The service's window for the user to answer, only for a page on the service's own hosts.
    void ShowWindow();
    void WindowMoved(const QUrl& url);
    Message Failed(const std::string& reason) const;

    int id_;
    qint64 waitMs_;
    QString keyword_;
    QWebEnginePage* page_;
    QPointer<ServiceWindow> window_;
    QPointer<QWebEngineView> phoneView_;  // the phone's viewport of a phone's fetch
    QTimer probe_;
    QTimer wait_;
    QTimer lastLook_;
    bool probing_ = false;
    bool done_ = false;
    bool loaded_ = false;
};

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QWebEngineProfile* profile);
    void Send(const Message& message);
    FetchJob* Current() const { return job_.get(); }
    // The wait of the fetches that start from now on; only the testing build's commands change it.
    // Placewatch is told, as its own limit on a fetch follows it.
    qint64 ResultsWaitMs() const { return resultsWaitMs_; }
    void SetResultsWaitMs(qint64 ms);
    // While held, the fetches' replies wait here instead of going out (the testing build's
    // commands only: a reply that comes late, after the fetch was cancelled).
    void HoldReplies(bool hold);
    std::size_t HeldReplies() const { return held_.size(); }

private:
    void ReadInput();
    void Handle(const Message& message);
    void EndJob();
    void Reply(const Message& reply);

    QWebEngineProfile* profile_;
    QSocketNotifier input_;
    std::string buffer_;
    std::unique_ptr<FetchJob> job_;
    qint64 resultsWaitMs_;
    bool holding_ = false;
    std::vector<Message> held_;
};

// The engine's address for a fetch's url (EngineAddress); invalid when the engine cannot read it.
QUrl FetchUrl(const std::string& url);

// Commands a test sends to reach the page inside the helper; only the testing build knows any.
// Returns the reply, or nullopt when the command is unknown.
std::optional<Message> RunTestCommand(Session& session, const Message& command);
// Whether a service window can reach a user: not without a screen, except where the testing
// build's commands answer it.
bool ServiceWindowReachesUser();
// Chromium flags of the build: the testing build trusts the tests' own certificate authority,
// the user's build nothing beyond the system's.
std::string BuildFlags();

}  // namespace browser::engine
