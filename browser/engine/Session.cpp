#include "browser/engine/Session.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "browser/ResultLinks.h"
#include "browser/ServiceAddress.h"
#include "text/Punycode.h"
#include "text/ResultShape.h"
#include "text/SearchQuery.h"
#include "text/ServiceRefusal.h"

namespace browser::engine {

namespace {

// How long a page that has not settled (a resource that never loads, a script that keeps
// working) must show the same results before they are taken. A page writes its results within a
// few hundred milliseconds of its HTML; half a second without a change means what still holds
// the page is no result, and it costs far less than the pause between two requests.
constexpr int kQuietMs = 500;
// Timers of a page up to this long are waited for before the page counts as settled: the ones
// that write results run within it. Longer ones (refreshes, pings) are not.
constexpr int kLongestAwaitedTimerMs = 1000;
constexpr qint64 kResultsWaitMs = 30000;
// At the wait's end, how long the page may take to show what it holds (to tell a refusal).
constexpr int kLastLookMs = 1000;
// A run asks for a page every few seconds (the pause between requests); a helper idle for longer
// lets its pages and their renderer go, so a window left open between checks holds none.
constexpr int kPageIdleMs = 30000;

// The console messages of our script, which no page has a reason to write.
const QString kParsedMark = QStringLiteral("\x01placewatch:parsed");
const QString kSettledMark = QStringLiteral("\x01placewatch:settled");

// Our script in every document of the page, before any script of the page's: it counts the work
// the page starts (short timers, requests), says when the document is parsed, and when the page
// has settled: loaded, and none of that work outstanding. While settled, any change of the
// document says so again. It says so once until we read the page, so a busy page is not a flood.
// Its read() gives the titles, whether a next page is offered, and the page's state; the shape
// and the words come from the helper (PageShapeScriptObject).
const char kWatchScript[] = R"JS((function (shape, parsedMark, settledMark, longestTimer) {
  'use strict';
  if (window.__placewatch) return;
  var log = console.debug.bind(console);
  var setTimer = window.setTimeout, clearTimer = window.clearTimeout;
  var st = {stale: false, loaded: false, pending: 0, asked: true, changed: 0};
  try { Object.defineProperty(window, '__placewatch', {value: st}); } catch (e) { return; }
  function settled() { return st.loaded && st.pending === 0; }
  function ping() {
    if (st.stale || !st.asked) return;
    st.asked = false;
    log(settledMark);
  }
  function afterWork() { if (settled()) ping(); }
  var timers = Object.create(null);
  window.setTimeout = function (fn, ms) {
    var delay = +ms || 0;
    if (typeof fn !== 'function' || delay > longestTimer) return setTimer.apply(window, arguments);
    var args = Array.prototype.slice.call(arguments, 2), id;
    id = setTimer.call(window, function () {
      if (timers[id]) { delete timers[id]; st.pending--; }
      try { return fn.apply(window, args); } finally { afterWork(); }
    }, delay);
    timers[id] = true;
    st.pending++;
    return id;
  };
  window.clearTimeout = function (id) {
    if (timers[id]) { delete timers[id]; st.pending--; afterWork(); }
    return clearTimer.call(window, id);
  };
  var send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function () {
    var xhr = this, open = true;
    function end() { if (open) { open = false; st.pending--; afterWork(); } }
    st.pending++;
    xhr.addEventListener('loadend', end);
    try { var r = send.apply(xhr, arguments); if (xhr.readyState === 4) end(); return r; }
    catch (e) { end(); throw e; }
  };
  if (window.fetch) {
    var fetchIt = window.fetch;
    window.fetch = function () {
      var open = true;
      function end() { if (open) { open = false; st.pending--; afterWork(); } }
      st.pending++;
      try { var p = fetchIt.apply(this, arguments); p.then(end, end); return p; }
      catch (e) { end(); throw e; }
    };
  }
  new MutationObserver(function () { st.changed = performance.now(); if (settled()) ping(); })
      .observe(document, {childList: true, subtree: true, characterData: true});
  document.addEventListener('DOMContentLoaded', function () { if (!st.stale) log(parsedMark); });
  // After every load listener of the page's, so a timer one of them sets is waited for.
  window.addEventListener('load', function () { st.loaded = true; setTimer.call(window, afterWork, 0); });

  var blanks = ' \t\n\r\f\v';
  function isTrimmed(c) { return blanks.indexOf(c) >= 0 || shape.trim.indexOf(c) >= 0; }
  function signText(text) {
    var s = String(text), a = 0, b = s.length;
    while (a < b && isTrimmed(s.charAt(a))) ++a;
    while (b > a && isTrimmed(s.charAt(b - 1))) --b;
    var out = '', blank = false;
    for (var i = a; i < b; ++i) {
      var c = s.charAt(i);
      if (blanks.indexOf(c) >= 0 || c === '\u00a0') { blank = true; continue; }
      if (blank) out += ' ';
      blank = false;
      out += c >= 'A' && c <= 'Z' ? c.toLowerCase() : c;
    }
    return out;
  }
  function isSign(words, text) { return words.indexOf(text) >= 0; }
  var mostSignText = 256;

