// What the program hands to the desktop and takes from it: the link given to the desktop's
// opener, the date in the format of the user's locale, and the end of the desktop session.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "base/CodePage.h"
#include "base/InstanceLock.h"
#include "platform/Forms.h"
#include "platform/Seams.h"
#include "platform/Shell.h"
#include "platform/ShortDate.h"
#include "support/RealProgram.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

extern char** environ;

using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::ScopedEnv;
using testsupport::ScratchFolder;

namespace {

// A stand-in opener that writes its argument count and arguments, NUL-terminated, to a file.
class RecordingOpener {
public:
    RecordingOpener() {
        const std::string script = folder_.Path("opener");
        testsupport::WriteBytes(
            script,
            "#!/bin/sh\n"
            "out=\"$(dirname \"$0\")/args\"\n"
            "printf '%s\\0' \"$#\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        ::chmod(script.c_str(), 0755);
        platform::SetShellOpenForTesting(nullptr);
        platform::SetDesktopOpenerForTesting(script);
    }
    ~RecordingOpener() { platform::SetDesktopOpenerForTesting(""); }

    // The arguments of the one run, after the count; empty when it never ran.
    std::vector<std::string> WaitForArguments() {
        const std::string path = folder_.Path("args");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!testsupport::Exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::vector<std::string> args;
        const std::string bytes = testsupport::ReadBytes(path);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find('\0', at);
            args.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        if (!args.empty() && args.front() != std::to_string(args.size() - 1))
            ADD_FAILURE() << "argument count " << args.front() << " for " << args.size() - 1;
        if (!args.empty()) args.erase(args.begin());
        testsupport::WriteBytes(path, "");
        std::remove(path.c_str());
        return args;
    }

private:
    ScratchFolder folder_;
};

}  // namespace

TEST(DesktopOpener, GetsTheLinkAsOneArgumentExactlyAsListed) {
    base::SetActiveCodePage(1252);
    RecordingOpener opener;
    struct Case {
        std::string link, argument;  // the argument in the file system's UTF-8
    };
    const std::vector<Case> cases = {
        // Letter case, escapes and a "~" escape stay as they are.
        {"HTTP://Example.COM/a%7Eb/%41%2f?q=%zz#Frag",
         "HTTP://Example.COM/a%7Eb/%41%2f?q=%zz#Frag"},
        // Nothing a shell would act on: blanks, quotes, substitutions, separators, globs.
        {"http://x.example/a b?c='d'&e=\"f\"$(touch g)`h`;i|j>k*",
         "http://x.example/a b?c='d'&e=\"f\"$(touch g)`h`;i|j>k*"},
        // A code page byte goes out as its character, nothing else changed.
        {"http://caf\xE9.example/\xE9t\xE9", "http://caf\xC3\xA9.example/\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        platform::LaunchDocument(c.link);
        EXPECT_EQ(opener.WaitForArguments(), std::vector<std::string>{c.argument}) << c.link;
    }
}

// A program the window starts (a browser from "Visit URL", the engine's helper) outlives the
// window; holding the instance lock, it would make every later start say "already running".
TEST(InstanceLock, ProgramsStartedWhileItIsHeldDoNotKeepIt) {
    ScratchFolder folder;
    // Says it runs, then waits to be let go: alive all the while the lock is probed.
    const std::string waiter = folder.Path("waiter");
    testsupport::WriteBytes(waiter,
                            "#!/bin/sh\n"
                            ": > \"$1/started-$2\"\n"
                            "while [ -d \"$1\" ] && [ ! -e \"$1/go\" ]; do sleep 0.02; done\n"
                            ": > \"$1/ended-$2\"\n");
    ::chmod(waiter.c_str(), 0755);
    struct LetGo {
        std::string path;
        ~LetGo() { testsupport::WriteBytes(path, ""); }
    } letGo{folder.Path("go")};
    const std::string lockPath = folder.Path("Placewatch.lock");
    auto lock = std::make_unique<base::InstanceLock>(lockPath);
    ASSERT_TRUE(lock->Held());

    // The desktop's opener, as "Visit URL" starts it, and a plain spawn, as of any helper.
    platform::SetShellOpenForTesting(nullptr);
    platform::SetDesktopOpenerForTesting(folder.Path("opener"));
    testsupport::WriteBytes(folder.Path("opener"), "#!/bin/sh\nexec \"$1/waiter\" \"$1\" opened\n");
    ::chmod(folder.Path("opener").c_str(), 0755);
    platform::LaunchDocument(folder.Dir());
    std::vector<std::string> args = {waiter, folder.Dir(), "spawned"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t spawned = -1;
    ASSERT_EQ(::posix_spawn(&spawned, waiter.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto started = [&] {
        return testsupport::Exists(folder.Path("started-opened")) &&
               testsupport::Exists(folder.Path("started-spawned"));
    };
    while (!started() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const bool bothStarted = started();
    lock.reset();  // the window's exit
    const base::InstanceLock next(lockPath);
    testsupport::WriteBytes(letGo.path, "");
    ::waitpid(spawned, nullptr, 0);
    while (!testsupport::Exists(folder.Path("ended-opened")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    platform::SetDesktopOpenerForTesting("");

    ASSERT_TRUE(bothStarted);
    EXPECT_TRUE(next.Held());
    EXPECT_FALSE(next.HeldElsewhere());
}

// The date under locales built for the test: only C and C.UTF-8 are sure to exist, and a
// locale's LC_TIME is all the date needs, so each is one line of d_fmt.
class ShortDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) env_.Set(name, std::nullopt);
        env_.Set("LOCPATH", locales_.Dir());
        base::SetActiveCodePage(1252);
    }
    void TearDown() override { base::SetActiveCodePage(1252); }

    // Builds locale `name` whose date format is dateFormat (localedef's <Uxxxx> notation).
    void BuildLocale(const std::string& name, const std::string& charset,
                     const std::string& dateFormat) {
        const std::string source = locales_.Path(name + ".src");
        testsupport::WriteBytes(source, "LC_TIME\nd_fmt \"" + dateFormat + "\"\nEND LC_TIME\n");
        const std::string command = "localedef -c -i '" + source + "' -f " + charset + " '" +
                                    locales_.Path(name) + "' >/dev/null 2>&1";
        [[maybe_unused]] int rc = std::system(command.c_str());  // -c: warnings end non-zero
        if (!testsupport::Exists(locales_.Path(name) + "/LC_TIME"))
            GTEST_SKIP() << "localedef cannot build " << name;
    }

    ScopedEnv env_;
    ScratchFolder locales_;
};

TEST_F(ShortDateTest, CLocaleIsNumericNotAMonthName) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        env_.Set("LC_TIME", locale);
        EXPECT_EQ(platform::ShortDate(2026, 12, 22), "12/22/26") << locale;
    }
    env_.Set("LC_TIME", "C");
    EXPECT_EQ(platform::ShortDate(2027, 1, 5), "01/05/27");
}

TEST_F(ShortDateTest, LocaleForDatesComesFromLcAllThenLcTimeThenLang) {
    BuildLocale("dd_DOT.ISO-8859-1", "ISO-8859-1", "%d.%m.%Y");
    env_.Set("LANG", "dd_DOT.ISO-8859-1");
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "22.12.2026");
    env_.Set("LC_TIME", "C");
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "12/22/26");
    env_.Set("LC_TIME", "dd_DOT.ISO-8859-1");
    env_.Set("LANG", "C");
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "22.12.2026");
    env_.Set("LC_ALL", "C");
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "12/22/26");
    EXPECT_EQ(platform::ShortDateToday().size(), 8u);
}

