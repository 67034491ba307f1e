// The daily check set up from the program: the timer's and the service's text, the files and the
// user manager's calls of a schedule, a new time and an unschedule, the crontab line where no user
// manager answers, the dialog of "Mode 2" through its widgets, and the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>
#include <fstream>

#include "base/Files.h"
#include "history/HistoryStore.h"
#include "history/LastRun.h"
#include "platform/Schedule.h"
#include "support/DialogFields.h"
#include "support/RealProgram.h"
#include "support/ScopedEnv.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"
#include "text/ScheduleUnits.h"

using namespace testsupport;
using text::schedule::DailyTime;

// ---- The text rules ----------------------------------------------------------------------------

TEST(ScheduleText, ReadsATimeOfDayAndNothingElse) {
    const std::vector<std::pair<std::string, std::optional<DailyTime>>> cases = {
        {"06:15", DailyTime{6, 15}},  {"6:15", DailyTime{6, 15}}, {"00:00", DailyTime{0, 0}},
        {"23:59", DailyTime{23, 59}}, {"24:00", std::nullopt},    {"12:60", std::nullopt},
        {"12:5", std::nullopt},       {"123:00", std::nullopt},   {"12", std::nullopt},
        {"", std::nullopt},           {"ab:cd", std::nullopt},    {"-1:30", std::nullopt},
        {"12:30:00", std::nullopt},   {" 12:30", std::nullopt},
    };
    for (const auto& [text, time] : cases) {
        EXPECT_EQ(text::schedule::ParseDailyTime(text), time) << text;
        if (time) {
            EXPECT_EQ(text::schedule::ParseDailyTime(text::schedule::TimeText(*time)), time)
                << text;
        }
    }
}

// The program's path as the service and cron must read it back, whatever it holds.
TEST(ScheduleText, ThePathStandsAsOneWordForSystemdAndForCron) {
    struct Case {
        std::string path;
        std::string execStart;  // "" for a path no unit can hold
        std::string crontab;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/Placewatch", "\"/usr/bin/Placewatch\" --track --quiet --notify",
         "15 6 * * * '/usr/bin/Placewatch' --track --quiet --notify"},
        {"/home/me/my tools/Placewatch",
         "\"/home/me/my tools/Placewatch\" --track --quiet --notify",
         "15 6 * * * '/home/me/my tools/Placewatch' --track --quiet --notify"},
        {"/opt/100%/$HOME/Place;watch", "\"/opt/100%%/$HOME/Place;watch\" --track --quiet --notify",
         "15 6 * * * '/opt/100\\%/$HOME/Place;watch' --track --quiet --notify"},
        // systemd runs no such name; cron's shell does.
        {"/opt/it's/Placewatch", "",
         "15 6 * * * '/opt/it'\\''s/Placewatch' --track --quiet --notify"},
        {"/opt/\"q\"/Placewatch", "",
         "15 6 * * * '/opt/\"q\"/Placewatch' --track --quiet --notify"},
        {"/opt/back\\slash", "", "15 6 * * * '/opt/back\\slash' --track --quiet --notify"},
        {"Placewatch", "", ""},
        {"", "", ""},
        {"/opt/new\nline/Placewatch", "", ""},
    };
    for (const Case& c : cases) {
        const std::string unit = text::schedule::ServiceUnit(c.path);
        if (c.execStart.empty()) {
            EXPECT_EQ(unit, "") << c.path;
        } else {
            EXPECT_NE(unit.find("\nExecStart=" + c.execStart + "\n"), std::string::npos)
                << c.path << "\n"
                << unit;
            EXPECT_NE(unit.find("\nType=oneshot\n"), std::string::npos);
        }
        EXPECT_EQ(text::schedule::CrontabLine({6, 15}, c.path), c.crontab) << c.path;
    }
}