  function titles() {
    var out = [], hasColumn = !!document.querySelector(shape.column);
    var takenAnchors = new Set(), blocks = new Map();
    var heads = document.querySelectorAll(shape.title);
    for (var i = 0; i < heads.length; ++i) {
      var h = heads[i], a = h.closest('a'), holder = h;
      if (h.closest(shape.leftOut)) continue;
      if (hasColumn && !h.closest(shape.column)) continue;
      if (a) {
        if (!a.hasAttribute('href')) continue;
      } else {
        a = h.querySelector('a[href]');
        if (!a || a.closest(shape.leftOut)) continue;
        holder = a;
      }
      if (takenAnchors.has(a)) continue;
      takenAnchors.add(a);
      var block = holder.closest(shape.block), n = -1;
      if (block) {
        if (!blocks.has(block)) blocks.set(block, blocks.size);
        n = blocks.get(block);
      }
      out.push({href: a.getAttribute('href'), block: n});
    }
    return out;
  }

  // The pagination's link to the number after the current page's, which has no link.
  function nextByPlace() {
    var items = [];
    var boxes = document.querySelectorAll(shape.pagination);
    for (var i = 0; i < boxes.length; ++i) {
      var box = boxes[i];
      if (box.parentElement && box.parentElement.closest(shape.pagination)) continue;
      var walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT), node, last = null;
      while ((node = walker.nextNode())) {
        var a = node.parentElement ? node.parentElement.closest('a') : null;
        if (a && !box.contains(a)) a = null;
        if (a) {
          if (a !== last) items.push({link: true, text: signText(a.textContent)});
          last = a;
        } else {
          var t = signText(node.data);
          if (t) items.push({link: false, text: t});
          last = null;
        }
      }
    }
    for (var k = 0; k < items.length; ++k) {
      if (items[k].link || !/^[0-9]{1,4}$/.test(items[k].text)) continue;
      var next = String(parseInt(items[k].text, 10) + 1);
      for (var j = k + 1; j < items.length; ++j)
        if (items[j].link && items[j].text === next) return true;
      return false;
    }
    return false;
  }

  function hasNext() {
    if (document.querySelector(shape.next)) return true;
    var controls = document.querySelectorAll('a, button, [role="button"]');
    for (var i = 0; i < controls.length; ++i) {
      var c = controls[i], anchor = c.localName === 'a';
      var label = c.getAttribute('aria-label');
      if (label !== null) {
        label = signText(label);
        if ((anchor && isSign(shape.nextLabel, label)) || isSign(shape.more, label)) return true;
      }
      var text = c.textContent || '';
      if (text.length > mostSignText) continue;
      text = signText(text);
      if ((anchor && isSign(shape.nextText, text)) || isSign(shape.more, text)) return true;
    }
    return nextByPlace();
  }

  st.read = function () {
    st.asked = true;
    return {settled: settled() && document.readyState === 'complete',
            quietMs: performance.now() - st.changed,
            titles: titles(), next: hasNext()};
  };
  st.judge = function () {
    return {html: document.documentElement ? document.documentElement.outerHTML : '',
            url: location.href};
  };
})
)JS";

// Reads the page; null where our script is not in it, or the document is one a fetch before
// this one left.
const QString kReadCall =
    QStringLiteral("(function(){var s=window.__placewatch;return s&&!s.stale?s.read():null;})()");
const QString kJudgeCall =
    QStringLiteral("(function(){var s=window.__placewatch;return s&&!s.stale?s.judge():null;})()");
const QString kLeaveCall =
    QStringLiteral("(function(){var s=window.__placewatch;if(s)s.stale=true;})()");

std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString WatchScript() {
    std::string script = kWatchScript;
    script += "(" + PageShapeScriptObject() + "," + ScriptString(Utf8(kParsedMark)) + "," +
              ScriptString(Utf8(kSettledMark)) + "," + std::to_string(kLongestAwaitedTimerMs) + ")";
    return QString::fromStdString(script);
}

// Whether the page at url is the service's own: only there may it ask the user for anything.
bool OnServiceHost(const QUrl& url) {
    return IsServiceHost(Utf8(url.host()));
}

// A lookalike host shows its punycode beside the name it looks like.
std::string HostWords(const QUrl& url) {
    const QString host = url.host(QUrl::FullyEncoded);
    return host.isEmpty() ? Utf8(url.scheme()) + " page" : HostForReason(Utf8(host));
}

