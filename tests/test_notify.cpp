// The notification after a --track --notify run: its text from the run's news, and its way over
// a session bus of our own to a notification service of our own, through the real program too;
// a click on it opens the site's History window.
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "scheduled/Notify.h"
#include "scheduled/NotifyBus.h"
#include "support/RealProgram.h"
#include "support/ScopedEnv.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;
using history::Movement;
using scheduled::RunNews;

// ---- The text ----------------------------------------------------------------------------------

TEST(NotificationText, TellsWhatMovedFarEnoughWhatWasFoundOrLostAndWhatFailed) {
    const RunNews::Check up5{"a.example", "red", {Movement::Up, 5}, 3};
    const RunNews::Check down3{"a.example", "blue", {Movement::Down, 3}, 12};
    const RunNews::Check up2{"a.example", "green", {Movement::Up, 2}, 8};
    const RunNews::Check same{"b.example", "white", {Movement::Same, 0}, 1};
    const RunNews::Check lost{"b.example", "black", {Movement::Lost, 0}, 0};
    const RunNews::Check found{"b.example", "pink", {Movement::New, 0}, 7};
    const RunNews::Check miss{"b.example", "grey", {Movement::None, 0}, 0};
    const RunNews::Failure failed{"c.example", "olive", "no results within 30 s", false};
    const RunNews::Failure asked{"c.example", "teal", "", true};
    struct Case {
        const char* what;
        RunNews news;
        int minChange;
        std::string summary, body, site;
    };
    auto news = [](std::vector<RunNews::Check> checks, std::vector<RunNews::Failure> failures,
                   int sites, int keywords, bool stopped = false) {
        RunNews n;
        n.checks = std::move(checks);
        n.failures = std::move(failures);
        n.sites = sites;
        n.keywords = keywords;
        n.stopped = stopped;
        return n;
    };
    std::vector<Case> cases = {
        {"quiet day", news({up2, same, miss}, {}, 2, 3), 3,
         "Placewatch: nothing moved by 3 places or more", "3 of 3 keywords of 2 sites checked.",
         "a.example"},
        {"at the bound and beyond", news({up5, down3, up2}, {}, 1, 3), 3, "Placewatch: 2 moved",
         "3 of 3 keywords of 1 site checked.\na.example: \"red\" up 5 to 3\n"
         "a.example: \"blue\" down 3 to 12",
         "a.example"},
        {"every move told", news({up2, same}, {}, 1, 2), 1, "Placewatch: 1 moved",
         "2 of 2 keywords of 1 site checked.\na.example: \"green\" up 2 to 8", "a.example"},
        {"found and lost", news({same, lost, found}, {}, 1, 3), 3, "Placewatch: 1 found, 1 lost",
         "3 of 3 keywords of 1 site checked.\nb.example: \"black\" lost\n"
         "b.example: \"pink\" found at 7",
         "b.example"},
        {"failures first", news({same, up5}, {failed}, 2, 4), 3, "Placewatch: 1 moved, 1 failed",
         "2 of 4 keywords of 2 sites checked.\n"
         "c.example: \"olive\" failed: no results within 30 s\na.example: \"red\" up 5 to 3",
         "c.example"},
        {"asked for a person", news({}, {asked}, 1, 2), 3, "Placewatch: 1 failed",
         "0 of 2 keywords of 1 site checked.\nc.example: the search service asked for a person "
         "at \"teal\"; the run ended there",
         "c.example"},
        {"stopped", news({same}, {}, 1, 2, true), 1, "Placewatch: nothing moved by 1 place or more",
         "1 of 2 keywords of 1 site checked; the run was stopped.", "b.example"},
    };
    RunNews refused;
    refused.refused = "Cannot open file /home/me/.local/share/placewatch/mode2.dat.";
    cases.push_back(
        {"did not start", refused, 3, "Placewatch: the run did not start", refused.refused, ""});
    for (const Case& c : cases) {
        const scheduled::Notification note = scheduled::NotificationOf(c.news, c.minChange);
        EXPECT_EQ(note.summary, c.summary) << c.what;
        EXPECT_EQ(note.body, c.body) << c.what;
        EXPECT_EQ(note.site, c.site) << c.what;
    }
    // A long list is cut, and says how much it left out.
    RunNews many = news({}, {}, 1, 25);
    for (int i = 0; i < 25; ++i) many.checks.push_back(up5);
    const std::string body = scheduled::NotificationOf(many, 3).body;
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), scheduled::kMostNotifiedLines + 1);
    EXPECT_TRUE(body.ends_with("\nand 15 more")) << body;
}