TEST(ScheduleText, TheTimerRunsDailyCatchesUpAndReadsBackItsTime) {
    for (const DailyTime time : {DailyTime{6, 15}, DailyTime{0, 0}, DailyTime{23, 5}}) {
        const std::string unit = text::schedule::TimerUnit(time);
        EXPECT_NE(unit.find("\nOnCalendar=*-*-* " + text::schedule::TimeText(time) + ":00\n"),
                  std::string::npos)
            << unit;
        EXPECT_NE(unit.find("\nPersistent=true\n"), std::string::npos);
        EXPECT_NE(unit.find("\nRandomizedDelaySec=5min\n"), std::string::npos);
        EXPECT_NE(unit.find("\nWantedBy=timers.target\n"), std::string::npos);
        EXPECT_EQ(text::schedule::TimeOfTimerUnit(unit), time);
    }
    // Another timer (one a user wrote by hand) is no schedule of ours.
    EXPECT_EQ(text::schedule::TimeOfTimerUnit("[Timer]\nOnCalendar=daily\n"), std::nullopt);
    EXPECT_EQ(text::schedule::TimeOfTimerUnit("[Timer]\nOnCalendar=*-*-* 06:15:30\n"),
              std::nullopt);
    EXPECT_EQ(text::schedule::TimeOfTimerUnit(""), std::nullopt);
}

// ---- The files and the user manager -----------------------------------------------------------

namespace {

// A user manager of our own: `systemctl` on a PATH of ours that records its calls and fails the
// one step it is told to.
class FakeUserManager {
public:
    enum class Kind { Answering, Failing, Absent, NoRuntimeFolder };

    explicit FakeUserManager(Kind kind, const std::string& failStep = "") {
        std::filesystem::create_directories(bin_);
        if (kind != Kind::Absent) {
            std::ofstream script(bin_ + "/systemctl");
            script << "#!/bin/sh\necho \"$*\" >> '" << calls_ << "'\n";
            if (kind == Kind::Failing) script << "exit 1\n";
            if (!failStep.empty())
                script << "[ \"$2\" = '" << failStep
                       << "' ] && { echo 'Access denied' >&2; exit 1; }\n";
            script << "exit 0\n";
            script.close();
            ::chmod((bin_ + "/systemctl").c_str(), 0755);
        }
        env_.Set("PATH", bin_);
        env_.Set("XDG_CONFIG_HOME", scratch_.Path("config"));
        env_.Set("XDG_RUNTIME_DIR", kind == Kind::NoRuntimeFolder
                                        ? std::nullopt
                                        : std::optional<std::string>(scratch_.Dir()));
    }

    std::string UnitFolder() const { return scratch_.Path("config/systemd/user/"); }
    std::vector<std::string> Units() const { return FolderEntries(UnitFolder()); }
    std::string Unit(const char* name) const { return ReadBytes(UnitFolder() + name); }
    // Each call's arguments, and forgets them.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        std::ifstream in(calls_);
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        ::unlink(calls_.c_str());
        return calls;
    }
    const ScratchFolder& Scratch() const { return scratch_; }

private:
    ScratchFolder scratch_;
    std::string bin_ = scratch_.Path("bin");
    std::string calls_ = scratch_.Path("calls");
    ScopedEnv env_;
};

const std::vector<std::string> kBothUnits = {"placewatch-track.service", "placewatch-track.timer"};
const std::string kProbe = "--user show-environment";
const std::vector<std::string> kEnable = {kProbe, "--user daemon-reload",
                                          "--user enable --now placewatch-track.timer",
                                          "--user restart placewatch-track.timer"};

