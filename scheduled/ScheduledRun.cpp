#include "scheduled/ScheduledRun.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "base/IniFiles.h"
#include "base/StateFileNames.h"
#include "checking/CheckRecorder.h"
#include "checking/PageSource.h"
#include "checking/RunState.h"
#include "checking/StoredSettings.h"
#include "checking/TrackingRun.h"
#include "history/LastRun.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/HTTPGet.h"
#include "platform/Seams.h"
#include "scheduled/Report.h"
#include "tracking/KeywordRow.h"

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
bool ChooseSites(const std::vector<tracking::TrackedSite>& list, const CommandLine& line,
                 std::vector<std::size_t>& chosen, std::ostream& err) {
    std::vector<std::string> sites;
    for (const tracking::TrackedSite& site : list) sites.push_back(site.Url);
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
    for (std::size_t i = 0; i < list.size(); ++i)
        if (picked[i]) chosen.push_back(i);
    return true;
}

// What the run reads: the settings it goes by and the tracked sites with their own settings. Only
// mode2.dat is written back.
struct StoredState {
    checking::RunSettings settings;
    std::vector<tracking::TrackedSite> sites;

    // pages gets the settings of its own (the browser engine's, the proxies).
    void Load(checking::PageSource& pages) {
        const std::string iniPath = base::StateFolder() + base::statefiles::kSettings;
        const base::TIniFile ini(iniPath);
        settings = checking::ReadRunSettings(ini, iniPath);
        pages.SetBrowserEnabled(settings.browserEnabled);
        pages.SetPause(settings.pause);
        checking::LoadProxies(ini, pages, settings.problems);
        // The window goes on with defaults; a run would check another page count than asked.
        // Unread, the settings file has no value to go wrong, so a problem is why it was not read.
        if (!ini.Loaded())
            throw base::EPlatformError(!settings.problems.empty()
                                           ? settings.problems.front()
                                           : base::FormatMessage("Cannot open file %s", iniPath));
        // A check under other settings than the user wrote would report a position for them.
        if (!settings.problems.empty()) throw base::EPlatformError(settings.problems.front());
        std::vector<tracking::SiteSettingsEntry>
            otherSites;  // kept by the window, never written here
        sites = checking::ReadTrackedSites(base::StateFolder() + base::statefiles::kTracking,
                                           base::StateFolder() + base::statefiles::kSiteSettings,
                                           otherSites);
    }
    // The tracking data file as the window's exit writes it.
    void Save() const {
        std::vector<std::pair<std::string_view, const TURLKeywords*>> tables;
        tables.reserve(sites.size());
        for (const tracking::TrackedSite& site : sites)
            tables.emplace_back(site.Url, site.Keywords.get());
        base::ReplaceFile(base::StateFolder() + base::statefiles::kTracking,
                          tracking::TrackingText(tables));
    }
};

// The plain client, its pages and the history, as a run of "Mode 2" in the window has them.
struct Checker {
    std::unique_ptr<platform::THTTPGet> http = checking::MakeSearchClient();
    checking::PageSource pages{*http, true};  // nobody is there to answer the service's window
    checking::CheckRecorder history;

    Checker() {
        http->OnDoneString = [](platform::THTTPGet*, const std::string& body) {
            checking::FetchDone(body);
        };
        http->OnError = [](platform::THTTPGet*) { checking::FetchFailed(); };
    }

    // How the run ended, kept with its checks for the schedule's dialog and --schedule-status;
    // only where the run kept a check, so a run that checked nothing makes no history.
    void RecordRun(int status, const std::string& summary) {
        if (!history.IsOpen()) return;
        if (history::HistoryStore* store = history.Store())
            if (!history::WriteLastRun(*store, {history::UtcNowIso(), status, summary}))
                history.ReportError();
    }
};

struct SiteRun {
    int rows = 0;               // the site's keywords to check
    int checked = 0;            // those checked
    int failed = 0;             // those whose fetch failed
    std::string last;           // the keyword checked last, or being checked when the run ended
    checking::ScanOutcome end;  // how the site's run ended: finished, or the check that ended it
};

