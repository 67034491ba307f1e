// The helper's side of the pipe: reads requests from stdin, runs one fetch at a time in the
// engine, on a page kept from one fetch to the next, and writes the outcome to stdout.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/Protocol.h"

class QLabel;
class QLineEdit;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace browser::engine {

// The page a run's fetches load into (one a device), so one renderer serves them all. A script of
// ours in each of its documents (watch.js) tells through a console message when the document is
// ready for its snapshot; other console messages are the page's and are dropped.
class ReadingPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ReadingPage(QWebEngineProfile* profile);
    // The documents loaded from now on are fetch id's, which waits waitMs for results: only their
    // word is taken.
    void WatchFor(int id, qint64 waitMs);

signals:
    // The document is ready, and this is its snapshot: how says which rule of watch.js took it
    // ("" titles and a short time unchanged, "settled" the longer time, "unsettled" it kept
    // changing) or "empty".
    void Ready(const browser::EngineSnapshot& snapshot);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;

private:
    QString mark_;
};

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

// One page load, from the request until Placewatch has its snapshot and is done with it, it
// fails or it is cancelled.
class FetchJob : public QObject {
    Q_OBJECT
public:
    // waitMs: how long the page may take to show its results before the fetch fails; keyword:
    // what the page is for, named in the service's window. home: the view a phone's page is laid
    // out in, which it goes back to after a service window showed it.
    FetchJob(ReadingPage* page, QWebEngineView* home, int id, const QUrl& url, qint64 waitMs,
             const QString& keyword = {});
    ~FetchJob() override;
    QWebEnginePage* Page() const { return page_; }
    int Id() const { return id_; }
    ServiceWindow* Window() const { return window_.data(); }
    // Ends the fetch without a reply and lets go of the page for the next one.
    void Leave();
    // The page's load has ended well (its scripts may still be writing results).
    bool Loaded() const { return loaded_; }
    // The page stopped answering: its renderer is held, and would hold the next fetch too.
    bool PageHeld() const { return pageHeld_; }
    // The engine has told how the page's load ended, well or not.
    bool LoadEnded() const { return loadEnded_; }
    // Placewatch read the snapshot as the service asking for a person: the service's window,
    // where one reaches a user; a failure where none does.
    void AskForPerson();
    // Placewatch read no result in the snapshot: another, after the document's next change or
    // once it has settled, within what is left of the wait.
    void Again();

signals:
    void Replied(const browser::Message& reply);

private:
    // Takes the document's snapshot and sends it (how: "http N"); with a failure, sends that with
    // the snapshot instead.
    void Snap(const std::string& how, const std::string& failure = {});
    void Send(EngineSnapshot snapshot);
    // The wait's end: one last look at the page, to say what stood in the results' place.
    void WaitEnded();
    void Finish(const Message& reply);
    // What the page's engine tells of its own fate: its process gone, a load that failed.
    void WatchPage();
    void LoadChanged(const QWebEngineLoadingInfo& info);
    // The service's window for the user to answer, only for a page on the service's own hosts.
    void ShowWindow();
    void WindowMoved(const QUrl& url);
    Message Failed(const std::string& reason, const EngineSnapshot& snapshot = {}) const;

    int id_;
    qint64 waitMs_;
    QString keyword_;
    // Weak: a page whose renderer is held goes as soon as its fetch has ended.
    QPointer<ReadingPage> page_;
    QPointer<QWebEngineView> home_;
    QPointer<ServiceWindow> window_;
    QTimer wait_;
    QTimer lastLook_;
    QElapsedTimer since_;
    bool snapping_ = false;
    // A snapshot went out and Placewatch has not yet said what it makes of it.
    bool sent_ = false;
    bool done_ = false;
    bool loaded_ = false;
    // A loaded page's snapshot that came before the engine told how its load ended.
    std::optional<EngineSnapshot> held_;
    bool pageHeld_ = false;
    bool loadEnded_ = false;
    bool startSaid_ = false;
};

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QWebEngineProfile* profile);
    ~Session() override;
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
    // How many pages the session has made (one a device for a run of fetches), and how many it
    // holds now: none once it has been idle a while.
    int PagesMade() const { return pagesMade_; }
    int PagesHeld() const { return int(bool(desktopPage_)) + int(bool(phonePage_)); }
    // How long it keeps its pages without a fetch; only the testing build's commands change it.
    void SetPageIdleMs(int ms) { idle_.setInterval(ms); }

private:
    void ReadInput();
    void Handle(const Message& message);
    void EndJob();
    void Reply(const Message& reply);

    QWebEngineProfile* profile_;
    QSocketNotifier input_;
    std::string buffer_;
    ReadingPage* PageFor(Device device);
    void DropPages();
    // A desktop's and a phone's page, each made at its first fetch and kept for the rest; the
    // phone's is laid out in a phone's viewport.
    std::unique_ptr<ReadingPage> desktopPage_;
    std::unique_ptr<ReadingPage> phonePage_;
    std::unique_ptr<QWebEngineView> phoneView_;
    int pagesMade_ = 0;
    bool dropBeforeNext_ = false;
    QTimer idle_;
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
// The wait for results a session starts with: the user's, or in the testing build the one a
// test set in PLACEWATCH_TESTING_WAIT_MS, so a check need not start the helper to shorten it.
qint64 StartingWaitMs(qint64 usersWaitMs);
// How long a document without results must stand still to be taken: the user's, or in the
// testing build what a test of pages that never change set in PLACEWATCH_TESTING_QUIET_MS.
qint64 EmptyQuietMs(qint64 usersMs);
// How long the helper holds back its "ready": none, or in the testing build what a test set in
// PLACEWATCH_TESTING_READY_DELAY_MS, as a slow machine's cold start of the engine would.
int ReadyDelayMs();
// Chromium flags of the build: the testing build trusts the tests' own certificate authority,
// the user's build nothing beyond the system's.
std::string BuildFlags();

}  // namespace browser::engine
