#include "browser/engine/FetchJob.h"

#include <QFile>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>

#include "browser/ResultLinks.h"
#include "browser/ServiceAddress.h"
#include "browser/engine/Phone.h"
#include "browser/engine/Session.h"
#include "text/Punycode.h"
#include "text/ResultShape.h"
#include "text/ServiceRefusal.h"
#include "text/UrlHost.h"

namespace browser::engine {

namespace {

// When a document is taken, counted from its last change once its HTML is parsed whole (our
// script, watch.js, tells; timers and requests that leave the document alone never count):
// - loaded, with titles in it, after kQuietMs unchanged: the browser's least delay between
//   nested timers, so a page whose scripts write their results task after task (zero timers,
//   messages to itself) is seen once it is done, and short beside the time any page takes to
//   come, so a page that shows its results is taken about as soon as a bare browser calls it
//   loaded. Where Placewatch reads no result in that snapshot, the page is taken again after its
//   next change, and so on: results a page's script writes later are waited for, as long as the
//   document goes on changing.
constexpr int kQuietMs = 4;
// - without titles, or with titles Placewatch cannot read and no change since, after
//   kEmptyQuietMs unchanged: the service's pages without results, its refusals and its challenge
//   are small and done at once, but a page on its way to the next one (the JavaScript page's
//   redirect) and a script still to write its results must be given the time.
constexpr int kEmptyQuietMs = 1000;
// - whatever still changes it, kMostUnsettledMs after it was parsed: a ticker or an animation
//   written into the document never goes quiet, and its results are on screen by then. A tenth
//   of a shorter wait than the user's (a test's), but never within the empty page's quiet, so a
//   page that stands still is still taken as settled.
constexpr int kMostUnsettledMs = 3000;
// At the wait's end, how long the page may take to show what it holds (to tell a refusal).
constexpr int kLastLookMs = 1000;

// Our script runs in a world of its own: the page's scripts cannot reach it, nor it theirs.
constexpr quint32 kWatchWorld = QWebEngineScript::ApplicationWorld;

// The console message of our script, which no page has a reason to write; the fetch's id follows.
const QString kReadyMark = QStringLiteral("\x01placewatch:ready:");

// The calls into our script's world; null where our script is not in the document, or the
// document is one a fetch before this one left.
const QString kSnapshotCall = QStringLiteral(
    "(function(){var s=window.__placewatch;return s&&!s.stale?s.snapshot():null;})()");
const QString kAgainCall =
    QStringLiteral("(function(){var s=window.__placewatch;if(s&&!s.stale)s.again();})()");
const QString kLeaveCall =
    QStringLiteral("(function(){var s=window.__placewatch;if(s)s.stale=true;})()");

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// watch.js, compiled in, called with its settings; mark is what its word to us begins with.
QString WatchScript(const QString& mark, qint64 waitMs) {
    static const QString source = [] {
        QFile file(QStringLiteral(":/placewatch/watch.js"));
        if (!file.open(QIODevice::ReadOnly)) qFatal("the helper was built without its page script");
        return QString::fromUtf8(file.readAll());
    }();
    const std::string titles = std::string(text::shape::kTitleTag) + ",[role=\"" +
                               std::string(text::shape::kTitleRole) + "\"]";
    static const qint64 emptyQuiet = EmptyQuietMs(kEmptyQuietMs);
    const qint64 most = std::clamp<qint64>(waitMs / 10, emptyQuiet * 3 / 2, kMostUnsettledMs);
    const std::string config =
        "({titles:" + ScriptString(titles) + ",quietMs:" + std::to_string(kQuietMs) +
        ",emptyQuietMs:" + std::to_string(emptyQuiet) + ",mostMs:" + std::to_string(most) +
        ",mark:" + ScriptString(Utf8(mark)) + "})";
    return source + QString::fromStdString(config);
}

// The host by the rule the program's own checks and its reader go by, so a host the engine and
// the program would name apart ("www.google.com." and "www.google.com") is one host to both.
std::string HostOfUrl(const QUrl& url) {
    return text::HostOf(Utf8(url.toString(QUrl::FullyEncoded)));
}

// Whether the page at url is the service's own: only there may it ask the user for anything.
bool OnServiceHost(const QUrl& url) {
    return IsServiceHost(HostOfUrl(url));
}

// A lookalike host shows its punycode beside the name it looks like.
std::string HostWords(const QUrl& url) {
    const std::string host = HostOfUrl(url);
    return host.empty() ? Utf8(url.scheme()) + " page" : text::HostForReason(host);
}

// What a page of another host than the service's that asks for a person is: a failed attempt,
// never the service's challenge.
std::string ForeignAskWords(const QUrl& url) {
    return "a page of " + HostWords(url) +
           " asked for a person; it is not the service's, so its window was not shown";
}

// Our script's snapshot of a document: its serialised HTML and its address.
EngineSnapshot SnapshotOf(const QVariantMap& map) {
    return {Utf8(map.value(QStringLiteral("url")).toString()),
            Utf8(map.value(QStringLiteral("html")).toString()),
            {}};
}

// What a page the service showed in place of results is, in words.
std::string RefusalWords(text::ServiceRefusal refusal) {
    switch (refusal) {
        case text::ServiceRefusal::JavaScriptRequired:
            return "the service's page that asks for JavaScript";
        case text::ServiceRefusal::Challenge:
            return "the service's unusual-traffic challenge";
        case text::ServiceRefusal::Consent:
            return "the service's consent page";
        case text::ServiceRefusal::None:
            break;
    }
    return {};
}

std::string RenderEndWords(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            return "ended";
        case QWebEnginePage::AbnormalTerminationStatus:
            return "ended abnormally";
        case QWebEnginePage::CrashedTerminationStatus:
            return "crashed";
        case QWebEnginePage::KilledTerminationStatus:
            return "was killed";
    }
    return "ended";
}

}  // namespace