// ---- A bus and a notification service of our own -----------------------------------------------

namespace {

// dbus-daemon's own session bus, for this test alone.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(20000)) return;
        while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running)
            daemon_.waitForReadyRead(20000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed().toStdString();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const std::string& Address() const { return address_; }

private:
    QProcess daemon_;
    std::string address_;
};

struct Shown {
    std::string app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
};

// The desktop's notification service, on a thread of its own so that a program waiting for its
// answer (this one, or one this test runs to its end) gets it.
class FakeNotifications : public QDBusVirtualObject {
public:
    FakeNotifications(const std::string& address, QStringList capabilities)
        : capabilities_(std::move(capabilities)) {
        thread_.start();
        moveToThread(&thread_);
        QMetaObject::invokeMethod(
            this,
            [this, address] {
                bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                    QString::fromStdString(address), QStringLiteral("fake-notifications")));
                registered_ =
                    bus_->registerService(QStringLiteral("org.freedesktop.Notifications")) &&
                    bus_->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                this);
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeNotifications() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                bus_->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
                bus_.reset();
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
                moveToThread(QApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool Registered() const { return registered_; }

    // What the user does once a notification is up: "default" (a click), "close", or nothing.
    void AnswerWith(std::string answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Runs on the service's thread as each notification comes, before its answer.
    void OnNotify(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        onNotify_ = std::move(fn);
    }
    std::vector<Shown> Notifications() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() != QStringLiteral("Notify")) return false;
        const QList<QVariant> a = message.arguments();
        std::string answer;
        uint id = 0;
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(
                {a.value(0).toString().toStdString(), a.value(2).toString().toStdString(),
                 a.value(3).toString().toStdString(), a.value(4).toString().toStdString(),
                 a.value(5).toStringList(), qdbus_cast<QVariantMap>(a.value(6))});
            id = static_cast<uint>(shown_.size()) + 40;
            answer = answer_;
            if (onNotify_) onNotify_();
        }
        connection.send(message.createReply(QVariant(id)));
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        const QString iface = QStringLiteral("org.freedesktop.Notifications");
        // Another notification's answer first, which is none of the program's business.
        if (!answer.empty()) {
            QDBusMessage other =
                QDBusMessage::createSignal(path, iface, QStringLiteral("ActionInvoked"));
            other << id + 1 << QStringLiteral("default");
            connection.send(other);
        }
        if (answer == "default") {
            QDBusMessage click =
                QDBusMessage::createSignal(path, iface, QStringLiteral("ActionInvoked"));
            click << id << QStringLiteral("default");
            connection.send(click);
        }
        if (!answer.empty()) {
            QDBusMessage closed =
                QDBusMessage::createSignal(path, iface, QStringLiteral("NotificationClosed"));
            closed << id << 2u;
            connection.send(closed);
        }
        return true;
    }

private:
    QThread thread_;
    std::unique_ptr<QDBusConnection> bus_;
    bool registered_ = false;
    QStringList capabilities_;
    std::mutex mutex_;
    std::string answer_;
    std::function<void()> onNotify_;
    std::vector<Shown> shown_;
};

const QStringList kFullService = {QStringLiteral("actions"), QStringLiteral("body"),
                                  QStringLiteral("body-markup")};

scheduled::Notification Note() {
    return {"Placewatch: 1 moved",
            "1 of 1 keyword of 1 site checked.\na&b.example: \"<red>\" up 5 to 3", "a&b.example"};
}

}  // namespace