TEST_F(ShortDateTest, LettersOfTheLocalesCharsetReachTheCodePage) {
    // Cyrillic "г" after the year: 0xD3 in ISO-8859-5, 0xE3 in code page 1251.
    BuildLocale("dd_CYR.ISO-8859-5", "ISO-8859-5", "%d.%m.%Y <U0433>.");
    env_.Set("LC_TIME", "dd_CYR.ISO-8859-5");
    base::SetActiveCodePage(1251);
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "22.12.2026 \xE3.");
    base::SetActiveCodePage(1252);  // no such letter
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "22.12.2026 ?.");
}

// ---- The end of the session --------------------------------------------------------------------

namespace {

// The kernel's word for where the main thread of pid sleeps ("" when it runs).
std::string WaitChannel(pid_t pid) {
    std::string channel = testsupport::ReadBytes("/proc/" + std::to_string(pid) + "/wchan");
    return channel == "0" ? "" : channel;
}

// Waits until inotify has seen name closed after a read; false after 20 s.
bool WaitForRead(int watch, const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    return testsupport::WaitFor([&] {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name == event->name) return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        return false;
    });
}

}  // namespace

// A box up at start-up (a state file that cannot be read) while the session ends: the box closes
// with what it said on standard error, no window shows, and the exit's save runs, the unread
// file kept aside. Later boxes of the start-up close as they show.
TEST(SessionEndAtStartUp, TheBoxClosesAndTheProgramEndsWithItsSave) {
    struct Case {
        int sig;
        bool unreadKeywords;  // a first box, before the tracking file's
    };
    for (const Case& c : {Case{SIGTERM, false}, Case{SIGHUP, true}, Case{SIGINT, false}}) {
        ScratchFolder folder;
        const std::string program = folder.Path("Placewatch");
        std::filesystem::copy_file(PLACEWATCH_BINARY, program);
        testsupport::WriteBytes(folder.Path("log.dat"), "notes");
        testsupport::WriteBytes(folder.Path("mode2.dat"), "1|two\r\n");
        if (c.unreadKeywords) {
            ASSERT_EQ(::mkfifo(folder.Path("cb1.dat").c_str(), 0644), 0);
        }
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, folder.Dir().c_str(), IN_CLOSE_NOWRITE), 0);
        const std::string errPath = folder.Path("err");
        const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = testsupport::Spawn(
            program, {}, testsupport::HeadlessEnvironment({"QT_QPA_PLATFORM=offscreen"}), errFd,
            errFd);
        ::close(errFd);
        ASSERT_GT(pid, 0);
        // The box is up once the file before it has been read and the program waits for events.
        EXPECT_TRUE(WaitForRead(watch, c.unreadKeywords ? "log.dat" : "mode2.dat")) << c.sig;
        ::close(watch);
        EXPECT_TRUE(testsupport::WaitFor([&] { return WaitChannel(pid) == "do_sys_poll"; }))
            << WaitChannel(pid);
        ::kill(pid, c.sig);
        int status = -1;
        const bool ended =
            testsupport::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << c.sig << ": the box held the program";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.sig << " " << status;
        const std::string err = testsupport::ReadBytes(errPath);
        EXPECT_NE(err.find("Placewatch: List index out of bounds (0)\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("Cannot open file " + folder.Path("cb1.dat")) != std::string::npos,
                  c.unreadKeywords)
            << err;
        EXPECT_EQ(testsupport::ReadBytes(folder.Path("mode2.dat.unread")), "1|two\r\n");
        EXPECT_TRUE(testsupport::Exists(folder.Path("Placewatch.ini")));
        EXPECT_EQ(testsupport::Exists(folder.Path("cb1.dat.unread")), c.unreadKeywords);
    }
}

