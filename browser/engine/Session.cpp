#include "browser/engine/Session.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "text/SearchQuery.h"
#include "browser/ResultLinks.h"
#include "browser/ServiceAddress.h"
#include "text/ServiceRefusal.h"

namespace browser::engine {

namespace {

constexpr int kProbeIntervalMs = 50;
constexpr qint64 kResultsWaitMs = 30000;
// At the wait's end, how long the page may take to show what it holds (to tell a refusal).
constexpr int kLastLookMs = 1000;

// The heading anchors of the results container (their hrefs as written), whether a next page is
// offered, and the page itself when it holds no results yet (to tell a refusal from a page still
// loading).
const char kProbeScript[] = R"JS((function () {
  var out = {anchors: [], next: false, html: '', url: location.href,
             complete: document.readyState === 'complete'};
  var search = document.querySelector('#search');
  if (search) {
    var anchors = search.querySelectorAll('a');
    for (var i = 0; i < anchors.length; ++i)
      if (anchors[i].querySelector('h3'))
        out.anchors.push(anchors[i].getAttribute('href') || '');
  }
  var next = document.querySelector('a#pnnext');
  if (!next) {
    var all = document.querySelectorAll('a');
    for (var j = 0; j < all.length && !next; ++j) {
      var text = (all[j].textContent || '').trim();
      if (text === 'Next' || all[j].getAttribute('aria-label') === 'Next page') next = all[j];
    }
  }
  out.next = !!next;
  if (document.documentElement)
    out.html = document.documentElement.outerHTML;
  return out;
})())JS";

std::string Utf8(const QString& text) {
    return text.toStdString();
}

std::string HostWords(const QUrl& url) {
    const QString host = url.host();
    return host.isEmpty() ? Utf8(url.scheme()) + " page" : Utf8(host);
}

// What a page the service showed in place of results is, in words.
std::string RefusalWords(ServiceRefusal refusal) {
    switch (refusal) {
        case ServiceRefusal::JavaScriptRequired:
            return "the service's page that asks for JavaScript";
        case ServiceRefusal::Challenge:
            return "the service's unusual-traffic challenge";
        case ServiceRefusal::Consent:
            return "the service's consent page";
        case ServiceRefusal::None:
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

// The one line above the page: which keyword waits on it and what closing the window does. A
// keyword too long for the line is cut short; it is plain text, never markup.
QLabel* KeywordNote(const QString& keyword, QWidget* parent) {
    auto* note = new QLabel(parent);
    note->setTextFormat(Qt::PlainText);
    note->setContentsMargins(8, 6, 8, 6);
    const QString shown = note->fontMetrics().elidedText(keyword, Qt::ElideRight, 400);
    note->setText(QStringLiteral("For the keyword \"%1\": answer the page below and the check "
                                 "goes on. Closing this window counts as a failed attempt.")
                      .arg(shown));
    return note;
}

// ---- A phone's fetch ----

// A current phone's viewport in CSS pixels.
constexpr QSize kPhoneViewport(412, 915);

// Before the page's own scripts run: a touch screen and no mouse, as a phone's browser reports.
const char kPhoneScript[] = R"JS((function () {
  function fix(object, name, value) {
    try { Object.defineProperty(object, name, {get: function () { return value; },
                                               configurable: true}); } catch (e) {}
  }
  fix(Navigator.prototype, 'maxTouchPoints', 5);
  if (!('ontouchstart' in window)) window.ontouchstart = null;
  if (navigator.userAgentData) {
    var data = Object.getPrototypeOf(navigator.userAgentData);
    fix(data, 'mobile', true);
    fix(data, 'platform', 'Android');
  }
  var media = window.matchMedia.bind(window);
  var touch = {'(pointer: coarse)': 'all', '(any-pointer: coarse)': 'all', '(hover: none)': 'all',
               '(pointer: fine)': 'not all', '(any-pointer: fine)': 'not all',
               '(hover: hover)': 'not all'};
  window.matchMedia = function (query) {
    var key = String(query).replace(/\s+/g, ' ').trim();
    return media(touch.hasOwnProperty(key) ? touch[key] : query);
  };
})())JS";

// The client hints a phone's browser sends beside its user agent.
class PhoneHints final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        info.setHttpHeader("Sec-CH-UA-Mobile", "?1");
        info.setHttpHeader("Sec-CH-UA-Platform", "\"Android\"");
    }
};

// The profile's user agent for the next fetch: the one it was set up with for a desktop's, the
// same engine as a phone's for a phone's. One fetch runs at a time, so the profile can switch.
void PresentAs(QWebEngineProfile* profile, Device device) {
    static const QString desktop = profile->httpUserAgent();
    const QString agent = device == Device::Mobile
                              ? QString::fromStdString(MobileUserAgent(desktop.toStdString()))
                              : desktop;
    if (profile->httpUserAgent() != agent) profile->setHttpUserAgent(agent);
}