TEST(NotificationBus, AClickOpensTheSitesHistoryWhereADesktopCanShowIt) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.Set("DISPLAY", ":7");
    struct Case {
        const char* what;
        QStringList capabilities;
        std::string answer;
        std::vector<std::string> opened;
        bool offered;
        std::string body;
    };
    const std::string plain = Note().body;
    const std::string escaped =
        "1 of 1 keyword of 1 site checked.\na&amp;b.example: &quot;&lt;red&gt;&quot; up 5 to 3";
    const std::vector<Case> cases = {
        {"a click", kFullService, "default", {"a&b.example"}, true, escaped},
        {"closed unclicked", kFullService, "close", {}, true, escaped},
        {"a service without actions or markup", {QStringLiteral("body")}, "", {}, false, plain},
    };
    for (const Case& c : cases) {
        FakeNotifications service(bus.Address(), c.capabilities);
        ASSERT_TRUE(service.Registered());
        service.AnswerWith(c.answer);
        std::vector<std::string> opened;
        scheduled::ShowNotification(Note(),
                                    [&](const std::string& site) { opened.push_back(site); });
        EXPECT_EQ(opened, c.opened) << c.what;
        const std::vector<Shown> shown = service.Notifications();
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].app, "Placewatch");
        EXPECT_EQ(shown[0].summary, "Placewatch: 1 moved");
        EXPECT_EQ(shown[0].body, c.body) << c.what;
        EXPECT_EQ(shown[0].actions.contains(QStringLiteral("default")), c.offered) << c.what;
        EXPECT_EQ(shown[0].hints.value(QStringLiteral("desktop-entry")).toString(),
                  QGuiApplication::desktopFileName());
    }
    // Without a screen to open a window on, nothing is offered and nothing waits for a click.
    env.Set("DISPLAY", std::nullopt);
    env.Set("WAYLAND_DISPLAY", std::nullopt);
    FakeNotifications service(bus.Address(), kFullService);
    scheduled::ShowNotification(Note(), [](const std::string&) { ADD_FAILURE(); });
    ASSERT_EQ(service.Notifications().size(), 1u);
    EXPECT_TRUE(service.Notifications()[0].actions.isEmpty());
}

TEST(NotificationBus, NoBusOrNoServiceIsNothingAndNoError) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty());
    ScratchFolder scratch;
    struct Case {
        const char* what;
        std::optional<std::string> address, runtime;
    };
    const std::vector<Case> cases = {
        {"no bus named", std::nullopt, std::nullopt},
        {"a runtime folder without a bus", std::nullopt, scratch.Dir()},
        {"a bus nobody listens on", "unix:path=" + scratch.Path("gone"), std::nullopt},
        {"a bus without the service", bus.Address(), std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", c.address);
        env.Set("XDG_RUNTIME_DIR", c.runtime);
        env.Set("DISPLAY", ":7");
        bool opened = false;
        scheduled::ShowNotification(Note(), [&](const std::string&) { opened = true; });
        EXPECT_FALSE(opened) << c.what;
    }
}

// ---- Through the real program -------------------------------------------------------------------

class NotifyProgram : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        program_ = StatePath("Placewatch");
        std::filesystem::copy_file(PLACEWATCH_BINARY, program_);
        WriteBytes(StatePath("mode2.dat"),
                   "1\r\n2\r\nalpha.example\r\n2\r\n1\r\nred\r\n9\r\n9\r\n1/1/20\r\n"
                   "beta.example\r\n2\r\n1\r\nblue\r\n2\r\n2\r\n1/1/20\r\n");
    }
    Outcome Track(const std::vector<std::string>& extra) {
        return RunProgram(scratch_, program_, {"--track", "--quiet", "--notify"},
                          HeadlessEnvironment(extra));
    }
    std::string program_;
};