// ---- The end of the session --------------------------------------------------------------------

using SessionEnd = testsupport::WindowTest;

namespace {

// Handles events until the window has closed, or gives up after a while.
bool WaitUntilClosed(TForm1& form) {
    for (int i = 0; i < 200 && form.IsShown(); ++i) {
        QTimer::singleShot(10, [] {});
        platform::Application->HandleMessage();
    }
    return !form.IsShown();
}

}  // namespace

TEST_F(SessionEnd, EachEndSignalClosesTheWindowAndTheExitSaves) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        platform::CloseOnSessionEnd sessionEnd;
        TForm1& form = Start();
        sessionEnd.Watch(&form);
        form.Memo1->SetText("notes of signal " + std::to_string(sig));
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(WaitUntilClosed(form)) << sig;
        sessionEnd.Watch(nullptr);
        Exit();
        EXPECT_EQ(ReadBytes(StatePath("log.dat")), "notes of signal " + std::to_string(sig));
    }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // the watch gave the signals back
}

// Nobody waits for the rest of the run at the session's end: it stops as "Stop Search" stops it
// (the page on its way still arrives), then the window closes and the exit saves.
TEST_F(SessionEnd, ASignalDuringARunStopsItAndTheExitSaves) {
    platform::CloseOnSessionEnd sessionEnd;
    TForm1& form = Start();
    sessionEnd.Watch(&form);
    bool shownAfterSignal = false;
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10),
                                      [&] {
                                          ::kill(::getpid(), SIGTERM);
                                          OnUi([&] { shownAfterSignal = form.IsShown(); });
                                      }),
                             100));
    server_->SetDefault(LinksPage(11, 10));
    form.ComboBox2->SetText("site15.example");
    form.Memo1->SetText("kept");
    QTest::mouseClick(form.Button1->Widget(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntilClosed(form));
    EXPECT_TRUE(shownAfterSignal);
    EXPECT_EQ(server_->RequestCount(), 1u);    // no page after the signal
    EXPECT_TRUE(dialogs_.Messages().empty());  // its closing message did not wait
    sessionEnd.Watch(nullptr);
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat")), "site15.example\r\n");
}

TEST_F(SessionEnd, ASignalBeforeAnyWindowIsWatchedClosesTheFirstOneOnceShown) {
    platform::CloseOnSessionEnd sessionEnd;
    ASSERT_EQ(::raise(SIGTERM), 0);
    platform::Application->ProcessMessages();  // the process lives on: only a request is noted
    TForm1& form = Start();
    sessionEnd.Watch(&form);
    EXPECT_TRUE(WaitUntilClosed(form));
    sessionEnd.Watch(nullptr);
}

// ---- Desktop conventions -----------------------------------------------------------------------

using DesktopConventions = testsupport::WindowTest;