std::string SystemdAnalyze() {
    for (const char* path : {"/usr/bin/systemd-analyze", "/bin/systemd-analyze"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

}  // namespace

TEST(Schedule, ScheduleRescheduleAndUnscheduleLeaveExactlyTheirFiles) {
    FakeUserManager manager(FakeUserManager::Kind::Answering);
    const platform::ScheduleReport first = platform::ScheduleDaily({6, 15}, "/usr/bin/Placewatch");
    EXPECT_TRUE(first.ok) << first.text;
    EXPECT_EQ(first.crontabLine, "");
    EXPECT_NE(first.text.find("06:15"), std::string::npos) << first.text;
    EXPECT_EQ(manager.Units(), kBothUnits);
    EXPECT_EQ(manager.Unit("placewatch-track.timer"), text::schedule::TimerUnit({6, 15}));
    EXPECT_EQ(manager.Unit("placewatch-track.service"),
              text::schedule::ServiceUnit("/usr/bin/Placewatch"));
    EXPECT_EQ(manager.TakeCalls(), kEnable);
    platform::ScheduleState state = platform::ReadSchedule();
    EXPECT_EQ(state.time, (DailyTime{6, 15}));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.nextRun, platform::NextRunText({6, 15}));
    manager.TakeCalls();

    // A new time replaces the timer; the manager is told so the old time does not stay.
    ASSERT_TRUE(platform::ScheduleDaily({21, 5}, "/usr/bin/Placewatch").ok);
    EXPECT_EQ(manager.Units(), kBothUnits);
    EXPECT_EQ(manager.Unit("placewatch-track.timer"), text::schedule::TimerUnit({21, 5}));
    EXPECT_EQ(manager.TakeCalls(), kEnable);
    EXPECT_EQ(platform::ReadSchedule().time, (DailyTime{21, 5}));
    manager.TakeCalls();

    const platform::ScheduleReport off = platform::Unschedule();
    EXPECT_TRUE(off.ok) << off.text;
    EXPECT_EQ(manager.Units(), std::vector<std::string>{});
    EXPECT_EQ(manager.TakeCalls(),
              (std::vector<std::string>{kProbe, "--user disable --now placewatch-track.timer",
                                        "--user daemon-reload"}));
    EXPECT_EQ(platform::ReadSchedule().time, std::nullopt);
    manager.TakeCalls();
    // Nothing left to take away: said, and the manager is not bothered.
    const platform::ScheduleReport again = platform::Unschedule();
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.text, "No daily checks were scheduled.");
    EXPECT_EQ(manager.TakeCalls(), std::vector<std::string>{kProbe});
}

// systemd's own reading of the files, with a program path that needs every kind of quoting.
TEST(Schedule, TheUnitsPassSystemdsVerification) {
    const std::string analyze = SystemdAnalyze();
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
    FakeUserManager manager(FakeUserManager::Kind::Answering);
    const std::string folder = manager.Scratch().Path("my tools/100% $HOME;(x)");
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/Place*watch";
    std::filesystem::copy_file("/bin/true", program);
    ASSERT_TRUE(platform::ScheduleDaily({6, 15}, program).ok);
    const std::string timer = manager.UnitFolder() + "placewatch-track.timer";
    const std::string service = manager.UnitFolder() + "placewatch-track.service";
    const Outcome verified =
        RunProgram(manager.Scratch(), analyze, {"verify", timer, service},
                   HeadlessEnvironment({"SYSTEMD_LOG_LEVEL=notice", "PATH=/usr/bin:/bin"}));
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out + verified.err, "");
}

TEST(Schedule, WithoutAUserManagerTheCrontabLineIsGivenAndNoFileIsWritten) {
    using Kind = FakeUserManager::Kind;
    for (const Kind kind : {Kind::Failing, Kind::Absent, Kind::NoRuntimeFolder}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeUserManager manager(kind);
        const platform::ScheduleReport report =
            platform::ScheduleDaily({6, 15}, "/opt/my tools/Placewatch");
        EXPECT_TRUE(report.ok);
        EXPECT_EQ(report.crontabLine,
                  "15 6 * * * '/opt/my tools/Placewatch' --track --quiet --notify");
        EXPECT_NE(report.text.find("crontab -e"), std::string::npos) << report.text;
        EXPECT_FALSE(Exists(manager.UnitFolder()));
        EXPECT_EQ(platform::ReadSchedule().time, std::nullopt);
        // Only the question whether a manager answers.
        const std::vector<std::string> calls = manager.TakeCalls();
        EXPECT_EQ(calls, (kind == Kind::Failing ? std::vector<std::string>{kProbe, kProbe}
                                                : std::vector<std::string>{}));
        const platform::ScheduleReport off = platform::Unschedule();
        EXPECT_TRUE(off.ok);
        EXPECT_NE(off.text.find("crontab"), std::string::npos) << off.text;
    }
}