ReadingPage::ReadingPage(QWebEngineProfile* profile) : QWebEnginePage(profile) {}

void ReadingPage::WatchFor(int id, qint64 waitMs) {
    const QString name = QStringLiteral("placewatch");
    for (const QWebEngineScript& old : scripts().find(name)) scripts().remove(old);
    mark_ = kReadyMark + QString::number(id) + QLatin1Char(':');
    QWebEngineScript watch;
    watch.setName(name);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(kWatchWorld);
    watch.setRunsOnSubFrames(false);
    watch.setSourceCode(WatchScript(mark_, waitMs));
    scripts().insert(watch);
}

void ReadingPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                           int, const QString&) {
    // A document of an earlier fetch's may still have its word on its way: it is not this one's.
    if (mark_.isEmpty() || !message.startsWith(mark_)) return;
    // The rule that took it ("quiet", "settled", "unsettled"), the address, whether it is empty,
    // the HTML.
    const QChar separator(1);
    const qsizetype a = message.indexOf(separator, mark_.size());
    const qsizetype b = a < 0 ? -1 : message.indexOf(separator, a + 1);
    const qsizetype c = b < 0 ? -1 : message.indexOf(separator, b + 1);
    if (c < 0) return;
    const std::string rule = Utf8(message.mid(mark_.size(), a - mark_.size()));
    const bool empty = message.mid(b + 1, c - b - 1) == QLatin1String("1");
    const std::string how = empty && rule != "unsettled" ? "empty" : rule == "quiet" ? "" : rule;
    emit Ready({Utf8(message.mid(a + 1, b - a - 1)), Utf8(message.mid(c + 1)), how});
}

