#include "browser/engine/Session.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "text/SearchQuery.h"
#include "browser/ResultLinks.h"
#include "text/ServiceRefusal.h"

namespace browser::engine {

namespace {

constexpr int kProbeIntervalMs = 50;
constexpr qint64 kResultsWaitMs = 30000;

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

ServiceWindow::ServiceWindow(QWebEnginePage* page, const QString& keyword)
    : view_(new QWebEngineView(this)), note_(KeywordNote(keyword, this)) {
    setWindowTitle(QStringLiteral("Placewatch - search service"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(note_);
    layout->addWidget(view_);
    view_->setPage(page);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(1000, 760);
}

QString ServiceWindow::Note() const {
    return note_->text();
}

void ServiceWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Dismissed();
}

FetchJob::FetchJob(QWebEngineProfile* profile, int id, const QString& url, qint64 waitMs,
                   const QString& keyword, Device device)
    : id_(id), waitMs_(waitMs), keyword_(keyword), page_(new QWebEnginePage(profile, this)) {
    if (device == Device::Mobile) phoneView_ = LoadAsPhone(page_);
    probe_.setInterval(kProbeIntervalMs);
    connect(&probe_, &QTimer::timeout, this, &FetchJob::Probe);
    waited_.start();
    probe_.start();
    page_->load(QUrl(url));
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
    if (window_) window_->hide();
    emit Replied(reply);
}

void FetchJob::Probe() {
    if (done_ || probing_) return;
    // While the user answers the service in its window, only the user ends the wait.
    if (!window_ && waited_.elapsed() > waitMs_) {
        Finish(
            Message{"failed",
                    {std::to_string(id_), "no results within " + std::to_string(waitMs_) + " ms"}});
        return;
    }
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
        if (needsUser && !window_) {
            window_ = new ServiceWindow(page_, keyword_);
            if (phoneView_) window_->resize(kPhoneViewport);  // a phone's page stays one
            connect(window_.data(), &ServiceWindow::Dismissed, this, [this] {
                Finish(Message{"failed", {std::to_string(id_), "service window closed"}});
            });
            window_->show();
            window_->raise();
            window_->activateWindow();
            emit Replied(Message{"shown", {std::to_string(id_)}});
        }
    });
}

Session::Session(QWebEngineProfile* profile)
    : profile_(profile),
      input_(STDIN_FILENO, QSocketNotifier::Read),
      resultsWaitMs_(kResultsWaitMs) {
    connect(&input_, &QSocketNotifier::activated, this, &Session::ReadInput);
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
        PresentAs(profile_, fetch->device);
        job_ = std::make_unique<FetchJob>(profile_, fetch->id, QString::fromStdString(fetch->url),
                                          resultsWaitMs_, QString::fromStdString(fetch->keyword),
                                          fetch->device);
        connect(job_.get(), &FetchJob::Replied, this, [this](const Message& reply) {
            Send(reply);
            if (reply.verb != "shown") EndJob();
        });
    } else if (message.verb == "cancel") {
        EndJob();
    } else if (message.verb == "test") {
        if (auto reply = RunTestCommand(*this, message)) Send(*reply);
    }
}

}  // namespace browser::engine
