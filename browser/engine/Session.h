// The helper's side of the pipe: reads requests from stdin, runs one fetch at a time in the
// engine, on a page kept from one fetch to the next, and writes the outcome to stdout.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/Protocol.h"
#include "browser/engine/FetchJob.h"

class QWebEngineProfile;
class QWebEngineView;

namespace browser::engine {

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