FetchJob::FetchJob(ReadingPage* page, QWebEngineView* home, int id, const QUrl& url, qint64 waitMs,
                   const QString& keyword)
    : id_(id), waitMs_(waitMs), keyword_(keyword), page_(page), home_(home) {
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &FetchJob::WaitEnded);
    connect(page_, &ReadingPage::Ready, this, [this](const EngineSnapshot& snapshot) {
        if (done_ || sent_) return;
        // The page's word that it loaded can come before the engine's word of the load's end,
        // which alone tells an HTTP error status: a loaded page waits for it.
        if (snapshot.how.empty() && !loaded_) {
            held_ = snapshot;
            return;
        }
        Send(snapshot);
    });
    lastLook_.setSingleShot(true);
    connect(&lastLook_, &QTimer::timeout, this, [this] {
        pageHeld_ = true;
        Finish(Failed("no results within " + DurationWords(waitMs_) +
                      " (the page stopped responding)"));
    });
    WatchPage();
    since_.start();
    wait_.start(int(waitMs_));
    page_->WatchFor(id_, waitMs_);
    page_->load(url);
}

Message FetchJob::Failed(const std::string& reason, const EngineSnapshot& snapshot) const {
    return FailedMessage(id_, reason, snapshot);
}

void FetchJob::WatchPage() {
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                Finish(Failed("the engine's page process " + RenderEndWords(status) +
                              " before results showed"));
            });
    connect(page_, &QWebEnginePage::loadingChanged, this, &FetchJob::LoadChanged);
}

void FetchJob::LoadChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
        info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
        loadEnded_ = true;
    // The request has gone to the service: the pause before the next one counts from here.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !startSaid_) {
        startSaid_ = true;
        emit Replied(Message{"started", {std::to_string(id_)}});
    }
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        loaded_ = true;
        if (held_ && !done_ && !sent_) Send(*std::exchange(held_, std::nullopt));
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    const auto domain = info.errorDomain();
    // An error status of the service's comes with the service's own page (its challenge among
    // them): taken at once, for Placewatch to tell which it is.
    if (domain == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        Snap("http " + std::to_string(info.errorCode()));
        return;
    }
    constexpr int kAborted = -3;             // net::ERR_ABORTED
    constexpr int kLengthMismatch = -354;    // net::ERR_CONTENT_LENGTH_MISMATCH
    constexpr int kIncompleteChunks = -355;  // net::ERR_INCOMPLETE_CHUNKED_ENCODING
    const int code = info.errorCode();
    const bool cutShort = domain == QWebEngineLoadingInfo::HttpErrorDomain &&
                          (code == kLengthMismatch || code == kIncompleteChunks);
    // A load the page's own next navigation cut short is no failure.
    if (!cutShort && domain != QWebEngineLoadingInfo::ConnectionErrorDomain &&
        domain != QWebEngineLoadingInfo::CertificateErrorDomain &&
        domain != QWebEngineLoadingInfo::DnsErrorDomain)
        return;
    if (code == kAborted) return;
    const std::string words = "the page of " + HostWords(info.url()) +
                              (cutShort ? " was cut short (" : " did not load (") +
                              Utf8(info.errorString()) + ")";
    // What did arrive of it goes with the reason, for the user to look at.
    Snap("", words);
}

void FetchJob::AskForPerson() {
    if (done_) return;
    // Only the service's own hosts can ask for a person: elsewhere, with a screen or without,
    // it is one failed attempt and never ends a scheduled run.
    if (!window_ && !OnServiceHost(page_->url())) {
        Finish(Failed(ForeignAskWords(page_->url())));
        return;
    }
    if (!window_ && !ServiceWindowReachesUser()) {
        Finish(Failed(kNeedsPersonReason));
        return;
    }
    ShowWindow();
    // The next snapshot is the user's answer (or the page again, still asking, a while later).
    sent_ = false;
    page_->runJavaScript(kAgainCall, kWatchWorld);
}

void FetchJob::Again() {
    if (done_) return;
    sent_ = false;
    wait_.start(int(std::max<qint64>(0, waitMs_ - since_.elapsed())));
    page_->runJavaScript(kAgainCall, kWatchWorld);
}

