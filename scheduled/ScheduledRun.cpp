#include "scheduled/ScheduledRun.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "window/GoogleU1.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "platform/Dialogs.h"
#include "base/Files.h"
#include "platform/Forms.h"
#include "base/Seams.h"
#include "base/StateFileNames.h"
#include "base/IniFiles.h"
#include "history/LastRun.h"
#include "scheduled/Report.h"

// The window's own state steps, for a run that reads only what it needs and writes only mode2.dat.
struct UnattendedAccess {
    static void Load(TForm1& form) {
        form.LoadSettings();  // for the page count of "Mode 2"
        // The window goes on with defaults; a run would check another page count than asked.
        // Unread, the settings file has no value to go wrong, so a problem is why it was not read.
        if (!form.unreadFiles_.empty())
            throw platform::EPlatformError(
                !form.settingsProblems_.empty()
                    ? form.settingsProblems_.front()
                    : platform::FormatMessage("Cannot open file %s",
                                              platform::StateFolder() + form.unreadFiles_.front()));
        // A check under other settings than the user wrote would report a position for them.
        if (!form.settingsProblems_.empty())
            throw platform::EPlatformError(form.settingsProblems_.front());
        form.LoadTrackingData();
        form.LoadSiteSettings();
    }
    static void Save(TForm1& form) { form.SaveTrackingData(); }
    static history::Movement LastMovement(const TForm1& form) {
        return form.history_.LastMovement();
    }
    static CheckRecorder& History(TForm1& form) { return form.history_; }
    static const ScanOutcome& LastRun(const TForm1& form) { return form.lastRun_; }
    static const PageSource& Pages(const TForm1& form) { return *form.pages_; }
    // How the run ended, kept with its checks for the schedule's dialog and --schedule-status;
    // only where the run kept a check, so a run that checked nothing makes no history.
    static void RecordRun(TForm1& form, int status, const std::string& summary) {
        if (!form.history_.IsOpen()) return;
        if (history::HistoryStore* store = form.history_.Store())
            if (!history::WriteLastRun(*store, {history::UtcNowIso(), status, summary}))
                form.history_.ReportError();
    }
    // Whether the newest check of the keyword, for the selected site under its settings, failed.
    static bool LastCheckFailed(TForm1& form, const std::string& site, const std::string& keyword) {
        // No history, no failure in it; none is made just to ask.
        if (!platform::FileExists(platform::StateFolder() + statefiles::kHistory)) return false;
        history::HistoryStore* store = form.history_.Store();
        std::vector<history::CheckRecord> checks;
        if (store == nullptr || !store->Checks(site, keyword, platform::ActiveCodePage(), checks)) {
            form.history_.ReportError();
            return false;
        }
        const SearchSettings settings = form.SettingsOf(form.SelectedSite());
        for (auto it = checks.rbegin(); it != checks.rend(); ++it)
            if (it->settings == settings) return it->failed;
        return false;
    }
    // The selected site's settings where they differ from the defaults; "" where they do not.
    static std::string SettingsNamed(const TForm1& form) {
        return searchsettings::DescribeDifferences(form.SettingsOf(form.SelectedSite()),
                                                   form.searchDefaults_);
    }
};

