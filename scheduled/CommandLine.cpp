#include "scheduled/CommandLine.h"

#include <cstdlib>

#include "base/CodePage.h"
#include "base/Files.h"
#include "text/ScheduleUnits.h"

namespace scheduled {

namespace {

// The export option arg names, as "--export-history FILE" or "--export-history=FILE"; "" for
// none.
std::string ExportOption(const std::string& arg) {
    for (const char* option : {"--export-history", "--export-positions"}) {
        const std::string name = option;
        if (arg == name || arg.rfind(name + "=", 0) == 0) return name;
    }
    return {};
}

// A variable set to an empty string counts as not set.
bool Unset(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool track = false;
    bool exportHistory = false;
    // "--export-history" or "--export-positions", once given.
    std::string exportOption;
    int scheduleCommands = 0;
    auto refuse = [&line](std::string why) {
        line.action = CommandLine::Action::Refused;
        line.error = std::move(why) + " (see --help)";
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (arg == "--failed") {
            line.failedOnly = true;
        } else if (arg == "--track") {
            track = true;
            // A site's text never starts with a dash; an option does.
            if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-'))
                line.sites.push_back(args[++i]);
        } else if (arg.rfind("--track=", 0) == 0) {
            track = true;
            line.sites.push_back(arg.substr(8));
        } else if (arg == "--quiet" || arg == "-q") {
            line.quiet = true;
        } else if (arg == "--notify") {
            line.notify = true;
        } else if (arg == "--history" || arg.rfind("--history=", 0) == 0) {
            if (arg.size() > 9)
                line.historySite = arg.substr(10);
            else if (i + 1 < args.size())
                line.historySite = args[++i];
            if (line.historySite.empty()) return refuse("--history needs a site");
        } else if (arg == "--schedule" || arg.rfind("--schedule=", 0) == 0) {
            ++scheduleCommands;
            line.action = CommandLine::Action::Schedule;
            if (arg.size() > 10)
                line.scheduleTime = arg.substr(11);
            else if (i + 1 < args.size())
                line.scheduleTime = args[++i];
            if (!text::schedule::ParseDailyTime(line.scheduleTime))
                return refuse("--schedule needs a time of day as HH:MM, such as 06:15");
        } else if (arg == "--unschedule") {
            ++scheduleCommands;
            line.action = CommandLine::Action::Unschedule;
        } else if (arg == "--schedule-status") {
            ++scheduleCommands;
            line.action = CommandLine::Action::ScheduleStatus;
        } else if (const std::string option = ExportOption(arg); !option.empty()) {
            if (exportHistory) return refuse(exportOption + " is given twice");
            exportHistory = true;
            exportOption = option;
            if (arg.size() > option.size()) {
                line.exportFile = arg.substr(option.size() + 1);
            } else if (i + 1 < args.size()) {
                // "-" is standard output; a file's name may start with a dash as well.
                line.exportFile = args[++i];
            }
            if (line.exportFile.empty()) return refuse(option + " needs a file");
        } else if ((exportHistory || line.failedOnly) && !arg.empty() && arg[0] != '-') {
            line.sites.push_back(arg);
        } else if (!arg.empty() && arg[0] == '-') {
            return refuse("unknown option '" + arg + "'");
        } else {
            return refuse("unexpected argument '" + arg + "'");
        }
    }
    if (track && exportHistory) return refuse(exportOption + " goes without --track");
    if (line.quiet && !track) return refuse("--quiet goes with --track");
    if (line.failedOnly && !track) return refuse("--failed goes with --track");
    if (line.notify && !track) return refuse("--notify goes with --track");
    if (scheduleCommands > 1)
        return refuse("only one of --schedule, --unschedule and --schedule-status");
    if (scheduleCommands > 0 && (track || exportHistory))
        return refuse("--schedule, --unschedule and --schedule-status go alone");
    if (scheduleCommands > 0 && !line.historySite.empty()) return refuse("--history goes alone");
    if (scheduleCommands > 0) return line;
    if (!line.historySite.empty() && (track || exportHistory))
        return refuse("--history goes alone");
    if (track) line.action = CommandLine::Action::Track;
    if (exportHistory)
        line.action = exportOption == "--export-positions" ? CommandLine::Action::ExportPositions
                                                           : CommandLine::Action::ExportHistory;
    return line;
}

bool PickNamedSites(const CommandLine& line, const std::vector<std::string>& sites,
                    std::vector<bool>& picked, std::string& unmatched) {
    picked.assign(sites.size(), line.sites.empty());
    for (const std::string& name : line.sites) {
        // Typed in the console's UTF-8.
        const std::string site = base::Utf8ToAnsi(name);
        bool found = false;
        for (std::size_t i = 0; i < sites.size(); ++i)
            if (base::AnsiSameText(sites[i], site)) picked[i] = found = true;
        if (!found) {
            unmatched = name;
            return false;
        }
    }
    return true;
}

std::string VersionText() {
    return std::string("Placewatch ") + PLACEWATCH_VERSION;
}

std::string HelpText() {
    const std::string folder = base::StateFolder();
    return "Usage: Placewatch [--history SITE]\n"
           "       Placewatch [--track [SITE]]... [--failed [SITE]...] [--quiet] [--notify]\n"
           "       Placewatch --export-history FILE [SITE]...\n"
           "       Placewatch --export-positions FILE [SITE]...\n"
           "       Placewatch --schedule HH:MM | --unschedule | --schedule-status\n"
           "       Placewatch --version\n"
           "\n"
           "Without options the window opens.\n"
           "\n"
           "  --track          check every keyword of every tracked site, without the window,\n"
           "                   and store the results as the window's exit does\n"
           "  --track SITE     only this site (its URL as the site list shows it, in any letter\n"
           "                   case); may be given more than once\n"
           "  --failed         with --track: only the keywords whose last check failed (the\n"
           "                   position history says which); SITEs may follow\n"
           "  --quiet, -q      print nothing but errors\n"
           "  --notify         after the run, one desktop notification of what moved by at\n"
           "                   least [Notify] MinChange= places (3 unless set), what was found\n"
           "                   or lost and what failed; a click on it opens the History window\n"
           "  --history SITE   open the window with the History window of the site's keywords\n"
           "  --export-history FILE [SITE]...\n"
           "                   write every stored result page of the position history (or of\n"
           "                   the named sites) to FILE as CSV, as the History window exports\n"
           "                   them; - is standard output\n"
           "  --export-positions FILE [SITE]...\n"
           "                   write one row per check (local date and time, site, settings,\n"
           "                   keyword, position, change, matching link) to FILE as CSV, for a\n"
           "                   spreadsheet; - is standard output\n"
           "  --schedule HH:MM check every site daily at that time: a systemd user timer\n"
           "                   (placewatch-track.timer in $XDG_CONFIG_HOME/systemd/user, run\n"
           "                   within 5 minutes after the time, and at the next start after a\n"
           "                   day the machine was off) runs this program with --track --quiet\n"
           "                   --notify; without a user manager it prints the crontab line\n"
           "  --unschedule     take the daily check away\n"
           "  --schedule-status\n"
           "                   say when the daily check runs and how the last run ended\n"
           "  --version        print the program's name and version\n"
           "  --help, -h       show this text\n"
           "\n"
           "Each keyword checked prints one line: site, keyword, position (or n/a), best, date\n"
           "and the change since its last check (+N up, -N down, 0, new, lost; empty with no\n"
           "check before), then the site's search settings where they differ from the\n"
           "defaults, tab-separated; a summary follows. A keyword whose fetch failed says why\n"
           "in a line of its own and keeps its stored row; the site's other keywords are still\n"
           "checked. A challenge or consent page of the search service ends the run.\n"
           "\n"
           "With Proxies=FILE in [Search] of Placewatch.ini, the requests go through the\n"
           "proxies of FILE in turn (one http:// or socks5:// URL a line), each with its own\n"
           "pause; one that meets a challenge or fails three times in a row rests for\n"
           "ProxyRest= minutes (60). A keyword's line then names the proxy by its host.\n"
           "\n"
           "Exit status:\n"
           "  0  every keyword was checked (or the history was written)\n"
           "  1  a fetch failed (that keyword keeps its stored row; the others were checked), or\n"
           "     the run was stopped by a signal\n"
           "  2  bad arguments, no tracked site (or none by the names given), or a state file\n"
           "     that cannot be read or written (the run ends there; the sites written before\n"
           "     stay written), or a state folder that cannot be made (nothing written); for\n"
           "     the export also no history, a site it does not hold, or a FILE that cannot be\n"
           "     written (nothing written)\n"
           "  3  another Placewatch is running (nothing written)\n"
           "  4  the search service asked for a person to answer it (a challenge or consent\n"
           "     page), or with proxies every proxy rests: the run ended there, without\n"
           "     another request; the sites finished before are written\n"
           "\n"
           "The settings, the tracked sites, the histories, the notes, the lock and the browser\n"
           "engine's profile lie in one state folder: a portable copy's own folder when it may\n"
           "write there or already keeps them there; else, and always for an installed program,\n"
           "$XDG_DATA_HOME/placewatch (~/.local/share/placewatch when XDG_DATA_HOME is not set).\n"
           "More in the manual page: man placewatch (the command placewatch is Placewatch).\n"
           "State folder: " +
           (folder.empty() ? std::string("none, for neither XDG_DATA_HOME nor HOME names one")
                           : folder) +
           "\n";
}

// Has to run before the Qt application object is created, which is when Qt reads the variable. The
// last argument of setenv allows overwriting, needed where the variable exists but is empty.
void UseOffscreenWithoutDisplay() {
    if (Unset("QT_QPA_PLATFORM") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace scheduled