TEST(Schedule, AManagerThatRefusesTheTimerIsSaidWithItsWords) {
    FakeUserManager manager(FakeUserManager::Kind::Answering, "enable");
    const platform::ScheduleReport report = platform::ScheduleDaily({6, 15}, "/usr/bin/Placewatch");
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.text, "systemctl --user enable --now failed: Access denied.");
}

// ---- The dialog --------------------------------------------------------------------------------

namespace {

std::string Text(QWidget* dialog, const char* name) {
    return Field<QLabel>(dialog, name)->text().toStdString();
}

void Close(QWidget* dialog) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close),
                      Qt::LeftButton);
}

const std::string kOneSite = "1\r\n1\r\nalpha.example\r\n1\r\n1\r\nred\r\n\r\n\r\n\r\n";

}  // namespace

class ScheduleDialogTest : public WindowTest {};

TEST_F(ScheduleDialogTest, ModeTwosMenuSchedulesThisProgramAndTakesItAway) {
    FakeUserManager manager(FakeUserManager::Kind::Answering);
    // A run recorded before: its outcome is what the dialog tells of the last run.
    {
        history::HistoryStore store(StatePath("Placewatch.history"));
        ASSERT_TRUE(store.Open());
        ASSERT_TRUE(history::WriteLastRun(
            store, {"2027-01-02T05:15:00Z", 1, "1 site, 0 of 1 keyword checked."}));
    }
    const std::string lastRun =
        history::LastRunText({"2027-01-02T05:15:00Z", 1, "1 site, 0 of 1 keyword checked."});
    WriteBytes(StatePath("mode2.dat"), kOneSite);
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    RealDialogs real(dialogs_);
    std::vector<std::string> nextRuns, reports;
    std::string lastShown;
    bool unscheduleAtFirst = true, unscheduleAfter = false, crontabShown = true;
    OnModal([&](QWidget* dialog) {
        lastShown = Text(dialog, "lastRun");
        nextRuns.push_back(Text(dialog, "nextRun"));
        unscheduleAtFirst = Field<QPushButton>(dialog, "unschedule")->isEnabled();
        auto* time = Field<QTimeEdit>(dialog, "time");
        time->setFocus();
        // One hour on from the 06:00 offered, then the minutes typed.
        QTest::keyClick(time, Qt::Key_Home);
        QTest::keyClick(time, Qt::Key_Up);
        QTest::keyClicks(time, QStringLiteral(":15"));
        QTest::mouseClick(Field<QPushButton>(dialog, "schedule"), Qt::LeftButton);
        nextRuns.push_back(Text(dialog, "nextRun"));
        reports.push_back(Text(dialog, "report"));
        unscheduleAfter = Field<QPushButton>(dialog, "unschedule")->isEnabled();
        crontabShown = Field<QLineEdit>(dialog, "crontab")->isVisible();
        QTest::mouseClick(Field<QPushButton>(dialog, "unschedule"), Qt::LeftButton);
        nextRuns.push_back(Text(dialog, "nextRun"));
        reports.push_back(Text(dialog, "report"));
        Close(dialog);
    });
    ChooseFromContextMenu(*form.ListView2, -1, {"Schedule daily checks..."});
    EXPECT_EQ(lastShown, lastRun);
    EXPECT_FALSE(unscheduleAtFirst);
    ASSERT_EQ(nextRuns.size(), 3u);
    EXPECT_EQ(nextRuns[0], "not scheduled");
    EXPECT_EQ(nextRuns[1], platform::NextRunText({7, 15}) + " (within 5 minutes after)");
    EXPECT_EQ(nextRuns[2], "not scheduled");
    EXPECT_TRUE(unscheduleAfter);
    EXPECT_FALSE(crontabShown);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].rfind("Daily checks run at 07:15", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1], "Daily checks are no longer scheduled.");
    EXPECT_EQ(manager.Units(), std::vector<std::string>{});
}