namespace scheduled {

namespace {

class ConsoleDialogsScope {
public:
    ConsoleDialogsScope(std::ostream& err, bool quiet)
        : dialogs_(platform::MakeConsoleDialogs(err, quiet)),
          previous_(platform::SetDialogProvider(dialogs_.get())) {}
    ~ConsoleDialogsScope() { platform::SetDialogProvider(previous_); }
    ConsoleDialogsScope(const ConsoleDialogsScope&) = delete;
    ConsoleDialogsScope& operator=(const ConsoleDialogsScope&) = delete;

private:
    std::unique_ptr<platform::DialogProvider> dialogs_;
    platform::DialogProvider* previous_;
};

// Indices into the site list, in its order; false when a name matches no site.
bool ChooseSites(const platform::TComboBox& list, const CommandLine& line,
                 std::vector<int>& chosen, std::ostream& err) {
    std::vector<std::string> sites;
    for (int i = 0; i < list.Count(); ++i) sites.push_back(list.Item(i));
    // A job that checks nothing, night after night, must not look like one that went well.
    if (sites.empty()) {
        err << "Placewatch: there is no tracked site; nothing was checked (add one in \"Mode 2\" "
               "of the window)."
            << std::endl;
        return false;
    }
    std::vector<bool> picked;
    std::string unmatched;
    if (!PickNamedSites(line, sites, picked, unmatched)) {
        err << "Placewatch: no tracked site is \"" << unmatched << "\"; nothing was checked."
            << std::endl;
        return false;
    }
    for (int i = 0; i < list.Count(); ++i)
        if (picked[static_cast<std::size_t>(i)]) chosen.push_back(i);
    return true;
}

struct SiteRun {
    int rows = 0;      // the site's keywords to check
    int checked = 0;   // those checked
    int failed = 0;    // those whose fetch failed
    std::string last;  // the keyword checked last, or being checked when the run ended
};

// The site at index site of the list, run by the window's own command ("Google Search" of "Mode
// 2"): the run, its boxes, and the table stored only when the run went through to its end. A
// keyword whose fetch failed says so and keeps its row, and the run goes on. Each keyword checked
// prints its line unless quiet. With failedOnly, only the keywords whose last check failed.
SiteRun CheckSite(TForm1& form, int site, bool quiet, bool failedOnly, std::ostream& out,
                  std::ostream& err, RunNews* news) {
    platform::TListView& table = *form.ListView2;
    const std::string url = form.ComboBox3->Item(site);
    form.ComboBox3->SetItemIndex(site);
    form.ComboBox3Click();
    SiteRun run;
    std::vector<bool> wanted;
    for (int row = 0; row < table.Count(); ++row)
        wanted.push_back(!failedOnly ||
                         UnattendedAccess::LastCheckFailed(form, url, table.Caption(row)));
    run.rows = static_cast<int>(std::count(wanted.begin(), wanted.end(), true));
    form.RowWanted = [&](int row) {
        if (!wanted[static_cast<std::size_t>(row)]) return false;
        run.last = table.Caption(row);
        return true;
    };
    form.OnRowFailed = [&](int row, const ScanOutcome& outcome) {
        ++run.failed;
        std::string reason = outcome.failure;
        const PageSource& pages = UnattendedAccess::Pages(form);
        if (pages.HasProxies() && !pages.LastProxyHost().empty())
            reason += (reason.empty() ? "through the proxy " : " (through the proxy ") +
                      pages.LastProxyHost() + (reason.empty() ? "" : ")");
        err << platform::AnsiToUtf8(FailureLine(url, table.Caption(row), reason)) << std::endl;
        if (news != nullptr) news->failures.push_back({url, table.Caption(row), outcome.failure});
    };
    const std::string settings = UnattendedAccess::SettingsNamed(form);
    form.OnRowChecked = [&](int row) {
        ++run.checked;
        if (news != nullptr) {
            const int position = std::atoi(table.SubItem(row, 0).c_str());  // 0 for "n/a"
            news->checks.push_back(
                {url, table.Caption(row), UnattendedAccess::LastMovement(form), position});
        }
        if (quiet) return;
        // The change stays the sixth field, so a script finds it whether settings follow.
        std::string printed = KeywordLine(
            url, table.Caption(row), table.SubItem(row, 0), table.SubItem(row, 1),
            table.SubItem(row, 2), history::MovementText(UnattendedAccess::LastMovement(form)));
        std::string how = settings;
        // Named by its host alone: what the line is read for, and never a password.
        const PageSource& pages = UnattendedAccess::Pages(form);
        if (pages.HasProxies())
            how += (how.empty() ? "proxy " : "; proxy ") + pages.LastProxyHost();
        if (!how.empty()) printed += '\t' + how;
        out << platform::AnsiToUtf8(printed) << std::endl;
    };
    // The site's checks go to the history together, before the tracking file is written.
    CheckRecorder& history = UnattendedAccess::History(form);
    history.BeginBatch();
    form.Button7Click();
    history.EndBatch();
    form.OnRowChecked = nullptr;
    form.OnRowFailed = nullptr;
    form.RowWanted = nullptr;
    return run;
}

// [Notify] MinChange=: the places a keyword must move by to be told of; false, with the error
// said, for a value that is no such number.
bool ReadMinChange(RunNews& news) {
    const std::string path = platform::StateFolder() + statefiles::kSettings;
    const std::string value = platform::TIniFile(path).ReadString("Notify", "MinChange", "");
    if (value.empty()) return true;
    if (value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
        platform::ShowErrorBox(platform::PathForMessage(path) + ": [Notify] MinChange=" + value +
                               " is not a number of places");
        return false;
    }
    news.minChange = std::atoi(value.c_str());
    return true;
}

}  // namespace

ExitStatus RunScheduled(const CommandLine& line, std::ostream& out, std::ostream& err,
                        RunNews* news) {
    ConsoleDialogsScope dialogs(err, line.quiet);
    // SIGTERM, SIGHUP and SIGINT stop the run as "Stop Search" would, so the sites finished so far
    // are still written. Kept through the save and the summary: a second signal cannot cut them
    // short.
    platform::CloseOnSessionEnd sessionEnd;
    bool stopRequested = false;
    sessionEnd.WatchRun([&stopRequested] {
        stopRequested = true;
        SearchActive = false;
    });
    TForm1 form{TForm1::Unattended{}};
    try {
        UnattendedAccess::Load(form);
    } catch (const std::exception& e) {
        platform::ShowErrorBox(e.what());
        if (news != nullptr) news->refused = platform::WithFullStop(e.what());
        return kBadInput;
    }
    if (news != nullptr && !ReadMinChange(*news)) {
        news->refused = "[Notify] MinChange= of Placewatch.ini is not a number of places.";
        return kBadInput;
    }
    std::vector<int> chosen;
    if (!ChooseSites(*form.ComboBox3, line, chosen, err)) return kBadInput;

    Tally tally;
    for (std::size_t next = 0; next < chosen.size(); ++next) {
        platform::Application->ProcessMessages();  // a request that came between two sites
        if (stopRequested) {
            tally.stopped = true;
            err << NotStartedLine(static_cast<int>(chosen.size() - next)) << std::endl;
            break;
        }
        const int site = chosen[next];
        const std::string url = form.ComboBox3->Item(site);
        const SiteRun run = CheckSite(form, site, line.quiet, line.failedOnly, out, err, news);
        ++tally.sites;
        tally.keywords += run.rows;
        tally.checked += run.checked;
        tally.failedKeywords += run.failed;
        if (UnattendedAccess::LastRun(form).Finished()) {
            // A site whose every keyword failed has nothing new: the file stays as it was.
            if (run.checked == 0 && run.failed > 0) continue;
            // Written before the next site starts, so a run killed part-way keeps the sites it
            // finished; a site that stopped leaves the file as it was. A file that cannot be
            // written ends the run: the checks after it would be lost.
            try {
                UnattendedAccess::Save(form);
            } catch (const std::exception& e) {
                platform::ShowErrorBox(e.what());
                UnattendedAccess::RecordRun(form, kBadInput, platform::WithFullStop(e.what()));
                return kBadInput;
            }
            continue;
        }
        // The site ended at the keyword after those checked or failed.
        const std::string& keyword = run.last;
        const ScanOutcome& last = UnattendedAccess::LastRun(form);
        std::string said;
        if (last.askedForPerson) {
            tally.askedForPerson = true;
            const PageSource& pages = UnattendedAccess::Pages(form);
            const int left = static_cast<int>(chosen.size() - next - 1);
            said = pages.HasProxies() &&
                           static_cast<int>(pages.RestingProxies().size()) == pages.ProxyCount()
                       ? ProxiesRestLine(url, keyword, left)
                       : AskedForPersonLine(url, keyword, left);
        } else {
            tally.stopped = true;
            said = StoppedLine(url, keyword);
        }
        err << platform::AnsiToUtf8(said) << std::endl;
        if (news != nullptr && tally.askedForPerson)
            news->failures.push_back({url, keyword, last.failure, true});
        // Nobody can answer it, and every further request would only meet it again.
        if (tally.askedForPerson) break;
    }
    const PageSource& pages = UnattendedAccess::Pages(form);
    if (pages.HasProxies()) {
        tally.proxies = pages.ProxyCount();
        tally.resting = pages.RestingProxies();
    }
    if (!line.quiet) out << SummaryLine(tally) << std::endl;
    if (news != nullptr) {
        news->sites = tally.sites;
        news->keywords = tally.keywords;
        news->stopped = tally.stopped;
    }
    UnattendedAccess::RecordRun(form, tally.Status(), SummaryLine(tally));
    return tally.Status();
}

}  // namespace scheduled