// Why a page at url is not taken for the service's results ("" where it is one): only its result
// hosts show them, and only over https, as they were asked; a page that went elsewhere, or came
// back over plain http, could have been written by anyone on the way.
std::string NotAResultPage(const QUrl& url) {
    if (!IsResultHost(Utf8(url.host())))
        return "the page went to " + HostWords(url) + " instead of showing the service's results";
    if (url.scheme() != QLatin1String("https"))
        return "the page of " + HostWords(url) +
               " came without https, so its results could have been changed on the way and "
               "were not taken";
    return {};
}

// What a page of another host than the service's that asks for a person is: a failed attempt,
// never the service's challenge.
std::string ForeignAskWords(const QUrl& url) {
    return "a page of " + HostWords(url) +
           " asked for a person; it is not the service's, so its window was not shown";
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

ReadingPage::ReadingPage(QWebEngineProfile* profile) : QWebEnginePage(profile) {
    QWebEngineScript watch;
    watch.setName(QStringLiteral("placewatch"));
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::MainWorld);
    watch.setRunsOnSubFrames(false);
    watch.setSourceCode(WatchScript());
    scripts().insert(watch);
}

void ReadingPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                           int, const QString&) {
    if (message == kSettledMark)
        emit Settled();
    else if (message == kParsedMark)
        emit Parsed();
}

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
    // The page gets the room; the lines above it keep their own height.
    layout->addWidget(view_, 1);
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

FetchJob::FetchJob(ReadingPage* page, QWebEngineView* home, int id, const QUrl& url,
                   qint64 waitMs, const QString& keyword)
    : id_(id), waitMs_(waitMs), keyword_(keyword), page_(page), home_(home) {
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &FetchJob::WaitEnded);
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        quietDue_ = true;
        Read();
    });
    connect(page_, &ReadingPage::Settled, this, &FetchJob::Read);
    connect(page_, &ReadingPage::Parsed, this, [this] {
        if (!quiet_.isActive()) quiet_.start(kQuietMs);
    });
    lastLook_.setSingleShot(true);
    connect(&lastLook_, &QTimer::timeout, this, [this] {
        pageHeld_ = true;
        Finish(Failed("no results within " + DurationWords(waitMs_) +
                      " (the page stopped responding)"));
    });
    WatchPage();
    wait_.start(int(waitMs_));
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
    // The request has gone to the service: the pause before the next one counts from here.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !startSaid_) {
        startSaid_ = true;
        emit Replied(Message{"started", {std::to_string(id_)}});
    }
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
    page_->runJavaScript(kLeaveCall);
    page_->triggerAction(QWebEnginePage::Stop);
    page_->history()->clear();
}

void FetchJob::Finish(const Message& reply) {
    if (done_) return;
    done_ = true;
    wait_.stop();
    quiet_.stop();
    lastLook_.stop();
    if (window_) window_->hide();
    if (reply.verb.empty()) return;
    // A page that moved itself elsewhere shows someone else's results.
    if (reply.verb == "page") {
        if (const std::string why = NotAResultPage(page_->url()); !why.empty()) {
            emit Replied(Failed(why));
            return;
        }
    }
    emit Replied(reply);
}

void FetchJob::WaitEnded() {
    // While the user answers the service in its window, only the user ends the wait.
    if (done_ || window_) return;
    // One last look at what the page holds, to say what stood in the results' place; a page
    // that does not answer even that is said so.
    lastLook_.start(kLastLookMs);
    QPointer<FetchJob> self(this);
    page_->runJavaScript(kJudgeCall, [self](const QVariant& value) {
        if (!self || self->done_) return;
        const QVariantMap map = value.toMap();
        const ServiceRefusal refusal =
            FindServiceRefusal(Utf8(map.value(QStringLiteral("html")).toString()),
                               Utf8(map.value(QStringLiteral("url")).toString()));
        const std::string words = RefusalWords(refusal);
        const std::string wait = DurationWords(self->waitMs_);
        self->Finish(self->Failed(words.empty() ? "no results within " + wait
                                                : words + " stood in place of results for " +
                                                      wait));
    });
}

void FetchJob::Read() {
    if (done_) return;
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    QPointer<FetchJob> self(this);
    page_->runJavaScript(kReadCall, [self](const QVariant& value) {
        if (!self) return;
        self->reading_ = false;
        self->Took(value);
        if (self && self->readAgain_ && !self->done_) {
            self->readAgain_ = false;
            self->Read();
        }
    });
}