TEST_F(ScheduleDialogTest, WithoutAUserManagerTheDialogShowsTheCrontabLine) {
    FakeUserManager manager(FakeUserManager::Kind::NoRuntimeFolder);
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    RealDialogs real(dialogs_);
    std::string line, lastShown;
    bool shownAtFirst = true;
    OnModal([&](QWidget* dialog) {
        lastShown = Text(dialog, "lastRun");
        shownAtFirst = Field<QLineEdit>(dialog, "crontab")->isVisible();
        QTest::mouseClick(Field<QPushButton>(dialog, "schedule"), Qt::LeftButton);
        auto* crontab = Field<QLineEdit>(dialog, "crontab");
        if (crontab->isVisible()) line = crontab->text().toStdString();
        Close(dialog);
    });
    ChooseFromContextMenu(*form.ListView2, -1, {"Schedule daily checks..."});
    EXPECT_EQ(lastShown, "none recorded");
    EXPECT_FALSE(shownAtFirst);
    EXPECT_EQ(line, text::schedule::CrontabLine({6, 0}, base::ProgramPath()));
    EXPECT_FALSE(Exists(manager.UnitFolder()));
    // Looking at the schedule makes no history.
    EXPECT_FALSE(Exists(StatePath("Placewatch.history")));
}

// ---- The command line ---------------------------------------------------------------------------

TEST(ScheduleProgram, TheCommandsScheduleTheProgramItselfAndSayWhatStands) {
    FakeUserManager manager(FakeUserManager::Kind::Answering);
    const ScratchFolder& scratch = manager.Scratch();
    const std::string program = scratch.Path("Placewatch");
    std::filesystem::copy_file(PLACEWATCH_BINARY, program);
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = HeadlessEnvironment(
        {std::string("PATH=") + path, "XDG_CONFIG_HOME=" + scratch.Path("config"),
         "XDG_RUNTIME_DIR=" + scratch.Dir()});

    const Outcome bad = RunProgram(scratch, program, {"--schedule", "25:00"}, env);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("HH:MM"), std::string::npos) << bad.err;
    EXPECT_FALSE(Exists(manager.UnitFolder()));

    const Outcome on = RunProgram(scratch, program, {"--schedule", "06:15"}, env);
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out.rfind("Daily checks run at 06:15", 0), 0u) << on.out;
    EXPECT_EQ(manager.Units(), kBothUnits);
    EXPECT_EQ(manager.Unit("placewatch-track.service"), text::schedule::ServiceUnit(program));

    const Outcome status = RunProgram(scratch, program, {"--schedule-status"}, env);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out,
              "Daily checks: at 06:15, " + manager.UnitFolder() +
                  "placewatch-track.timer\nNext run: " + platform::NextRunText({6, 15}) +
                  " (within 5 minutes after)\nLast run: none recorded\n");

    const Outcome off = RunProgram(scratch, program, {"--unschedule"}, env);
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, "Daily checks are no longer scheduled.\n");
    EXPECT_EQ(manager.Units(), std::vector<std::string>{});

    // No user manager: the line to add, and nothing written.
    std::vector<std::string> cron = env;
    std::erase_if(cron, [](const std::string& v) { return v.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
    const Outcome line = RunProgram(scratch, program, {"--schedule=6:15"}, cron);
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_NE(line.out.find("\n15 6 * * * '" + program + "' --track --quiet --notify\n"),
              std::string::npos)
        << line.out;
    EXPECT_EQ(manager.Units(), std::vector<std::string>{});
}
