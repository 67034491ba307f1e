// One fetch in the engine: the page a run's fetches load into, and the job that takes its
// document from the request until Placewatch is done with the snapshot.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <optional>
#include <string>

#include "browser/Protocol.h"
#include "browser/engine/ServiceWindow.h"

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

}  // namespace browser::engine
