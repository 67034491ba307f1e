#include "browser/engine/Phone.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace browser::engine {

namespace {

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

}  // namespace

void PresentAs(QWebEngineProfile* profile, Device device) {
    static const QString desktop = profile->httpUserAgent();
    const QString agent = device == Device::Mobile
                              ? QString::fromStdString(MobileUserAgent(desktop.toStdString()))
                              : desktop;
    if (profile->httpUserAgent() != agent) profile->setHttpUserAgent(agent);
}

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

}  // namespace browser::engine
