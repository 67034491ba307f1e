// The testing helper's commands: press a page's element as a user's click would, close the
// service window or press Escape in it, read the line above its page and what else its window
// shows, and the heights of the window and its page, shorten the wait for results, count the pages
// the helper made and holds, shorten how long it keeps them idle, hold the replies back, name the
// page's renderer, write to standard error. A test may also set, through the helper's environment,
// its first wait, how long a page without results must stand still, and a delay before its word
// that it is ready. The testing helper also trusts the tests' own certificate authority, so the
// loopback service can answer over https.
#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

#include "browser/engine/Session.h"

namespace browser::engine {

std::optional<Message> RunTestCommand(Session& session, const Message& command) {
    if (command.fields.empty()) return std::nullopt;
    const std::string& what = command.fields[0];
    FetchJob* job = session.Current();
    ServiceWindow* window = job ? job->Window() : nullptr;
    if (what == "windows") {
        // The captions of the helper's windows on screen.
        Message reply{"tested", {what}};
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) reply.fields.push_back(w->windowTitle().toStdString());
        return reply;
    }
    if (what == "pages")
        return Message{
            "tested",
            {what, std::to_string(session.PagesMade()), std::to_string(session.PagesHeld())}};
    if (what == "idle" && command.fields.size() == 2) {
        session.SetPageIdleMs(std::atoi(command.fields[1].c_str()));
        return Message{"tested", {what}};
    }
    if (what == "wait" && command.fields.size() == 2) {
        // Answers with the wait it replaces, so a test sees the one the user's helper keeps.
        Message reply{"tested", {what, std::to_string(session.ResultsWaitMs())}};
        session.SetResultsWaitMs(std::atoll(command.fields[1].c_str()));
        return reply;
    }
    if (what == "click" && command.fields.size() == 2 && window != nullptr) {
        // The element's place in the view, then a real mouse click there.
        const QString script =
            QStringLiteral(
                "(function(){var e=document.querySelector('%1');if(!e)return null;"
                "var r=e.getBoundingClientRect();return [r.left+r.width/2,"
                "r.top+r.height/2];})()")
                .arg(QString::fromStdString(command.fields[1]));
        QPointer<QWebEngineView> view = window->View();
        job->Page()->runJavaScript(script, [view](const QVariant& v) {
            const QVariantList point = v.toList();
            if (!view || point.size() != 2) return;
            QWidget* target = view->focusProxy() ? view->focusProxy() : view.data();
            QTest::mouseClick(target, Qt::LeftButton, {},
                              QPoint(int(point[0].toDouble()), int(point[1].toDouble())));
        });
        return Message{"tested", {what}};
    }
    if (what == "window" && window != nullptr) {
        return Message{"tested",
                       {what, window->Address().toStdString(), window->Security().toStdString()}};
    }
    if (what == "renderer") {
        // The page's own renderer process once its load has ended; 0 before.
        const qint64 pid = job && job->Loaded() ? job->Page()->renderProcessPid() : 0;
        return Message{"tested", {what, std::to_string(pid)}};
    }
    if (what == "say" && command.fields.size() == 2) {
        // A line on the helper's standard error, where any of its own messages would go.
        std::fprintf(stderr, "%s\n", command.fields[1].c_str());
        std::fflush(stderr);
        return Message{"tested", {what}};
    }
    if (what == "hold" || what == "release") {
        session.HoldReplies(what == "hold");
        return Message{"tested", {what}};
    }
    if (what == "held") return Message{"tested", {what, std::to_string(session.HeldReplies())}};
    if (what == "room" && window != nullptr)
        return Message{
            "tested",
            {what, std::to_string(window->height()), std::to_string(window->View()->height())}};
    if (what == "note" && window != nullptr)
        return Message{"tested", {what, window->Note().toStdString()}};
    if (what == "close" && window != nullptr) {
        window->close();
        return Message{"tested", {what}};
    }
    if (what == "escape" && window != nullptr) {
        QWidget* target = window->View()->focusProxy() ? window->View()->focusProxy() : window;
        QTest::keyClick(target, Qt::Key_Escape);
        return Message{"tested", {what}};
    }
    return Message{"tested", {what, "unavailable"}};
}

bool ServiceWindowReachesUser() {
    // A test of what the user's helper does without a screen sets this: the user's rule then.
    if (qEnvironmentVariableIsSet("PLACEWATCH_TESTING_UNANSWERED"))
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    return true;
}

namespace {

// A test's setting of the helper's environment: a number of milliseconds, or otherwise.
long long TestingMs(const char* name, long long otherwise) {
    bool ok = false;
    const long long ms = qEnvironmentVariableIntValue(name, &ok);
    return ok && ms >= 0 ? ms : otherwise;
}

}  // namespace

qint64 StartingWaitMs(qint64 usersWaitMs) {
    return TestingMs("PLACEWATCH_TESTING_WAIT_MS", usersWaitMs);
}

qint64 EmptyQuietMs(qint64 usersMs) {
    return TestingMs("PLACEWATCH_TESTING_QUIET_MS", usersMs);
}

int ReadyDelayMs() {
    return int(TestingMs("PLACEWATCH_TESTING_READY_DELAY_MS", 0));
}

std::string BuildFlags() {
    // Chromium takes a certificate whose chain holds this key as valid, and no other beyond the
    // system's: the tests' authority, whose certificate the loopback service sends in its chain.
    return "--ignore-certificate-errors-spki-list=" PLACEWATCH_TEST_CA_SPKI;
}

}  // namespace browser::engine