void FetchJob::ShowWindow() {
    if (window_ || done_) return;
    // The user answers now: only the user, or a stop, ends the wait.
    wait_.stop();
    window_ = new ServiceWindow(page_, keyword_);
    if (home_) window_->resize(kPhoneViewport);  // a phone's page stays one
    connect(window_.data(), &ServiceWindow::Dismissed, this,
            [this] { Finish(Failed(kWindowClosedReason)); });
    connect(page_, &QWebEnginePage::urlChanged, this, &FetchJob::WindowMoved);
    window_->show();
    window_->raise();
    window_->activateWindow();
    emit Replied(Message{"shown", {std::to_string(id_)}});
}

void FetchJob::WindowMoved(const QUrl& url) {
    if (!window_ || done_) return;
    if (!OnServiceHost(url)) {
        Finish(Failed("the service's window went to a page of " + HostWords(url) +
                      ", which is not the service's; the window was closed"));
        return;
    }
    window_->ShowAddress(url);
}

FetchJob::~FetchJob() {
    // The view lets go of the page before the window goes; the page stays for the next fetch.
    if (window_) {
        window_->View()->setPage(nullptr);
        delete window_.data();
    }
    // A phone's page goes back to its phone's viewport.
    if (home_ && page_) home_->setPage(page_);
}

void FetchJob::Leave() {
    Finish(Message{});
    disconnect(page_, nullptr, this, nullptr);
    // Whatever the document still does is no business of the next fetch's: a read that reaches
    // it before the next document is there finds it stale.
    page_->runJavaScript(kLeaveCall, kWatchWorld);
    page_->triggerAction(QWebEnginePage::Stop);
    page_->history()->clear();
}

void FetchJob::Finish(const Message& reply) {
    if (done_) return;
    done_ = true;
    wait_.stop();
    lastLook_.stop();
    if (window_) window_->hide();
    if (!reply.verb.empty()) emit Replied(reply);
}

void FetchJob::WaitEnded() {
    // While the user answers the service in its window, only the user ends the wait.
    if (done_ || window_ || sent_) return;
    // One last look at what the page holds, to say what stood in the results' place; a page
    // that does not answer even that is said so.
    lastLook_.start(kLastLookMs);
    QPointer<FetchJob> self(this);
    page_->runJavaScript(kSnapshotCall, kWatchWorld, [self](const QVariant& value) {
        if (!self || self->done_) return;
        const EngineSnapshot snapshot = SnapshotOf(value.toMap());
        const std::string words =
            RefusalWords(text::FindServiceRefusal(snapshot.html, snapshot.url));
        const std::string wait = DurationWords(self->waitMs_);
        self->Finish(self->Failed(words.empty() ? "no results within " + wait
                                                : words + " stood in place of results for " + wait,
                                  snapshot));
    });
}

void FetchJob::Snap(const std::string& how, const std::string& failure) {
    if (done_ || sent_ || snapping_) return;
    snapping_ = true;
    QPointer<FetchJob> self(this);
    page_->runJavaScript(kSnapshotCall, kWatchWorld, [self, how, failure](const QVariant& value) {
        if (!self) return;
        self->snapping_ = false;
        if (self->done_ || self->sent_) return;
        if (!failure.empty()) {
            self->Finish(self->Failed(failure, SnapshotOf(value.toMap())));
            return;
        }
        // Not our document (yet): its script says when it is ready.
        if (!value.isValid() || value.isNull()) return;
        EngineSnapshot snapshot = SnapshotOf(value.toMap());
        snapshot.how = how;
        self->Send(std::move(snapshot));
    });
}

void FetchJob::Send(EngineSnapshot snapshot) {
    // Placewatch reads it (a page that moved itself to another host shows someone else's
    // results there), then ends the fetch or asks for the service's window.
    sent_ = true;
    wait_.stop();
    if (window_) window_->hide();
    emit Replied(SnapshotMessage(id_, snapshot));
}

}  // namespace browser::engine