// The site's tracking run as "Google Search" of "Mode 2" runs it: its boxes, and the table stored
// only when the run went through to its end. A keyword whose fetch failed says so and keeps its
// row, and the run goes on. Each keyword checked prints its line unless quiet. With failedOnly,
// only the keywords whose last check failed.
SiteRun CheckSite(Checker& checker, const checking::RunSettings& stored,
                  tracking::TrackedSite& site, bool quiet, bool failedOnly, std::ostream& out,
                  std::ostream& err, RunNews* news) {
    const std::string& url = site.Url;
    const std::vector<KeywordRow> rows = tracking::KeywordRowsOf(*site.Keywords);
    const text::SearchSettings settings = site.Keywords->Search.Over(stored.searchDefaults);
    SiteRun run;
    std::vector<bool> wanted;
    for (const KeywordRow& row : rows)
        wanted.push_back(!failedOnly ||
                         checker.history.LastCheckFailed(url, row.Keyword, settings));
    run.rows = static_cast<int>(std::count(wanted.begin(), wanted.end(), true));
    checking::TrackingRun tracking(checker.pages, checker.history, url, stored.trackingPages,
                                   settings, rows);
    tracking.goOnPastFailure = true;
    tracking.rowWanted = [&](int row) {
        if (!wanted[static_cast<std::size_t>(row)]) return false;
        run.last = rows[static_cast<std::size_t>(row)].Keyword;
        return true;
    };
    const std::string named =
        text::searchsettings::DescribeDifferences(settings, stored.searchDefaults);
    const checking::PageSource& pages = checker.pages;
    tracking.onRow = [&](int, const checking::RowResult& result) {
        if (!result.Checked()) {
            ++run.failed;
            std::string reason = result.outcome.failure;
            if (pages.HasProxies() && !pages.LastProxyHost().empty())
                reason += (reason.empty() ? "through the proxy " : " (through the proxy ") +
                          pages.LastProxyHost() + (reason.empty() ? "" : ")");
            err << base::AnsiToUtf8(FailureLine(url, result.keyword, reason)) << std::endl;
            if (news != nullptr)
                news->failures.push_back({url, result.keyword, result.outcome.failure});
            return;
        }
        ++run.checked;
        if (news != nullptr) {
            const int position = std::atoi(result.position.c_str());  // 0 for "n/a"
            news->checks.push_back({url, result.keyword, result.movement, position});
        }
        if (quiet) return;
        // The change stays the sixth field, so a script finds it whether settings follow.
        std::string printed = KeywordLine(url, result.keyword, result.position, result.best,
                                          result.date, history::MovementText(result.movement));
        std::string how = named;
        // Named by its host alone: what the line is read for, and never a password.
        if (pages.HasProxies())
            how += (how.empty() ? "proxy " : "; proxy ") + pages.LastProxyHost();
        if (!how.empty()) printed += '\t' + how;
        out << base::AnsiToUtf8(printed) << std::endl;
    };
    // The site's checks go to the history together, before the tracking file is written.
    checker.history.BeginBatch();
    SearchActive = true;
    platform::Application->ProcessMessages();
    run.end = tracking.Run();
    if (run.end.Finished()) {
        platform::ShowMessage("Process finished.");
        tracking::StoreKeywordRows(tracking.Rows(), *site.Keywords);
    }
    SearchActive = false;
    checker.history.EndBatch();
    return run;
}

// [Notify] MinChange=: the places a keyword must move by to be told of; false, with the error
// said, for a value that is no such number.
bool ReadMinChange(RunNews& news) {
    const std::string path = base::StateFolder() + base::statefiles::kSettings;
    const std::string value = base::TIniFile(path).ReadString("Notify", "MinChange", "");
    if (value.empty()) return true;
    if (value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
        platform::ShowErrorBox(base::PathForMessage(path) + ": [Notify] MinChange=" + value +
                               " is not a number of places");
        return false;
    }
    news.minChange = std::atoi(value.c_str());
    return true;
}

// What every site of the run shares: the command line, the outputs, the client and the state.
struct RunOfSites {
    const CommandLine& line;
    std::ostream& out;
    std::ostream& err;
    RunNews* news;
    Checker checker;
    StoredState state;
    Tally tally;

    RunOfSites(const CommandLine& commandLine, std::ostream& output, std::ostream& errors,
               RunNews* runNews)
        : line(commandLine), out(output), err(errors), news(runNews) {}
};

