// The helper's side of the pipe: reads requests from stdin, runs one fetch at a time in the
// engine, on one page kept for the helper's life, and writes the outcome to stdout.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "browser/Protocol.h"

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

namespace browser::engine {

// The one page every fetch loads into, so one renderer serves the whole run. A script of ours in
// each of its documents tells when the page has settled (its load ended and the work it started
// is done) through a console message; other console messages are the page's and are dropped.
class ReadingPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ReadingPage(QWebEngineProfile* profile);

signals:
    void Parsed();   // the document's HTML has been read whole
    void Settled();  // it has settled, or changed since it settled

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;
};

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
    // what the page is for, named in the service's window. home: the view a phone's page is laid
    // out in, which it goes back to after a service window showed it.
    FetchJob(ReadingPage* page, QWebEngineView* home, int id, const QString& url, qint64 waitMs,
             const QString& keyword = {});
    ~FetchJob() override;
    QWebEnginePage* Page() const { return page_; }
    ServiceWindow* Window() const { return window_.data(); }
    // Ends the fetch without a reply and lets go of the page for the next one.
    void Leave();

signals:
    void Replied(const browser::Message& reply);

private:
    void Read();
    void Took(const QVariant& value);
    void Judge(const QVariant& value);
    void WaitEnded();
    void Finish(const Message& reply);

    int id_;
    qint64 waitMs_;
    QString keyword_;
    ReadingPage* page_;
    QWebEngineView* home_;
    QPointer<ServiceWindow> window_;
    QTimer wait_;
    // While the page has not settled, its results are taken once they stop changing.
    QTimer quiet_;
    bool quietDue_ = false;
    std::vector<std::string> lastResults_;
    bool reading_ = false;
    bool readAgain_ = false;
    bool done_ = false;
};

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QWebEngineProfile* profile);
    ~Session() override;
    void Send(const Message& message);
    FetchJob* Current() const { return job_.get(); }
    // The wait of the fetches that start from now on; only the testing build's commands change it.
    qint64 ResultsWaitMs() const { return resultsWaitMs_; }
    void SetResultsWaitMs(qint64 ms) { resultsWaitMs_ = ms; }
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
    QTimer idle_;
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