void FetchJob::Took(const QVariant& value) {
    if (done_ || !value.isValid() || value.isNull()) return;
    const QVariantMap map = value.toMap();
    const bool settled = map.value(QStringLiteral("settled")).toBool();
    const bool quietCheck = quietDue_;
    quietDue_ = false;
    std::vector<shape::Title> titles;
    for (const QVariant& t : map.value(QStringLiteral("titles")).toList()) {
        const QVariantMap title = t.toMap();
        titles.push_back({Utf8(title.value(QStringLiteral("href")).toString()),
                          title.value(QStringLiteral("block")).toInt()});
    }
    shape::TitleReading reading = shape::ReadTitles(titles, links::SearchHost);
    const bool next = map.value(QStringLiteral("next")).toBool();
    if (!reading.links.empty()) {
        // A settled page is complete; one that is not gives its results once they have stopped
        // changing, so a page held by something else still ends.
        const bool quiet =
            quietCheck && (map.value(QStringLiteral("quietMs")).toDouble() >= kQuietMs ||
                           reading.links == lastResults_);
        if (settled || quiet) {
            Finish(PageMessage(id_, {std::move(reading.links), next}));
            return;
        }
        if (quietCheck) {
            lastResults_ = std::move(reading.links);
            quiet_.start(kQuietMs);
        }
        return;
    }
    if (!settled) {
        if (quietCheck) quiet_.start(kQuietMs);
        return;
    }
    // Only a complete page is judged, and a page that shows result titles is never a refusal or
    // a page without results, whatever its text quotes.
    if (reading.titles > 0) {
        Finish(Failed("the page shows result titles without an address to read"));
        return;
    }
    QPointer<FetchJob> self(this);
    page_->runJavaScript(kJudgeCall, [self](const QVariant& v) {
        if (self) self->Judge(v);
    });
}

void FetchJob::Judge(const QVariant& value) {
    if (done_ || !value.isValid() || value.isNull()) return;
    const QVariantMap map = value.toMap();
    const std::string html = Utf8(map.value(QStringLiteral("html")).toString());
    const std::string url = Utf8(map.value(QStringLiteral("url")).toString());
    if (IsNoResultsPage(html)) {
        Finish(PageMessage(id_, {{}, false}));
        return;
    }
    const ServiceRefusal refusal = FindServiceRefusal(html, url);
    const bool needsUser =
        refusal == ServiceRefusal::Challenge || refusal == ServiceRefusal::Consent;
    // Only the service's own hosts can ask for a person: elsewhere, with a screen or without,
    // it is one failed attempt and never ends a scheduled run.
    if (needsUser && !window_ && !OnServiceHost(page_->url())) {
        Finish(Failed(ForeignAskWords(page_->url())));
        return;
    }
    if (needsUser && !window_ && !ServiceWindowReachesUser()) {
        Finish(Failed(kNeedsPersonReason));
        return;
    }
    if (needsUser) ShowWindow();
}

Session::Session(QWebEngineProfile* profile)
    : profile_(profile),
      input_(STDIN_FILENO, QSocketNotifier::Read),
      resultsWaitMs_(kResultsWaitMs) {
    connect(&input_, &QSocketNotifier::activated, this, &Session::ReadInput);
    idle_.setSingleShot(true);
    idle_.setInterval(kPageIdleMs);
    connect(&idle_, &QTimer::timeout, this, &Session::DropPages);
}

Session::~Session() {
    job_.reset();
    DropPages();
}

void Session::DropPages() {
    if (job_) return;
    if (phoneView_) phoneView_->setPage(nullptr);
    phoneView_.reset();
    phonePage_.reset();
    desktopPage_.reset();
}

ReadingPage* Session::PageFor(Device device) {
    std::unique_ptr<ReadingPage>& page = device == Device::Mobile ? phonePage_ : desktopPage_;
    if (!page) {
        page = std::make_unique<ReadingPage>(profile_);
        ++pagesMade_;
        if (device == Device::Mobile) phoneView_.reset(LoadAsPhone(page.get()));
    }
    return page.get();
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
    // Freed after the current event: the job's own callback may be what ended it. It leaves the
    // page now, before the next fetch loads into it.
    if (!job_) return;
    const bool held = job_->PageHeld();
    job_->Leave();
    job_.release()->deleteLater();
    // A page whose renderer no longer answers goes, and that renderer with it: the next fetch
    // gets a page of its own.
    if (held) DropPages();
    idle_.start();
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
        idle_.stop();
        PresentAs(profile_, fetch->device);
        ReadingPage* page = PageFor(fetch->device);
        job_ = std::make_unique<FetchJob>(
            page, fetch->device == Device::Mobile ? phoneView_.get() : nullptr, fetch->id, url,
            resultsWaitMs_, QString::fromStdString(fetch->keyword));
        connect(job_.get(), &FetchJob::Replied, this, [this](const Message& reply) {
            Reply(reply);
            if (reply.verb != "shown" && reply.verb != "started") EndJob();
        });
    } else if (message.verb == "cancel") {
        EndJob();
    } else if (message.verb == "test") {
        if (auto reply = RunTestCommand(*this, message)) Send(*reply);
    }
}

}  // namespace browser::engine