// The settings and the sites read; the status to end with when they cannot be.
std::optional<ExitStatus> LoadState(RunOfSites& run) {
    try {
        run.state.Load(run.checker.pages);
    } catch (const std::exception& e) {
        platform::ShowErrorBox(e.what());
        if (run.news != nullptr) run.news->refused = platform::WithFullStop(e.what());
        return kBadInput;
    }
    if (run.news != nullptr && !ReadMinChange(*run.news)) {
        run.news->refused = "[Notify] MinChange= of Placewatch.ini is not a number of places.";
        return kBadInput;
    }
    return std::nullopt;
}

enum class AfterSite { next, endRun, cannotSave };

// A site checked, and its end seen to: a finished site written before the next starts, a stopped
// one or one the service asked a person at said.
AfterSite RunSite(RunOfSites& run, tracking::TrackedSite& site, int sitesLeft) {
    const std::string& url = site.Url;
    const SiteRun checked = CheckSite(run.checker, run.state.settings, site, run.line.quiet,
                                      run.line.failedOnly, run.out, run.err, run.news);
    Tally& tally = run.tally;
    ++tally.sites;
    tally.keywords += checked.rows;
    tally.checked += checked.checked;
    tally.failedKeywords += checked.failed;
    if (checked.end.Finished()) {
        // A site whose every keyword failed has nothing new: the file stays as it was.
        if (checked.checked == 0 && checked.failed > 0) return AfterSite::next;
        // Written before the next site starts, so a run killed part-way keeps the sites it
        // finished; a site that stopped leaves the file as it was. A file that cannot be
        // written ends the run: the checks after it would be lost.
        try {
            run.state.Save();
        } catch (const std::exception& e) {
            platform::ShowErrorBox(e.what());
            run.checker.RecordRun(kBadInput, platform::WithFullStop(e.what()));
            return AfterSite::cannotSave;
        }
        return AfterSite::next;
    }
    // The site ended at the keyword after those checked or failed.
    const std::string& keyword = checked.last;
    const checking::ScanOutcome& last = checked.end;
    std::string said;
    if (last.askedForPerson) {
        tally.askedForPerson = true;
        const checking::PageSource& pages = run.checker.pages;
        said = pages.HasProxies() &&
                       static_cast<int>(pages.RestingProxies().size()) == pages.ProxyCount()
                   ? ProxiesRestLine(url, keyword, sitesLeft)
                   : AskedForPersonLine(url, keyword, sitesLeft);
    } else {
        tally.stopped = true;
        said = StoppedLine(url, keyword);
    }
    run.err << base::AnsiToUtf8(said) << std::endl;
    if (run.news != nullptr && tally.askedForPerson)
        run.news->failures.push_back({url, keyword, last.failure, true});
    // Nobody can answer it, and every further request would only meet it again.
    return tally.askedForPerson ? AfterSite::endRun : AfterSite::next;
}

// The summary said and kept with the run's checks; the run's exit status.
ExitStatus Finish(RunOfSites& run) {
    Tally& tally = run.tally;
    const checking::PageSource& pages = run.checker.pages;
    if (pages.HasProxies()) {
        tally.proxies = pages.ProxyCount();
        tally.resting = pages.RestingProxies();
    }
    if (!run.line.quiet) run.out << SummaryLine(tally) << std::endl;
    if (run.news != nullptr) {
        run.news->sites = tally.sites;
        run.news->keywords = tally.keywords;
        run.news->stopped = tally.stopped;
    }
    run.checker.RecordRun(tally.Status(), SummaryLine(tally));
    return tally.Status();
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
        checking::TrackingRun::Stop();
    });
    RunOfSites run(line, out, err, news);
    if (const std::optional<ExitStatus> refused = LoadState(run)) return *refused;
    std::vector<std::size_t> chosen;
    if (!ChooseSites(run.state.sites, line, chosen, err)) return kBadInput;

    for (std::size_t next = 0; next < chosen.size(); ++next) {
        platform::Application->ProcessMessages();  // a request that came between two sites
        if (stopRequested) {
            run.tally.stopped = true;
            err << NotStartedLine(static_cast<int>(chosen.size() - next)) << std::endl;
            break;
        }
        const int sitesLeft = static_cast<int>(chosen.size() - next - 1);
        const AfterSite after = RunSite(run, run.state.sites[chosen[next]], sitesLeft);
        if (after == AfterSite::cannotSave) return kBadInput;
        if (after == AfterSite::endRun) break;
    }
    return Finish(run);
}

}  // namespace scheduled