// A page that is laid out in a phone's viewport (a view never on screen) and tells its scripts of
// a touch screen.
QWebEngineView* LoadAsPhone(QWebEnginePage* page) {
    QWebEngineScript script;
    script.setName(QStringLiteral("placewatch-phone"));
    script.setSourceCode(QString::fromUtf8(kPhoneScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);
    page->setUrlRequestInterceptor(new PhoneHints(page));
    auto* view = new QWebEngineView();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setPage(page);
    view->resize(kPhoneViewport);
    view->show();
    return view;
}

}  // namespace

QUrl FetchUrl(const std::string& url) {
    // Tolerant, but only escapes that stand are left: EngineAddress wrote every stray '%' as
    // %25, so the parser escapes what may not stand raw and keeps every escape as it is.
    return QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::TolerantMode);
}

ServiceWindow::ServiceWindow(QWebEnginePage* page, const QString& keyword)
    : address_(new QLineEdit(this)),
      security_(new QLabel(this)),
      view_(new QWebEngineView(this)),
      note_(KeywordNote(keyword, this)) {
    setWindowTitle(QStringLiteral("Placewatch - search service"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(note_);
    address_->setReadOnly(true);
    address_->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(address_);
    layout->addWidget(security_);
    layout->addWidget(view_);
    view_->setPage(page);
    ShowAddress(page->url());
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(1000, 760);
}

void ServiceWindow::ShowAddress(const QUrl& url) {
    address_->setText(url.toDisplayString());
    address_->setCursorPosition(0);
    // The engine refuses a certificate it cannot verify, so an https page here came over a
    // connection that was checked.
    security_->setText(url.scheme() == QLatin1String("https")
                           ? QStringLiteral("Secure connection to %1").arg(url.host())
                           : QStringLiteral("Not secure: the connection to %1 is not encrypted, "
                                            "anyone on the way can change this page")
                                 .arg(url.host()));
}

QString ServiceWindow::Address() const {
    return address_->text();
}

QString ServiceWindow::Security() const {
    return security_->text();
}

QString ServiceWindow::Note() const {
    return note_->text();
}

void ServiceWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Dismissed();
}

FetchJob::FetchJob(QWebEngineProfile* profile, int id, const QUrl& url, qint64 waitMs,
                   const QString& keyword, Device device)
    : id_(id), waitMs_(waitMs), keyword_(keyword), page_(new QWebEnginePage(profile, this)) {
    if (device == Device::Mobile) phoneView_ = LoadAsPhone(page_);
    probe_.setInterval(kProbeIntervalMs);
    connect(&probe_, &QTimer::timeout, this, &FetchJob::Probe);
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &FetchJob::WaitEnded);
    lastLook_.setSingleShot(true);
    connect(&lastLook_, &QTimer::timeout, this, [this] {
        Finish(Failed("no results within " + DurationWords(waitMs_) +
                      " (the page stopped responding)"));
    });
    WatchPage();
    wait_.start(int(waitMs_));
    probe_.start();
    page_->load(url);
}

Message FetchJob::Failed(const std::string& reason) const {
    return Message{"failed", {std::to_string(id_), reason}};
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
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) loaded_ = true;
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    // A load the page's own next navigation cut short is no failure; an error page of the
    // service with its own content is read as it is.
    const auto domain = info.errorDomain();
    if (domain != QWebEngineLoadingInfo::ConnectionErrorDomain &&
        domain != QWebEngineLoadingInfo::CertificateErrorDomain &&
        domain != QWebEngineLoadingInfo::DnsErrorDomain)
        return;
    constexpr int kAborted = -3;  // net::ERR_ABORTED
    if (info.errorCode() == kAborted) return;
    Finish(Failed("the page of " + HostWords(info.url()) + " did not load (" +
                  Utf8(info.errorString()) + ")"));
}

void FetchJob::WaitEnded() {
    if (done_ || window_) return;
    // One last look at what the page holds, to say what stood in the results' place; a page
    // that does not answer even that is said so.
    lastLook_.start(kLastLookMs);
    page_->toHtml([this](const QString& html) {
        if (done_) return;
        const ServiceRefusal refusal =
            FindServiceRefusal(Utf8(html), Utf8(page_->url().toString()));
        const std::string words = RefusalWords(refusal);
        Finish(Failed(words.empty() ? "no results within " + DurationWords(waitMs_)
                                    : words + " stood in place of results for " +
                                          DurationWords(waitMs_)));
    });
}

void FetchJob::ShowWindow() {
    if (window_ || done_) return;
    const QUrl url = page_->url();
    if (!IsServiceHost(Utf8(url.host()))) {
        Finish(Failed("a page of " + HostWords(url) +
                      " asked for a person; it is not the service's, so its window was not "
                      "shown"));
        return;
    }
    // The user answers now: only the user, or a stop, ends the wait.
    wait_.stop();
    window_ = new ServiceWindow(page_, keyword_);
    if (phoneView_) window_->resize(kPhoneViewport);  // a phone's page stays one
    connect(window_.data(), &ServiceWindow::Dismissed, this, [this] {
        Finish(Failed("the service's window was closed before results showed"));
    });
    connect(page_, &QWebEnginePage::urlChanged, this, &FetchJob::WindowMoved);
    window_->show();
    window_->raise();
    window_->activateWindow();
    emit Replied(Message{"shown", {std::to_string(id_)}});
}