// "Help" where the desktop has no opener says where the help is instead of doing nothing.
TEST_F(DesktopConventions, HelpWithoutAnOpenerSaysWhereTheHelpIs) {
    TForm1& form = Start();
    platform::SetShellOpenForTesting(nullptr);
    ScratchFolder folder;
    platform::SetDesktopOpenerForTesting(folder.Path("no-such-opener"));
    testsupport::Click(*form.Button3);
    ASSERT_EQ(dialogs_.Messages().size(), 1u);
    const std::string said = dialogs_.Messages()[0];
    EXPECT_NE(said.find("man placewatch"), std::string::npos) << said;
    EXPECT_NE(said.find("README"), std::string::npos) << said;
    EXPECT_NE(said.find("https://placewatch.example/help/"), std::string::npos) << said;
    // With an opener there, the click only opens the page.
    dialogs_.ClearShown();
    RecordingOpener opener;
    testsupport::Click(*form.Button3);
    EXPECT_EQ(opener.WaitForArguments(),
              std::vector<std::string>{"https://placewatch.example/help/"});
    EXPECT_TRUE(dialogs_.Shown().empty());
}

namespace {

// WCAG's contrast ratio of two colours, 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between the widget's drawn pixels and its background (its corner).
double DrawnContrast(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QColor background = image.pixelColor(0, 0);
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, Contrast(image.pixelColor(x, y), background));
    return best;
}

}  // namespace

// Under a dark theme the labels are drawn in its colours, the link in its link colour, so each
// reads against the window as well as under a light one.
TEST_F(DesktopConventions, LabelsReadUnderADarkTheme) {
    const QPalette before = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    QApplication::setPalette(dark);
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    TForm1& form = Start();
    for (const platform::TLabel* label :
         {form.Label1.get(), form.Label7.get(), form.Label8.get()}) {
        SCOPED_TRACE(label->Caption());
        EXPECT_EQ(label->Widget()->grab().toImage().pixelColor(0, 0), dark.color(QPalette::Window));
        EXPECT_GE(DrawnContrast(label->Widget()), 4.5);
    }
    EXPECT_EQ(form.Label8->Widget()->palette().color(form.Label8->Widget()->foregroundRole()),
              dark.color(QPalette::Link));
}

// A screen reader names each control by its caption, or by the label before it, whose mnemonic
// leads to it.
TEST_F(DesktopConventions, EveryControlHasItsNameAndEveryLabelItsControl) {
    TForm1& form = Start();
    auto name = [](const platform::TControl& c) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.Widget());
        return a != nullptr ? a->text(QAccessible::Name).toStdString() : std::string();
    };
    struct Named {
        const platform::TControl* control;
        std::string name;
        const platform::TLabel* label;  // nullptr: named by its own caption
    };
    const std::vector<Named> controls = {
        {form.Button6.get(), "Home Page", nullptr},
        {form.Button5.get(), "E-mail contact", nullptr},
        {form.Button4.get(), "Visit Google", nullptr},
        {form.Button3.get(), "Help", nullptr},
        {form.Button2.get(), "Exit", nullptr},
        {form.Button1.get(), "Google Search", nullptr},
        {form.Button13.get(), "Stop Search", nullptr},
        {form.Button7.get(), "Google Search", nullptr},
        {form.Button12.get(), "Stop Search", nullptr},
        {form.Button10.get(), "Add URL...", nullptr},
        {form.Button8.get(), "Add keyword...", nullptr},
        {form.Button9.get(), "Delete", nullptr},
        {form.Button11.get(), "Clear", nullptr},
        {form.ComboBox2.get(), "Your URL", form.Label1.get()},
        {form.ComboBox1.get(), "Keyword", form.Label2.get()},
        {form.Edit1.get(), "Check first", form.Label3.get()},
        {form.UpDown1.get(), "Check first pages", form.Label5.get()},
        {form.ProgressBar1.get(), "Top", form.Label6.get()},
        {form.Memo1.get(), "Notes", form.Label4.get()},
        {form.ListView1.get(), "Result links", nullptr},
        {form.ComboBox3.get(), "Your URL", form.Label9.get()},
        {form.Edit2.get(), "Check first", form.Label10.get()},
        {form.UpDown2.get(), "Check first pages", form.Label11.get()},
        {form.ProgressBar2.get(), "Progress", nullptr},
        {form.ListView2.get(), "Keywords", nullptr},
        {form.PageControl1.get(), "Mode", nullptr},
    };
    for (const Named& n : controls) {
        EXPECT_EQ(name(*n.control), n.name);
        if (n.label != nullptr) {
            EXPECT_EQ(static_cast<QLabel*>(n.label->Widget())->buddy(), n.control->Widget())
                << n.label->Caption();
        }
    }
}