TEST_F(NotifyProgram, ARunSaysWhatMovedWithTheSiteNames) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty());
    FakeNotifications service(bus.Address(), kFullService);
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address()};
    // The first run finds both (the first check of each), the second sees alpha's rise.
    server_->Enqueue(SitePage("alpha.example", 9));
    server_->Enqueue(SitePage("beta.example", 2));
    server_->Enqueue(SitePage("alpha.example", 4));
    server_->Enqueue(SitePage("beta.example", 3));
    ASSERT_EQ(Track(env).status, 0);
    const Outcome run = Track(env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const std::vector<Shown> shown = service.Notifications();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].summary, "Placewatch: 2 found");
    EXPECT_EQ(shown[1].summary, "Placewatch: 1 moved");
    EXPECT_EQ(shown[1].body,
              "2 of 2 keywords of 2 sites checked.\nalpha.example: &quot;red&quot; up 5 to 4");
    // Nobody to open a window for: no click offered, and the run did not wait for one.
    EXPECT_TRUE(shown[1].actions.isEmpty());

    // [Notify] MinChange=1 tells of beta's one place too; a value that is no number runs nothing.
    WriteBytes(StatePath("Placewatch.ini"), "[Notify]\r\nMinChange=1\r\n");
    server_->Enqueue(SitePage("alpha.example", 4));
    server_->Enqueue(SitePage("beta.example", 2));
    ASSERT_EQ(Track(env).status, 0);
    ASSERT_EQ(service.Notifications().size(), 3u);
    EXPECT_EQ(service.Notifications()[2].summary, "Placewatch: 1 moved");
    EXPECT_NE(service.Notifications()[2].body.find("beta.example: &quot;blue&quot; up 1 to 2"),
              std::string::npos);
    WriteBytes(StatePath("Placewatch.ini"), "[Notify]\r\nMinChange=few\r\n");
    const std::size_t requests = server_->RequestCount();
    const Outcome refused = Track(env);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("[Notify] MinChange=few is not a number of places"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(server_->RequestCount(), requests);
    // Nobody reads a scheduled run's errors: the notification says it did not start.
    ASSERT_EQ(service.Notifications().size(), 4u);
    EXPECT_EQ(service.Notifications()[3].summary, "Placewatch: the run did not start");
}

TEST_F(NotifyProgram, WithoutASessionBusTheRunSaysNothingMore) {
    server_->Enqueue(SitePage("alpha.example", 9));
    server_->Enqueue(SitePage("beta.example", 2));
    const Outcome run = Track({"DBUS_SESSION_BUS_ADDRESS"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
}

// What a click starts: the window, on the site's History window.
TEST_F(NotifyProgram, TheHistoryOptionOpensTheSitesHistoryWindow) {
    server_->Enqueue(SitePage("alpha.example", 9));
    server_->Enqueue(SitePage("beta.example", 2));
    ASSERT_EQ(Track({}).status, 0);
    TForm1& form = Start();
    EXPECT_FALSE(form.ShowSiteHistory("nobody.example"));
    EXPECT_TRUE(form.ShowSiteHistory("BETA.example"));
    EXPECT_EQ(form.PageControl1->ActivePageIndex(), 1);
    EXPECT_EQ(form.ComboBox3->Text(), "beta.example");
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("historyWindow") && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    auto* model = window->findChild<QTableView*>(QStringLiteral("historyTable"))->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("blue"));
}

namespace {

// The process that holds the flock on path, read from the kernel's table; 0 for none.
pid_t LockHolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") == std::string::npos || line.find(inode) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        return static_cast<pid_t>(std::stol(field));
    }
    return 0;
}

}  // namespace

// A click on the run's notification starts the window on the site's history: the run has let go
// of its lock by then, so the window can take it.
TEST_F(NotifyProgram, AClickStartsTheWindowOnTheSitesHistory) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty());
    FakeNotifications service(bus.Address(), kFullService);
    service.AnswerWith("default");
    // The run waits for the click holding no lock, or the window it opens could not start.
    pid_t holderAtNotify = -1;
    service.OnNotify([&] { holderAtNotify = LockHolder(StatePath("Placewatch.lock")); });
    server_->Enqueue(SitePage("alpha.example", 9));
    server_->Enqueue(SitePage("beta.example", 2));
    const Outcome run = Track(
        {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address(), "DISPLAY=:7", "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(service.Notifications().size(), 1u);
    EXPECT_TRUE(service.Notifications()[0].actions.contains(QStringLiteral("default")));
    EXPECT_EQ(holderAtNotify, 0);
    pid_t window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = LockHolder(StatePath("Placewatch.lock"))) > 0; }))
        << "no window took the lock";
    std::string command = ReadBytes("/proc/" + std::to_string(window) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    EXPECT_EQ(command, program_ + " --history alpha.example ");
    ::kill(window, SIGKILL);
}