void FetchJob::WindowMoved(const QUrl& url) {
    if (!window_ || done_) return;
    if (!IsServiceHost(Utf8(url.host()))) {
        Finish(Failed("the service's window went to a page of " + HostWords(url) +
                      ", which is not the service's; the window was closed"));
        return;
    }
    window_->ShowAddress(url);
}

FetchJob::~FetchJob() {
    probe_.stop();
    // The view lets go of the page before either goes.
    if (window_) {
        window_->View()->setPage(nullptr);
        delete window_.data();
    }
    if (phoneView_) {
        phoneView_->setPage(nullptr);
        delete phoneView_.data();
    }
    delete page_;
}

void FetchJob::Finish(const Message& reply) {
    if (done_) return;
    done_ = true;
    probe_.stop();
    wait_.stop();
    lastLook_.stop();
    if (window_) window_->hide();
    // Results are the service's only on the service's own host: a page that moved itself
    // elsewhere shows someone else's.
    const QUrl url = page_->url();
    if (reply.verb == "page" && !IsServiceHost(Utf8(url.host()))) {
        emit Replied(Failed("the page went to " + HostWords(url) +
                            " instead of showing the service's results"));
        return;
    }
    emit Replied(reply);
}

void FetchJob::Probe() {
    if (done_ || probing_ || lastLook_.isActive()) return;
    probing_ = true;
    page_->runJavaScript(QString::fromUtf8(kProbeScript), [this](const QVariant& value) {
        probing_ = false;
        if (done_) return;
        const QVariantMap map = value.toMap();
        std::vector<std::string> anchors;
        for (const QVariant& a : map.value(QStringLiteral("anchors")).toList())
            anchors.push_back(Utf8(a.toString()));
        const bool next = map.value(QStringLiteral("next")).toBool();
        const bool complete = map.value(QStringLiteral("complete")).toBool();
        // The service's own heading links stand in the page before the results are written.
        std::vector<std::string> results = KeepResultLinks(anchors, links::SearchHost);
        if (!results.empty() && complete) {
            Finish(PageMessage(id_, {std::move(results), next}));
            return;
        }
        const std::string html = Utf8(map.value(QStringLiteral("html")).toString());
        const std::string url = Utf8(map.value(QStringLiteral("url")).toString());
        if (IsNoResultsPage(html)) {
            Finish(PageMessage(id_, {{}, false}));
            return;
        }
        const ServiceRefusal refusal = FindServiceRefusal(html, url);
        const bool needsUser =
            refusal == ServiceRefusal::Challenge || refusal == ServiceRefusal::Consent;
        if (needsUser && !window_ && !ServiceWindowReachesUser()) {
            Finish(Message{"failed", {std::to_string(id_), kNeedsPersonReason}});
            return;
        }
        if (needsUser) ShowWindow();
    });
}

Session::Session(QWebEngineProfile* profile)
    : profile_(profile),
      input_(STDIN_FILENO, QSocketNotifier::Read),
      resultsWaitMs_(kResultsWaitMs) {
    connect(&input_, &QSocketNotifier::activated, this, &Session::ReadInput);
}

void Session::SetResultsWaitMs(qint64 ms) {
    resultsWaitMs_ = ms;
    Send({"wait", {std::to_string(ms)}});
}

void Session::HoldReplies(bool hold) {
    holding_ = hold;
    if (hold) return;
    for (const Message& reply : held_) Send(reply);
    held_.clear();
}

void Session::Reply(const Message& reply) {
    if (holding_)
        held_.push_back(reply);
    else
        Send(reply);
}

void Session::Send(const Message& message) {
    const std::string line = EncodeMessage(message);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
}

void Session::ReadInput() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        // Placewatch has gone: so does its engine.
        input_.setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    buffer_.append(chunk, std::size_t(n));
    for (const std::string& line : TakeLines(buffer_))
        if (auto message = DecodeMessage(line)) Handle(*message);
}

void Session::EndJob() {
    // Freed after the current event: the job's own callback may be what ended it.
    if (job_) job_.release()->deleteLater();
}

void Session::Handle(const Message& message) {
    if (auto fetch = ReadFetchMessage(message)) {
        EndJob();
        const QUrl url = FetchUrl(fetch->url);
        if (!url.isValid()) {
            Reply({"failed", {std::to_string(fetch->id),
                              "the engine cannot read the address " + fetch->url}});
            return;
        }
        PresentAs(profile_, fetch->device);
        job_ = std::make_unique<FetchJob>(profile_, fetch->id, url, resultsWaitMs_,
                                          QString::fromStdString(fetch->keyword), fetch->device);
        connect(job_.get(), &FetchJob::Replied, this, [this](const Message& reply) {
            Reply(reply);
            if (reply.verb != "shown") EndJob();
        });
    } else if (message.verb == "cancel") {
        EndJob();
    } else if (message.verb == "test") {
        if (auto reply = RunTestCommand(*this, message)) Send(*reply);
    }
}

}  // namespace browser::engine
