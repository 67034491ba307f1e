// What the program hands to the desktop and takes from it: the link given to the desktop's
// opener, the date in the format of the user's locale, and the end of the desktop session.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/CodePage.h"
#include "base/Seams.h"
#include "platform/Shell.h"
#include "platform/ShortDate.h"
#include "support/RealProgram.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"

using namespace std::chrono_literals;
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
    platform::SetActiveCodePage(1252);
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

// The date under locales built for the test: only C and C.UTF-8 are sure to exist, and a
// locale's LC_TIME is all the date needs, so each is one line of d_fmt.
class ShortDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) env_.Set(name, std::nullopt);
        env_.Set("LOCPATH", locales_.Dir());
        platform::SetActiveCodePage(1252);
    }
    void TearDown() override { platform::SetActiveCodePage(1252); }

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
    platform::SetActiveCodePage(1251);
    EXPECT_EQ(platform::ShortDate(2026, 12, 22), "22.12.2026 \xE3.");
    platform::SetActiveCodePage(1252);  // no such letter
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
        const bool ended = testsupport::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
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
