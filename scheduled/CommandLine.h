// The command line: without options the window starts; "--track" runs the tracking of the stored
// sites where nobody looks, and exits with a status a scheduler can act on; "--export-history"
// writes the position history's result pages for a script.
#pragma once

#include <string>
#include <vector>

namespace scheduled {

// What a scheduled run's exit status says.
enum ExitStatus {
    kEveryKeywordChecked = 0,
    kFetchFailed = 1,
    kBadInput = 2,  // bad arguments, or a state file that cannot be read or written
    kAlreadyRunning = 3,
    // The service asked for a person (a challenge or consent page): the run ended there.
    kAskedForPerson = 4,
};

struct CommandLine {
    enum class Action {
        Window,
        Track,
        ExportHistory,
        ExportPositions,
        Schedule,
        Unschedule,
        ScheduleStatus,
        Help,
        Version,
        Refused
    };
    Action action = Action::Window;
    // The sites named after "--track" or the export's file, as typed; none named means every
    // site.
    std::vector<std::string> sites;
    std::string exportFile;  // "-" for standard output
    bool quiet = false;
    bool notify = false;       // a desktop notification after the run
    std::string scheduleTime;  // "HH:MM", as given to --schedule
    std::string historySite;   // the window opens the History window of this site, as typed
    bool failedOnly = false;   // --failed: only the keywords whose last check failed
    std::string error;         // why the arguments were refused
};

// args without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Which of sites (in the code page's bytes, as the site list and the history hold them) the
// line's names pick, each matched ignoring letter case as the site list matches it; every one
// when none is named. False, with the first name that matches none as typed in unmatched.
bool PickNamedSites(const CommandLine& line, const std::vector<std::string>& sites,
                    std::vector<bool>& picked, std::string& unmatched);
std::string HelpText();
// "Placewatch 1.1": the program's name and version.
std::string VersionText();

// With no display to talk to, the run uses Qt's offscreen platform rather than fail to start;
// a platform the user chose is kept.
void UseOffscreenWithoutDisplay();

}  // namespace scheduled
