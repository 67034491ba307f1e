// Placewatch: where a site stands in the search results for a keyword.
#include <csignal>
#include <iostream>
#include <memory>

#include "app/SingleInstance.h"
#include "base/CodePage.h"
#include "platform/Forms.h"
#include "scheduled/ExportHistory.h"
#include "scheduled/NotifyBus.h"
#include "scheduled/ScheduleCommand.h"
#include "scheduled/ScheduledRun.h"
#include "window/GoogleU1.h"

int main(int argc, char** argv) {
    // A file size limit (ulimit -f) then fails the one write that meets it, which says so, instead
    // of ending the program with every other file unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    // The command line is read before Qt's, so a scheduled run can choose its platform first.
    const scheduled::CommandLine line = scheduled::ParseCommandLine({argv + 1, argv + argc});
    if (line.action == scheduled::CommandLine::Action::Help) {
        std::cout << scheduled::HelpText();
        return 0;
    }
    if (line.action == scheduled::CommandLine::Action::Version) {
        std::cout << scheduled::VersionText() << std::endl;
        return 0;
    }
    if (line.action == scheduled::CommandLine::Action::Refused) {
        std::cerr << "Placewatch: " << line.error << std::endl;
        return scheduled::kBadInput;
    }
    // Reads the history only: no lock, no Qt.
    if (line.action == scheduled::CommandLine::Action::ExportHistory ||
        line.action == scheduled::CommandLine::Action::ExportPositions)
        return scheduled::ExportHistory(line, std::cout, std::cerr);
    if (line.action == scheduled::CommandLine::Action::Schedule ||
        line.action == scheduled::CommandLine::Action::Unschedule ||
        line.action == scheduled::CommandLine::Action::ScheduleStatus) {
        scheduled::UseOffscreenWithoutDisplay();
        platform::SilenceQtWarnings();
        platform::TApplication application(argc, argv);
        application.Title = "Placewatch";
        return scheduled::RunScheduleCommand(line, std::cout, std::cerr);
    }
    if (line.action == scheduled::CommandLine::Action::Track) {
        scheduled::UseOffscreenWithoutDisplay();
        // Qt's own warnings (no runtime folder under cron, and the like) are no line of the run's.
        platform::SilenceQtWarnings();
        // A reader that went away (`--track | head -1`) fails the writes to it, not the run.
        std::signal(SIGPIPE, SIG_IGN);
        // Refused before Qt starts, so the refusal is all that a refused run prints.
        if (!app::PrepareStateFolder(true, std::cerr)) return scheduled::kBadInput;
        auto lock = app::ClaimInstance(true, std::cerr);
        if (!lock) return scheduled::kAlreadyRunning;
        platform::TApplication application(argc, argv);
        application.Title = "Placewatch";
        scheduled::RunNews news;
        const int status =
            scheduled::RunScheduled(line, std::cout, std::cerr, line.notify ? &news : nullptr);
        // Let go first: a click on the notification opens the window, which needs the lock.
        lock.reset();
        if (line.notify) scheduled::NotifyRun(news);
        return status;
    }

    platform::TApplication application(argc, argv);
    application.Title = "Placewatch";
    if (!app::PrepareStateFolder(false, std::cerr)) return scheduled::kBadInput;
    const auto lock = app::ClaimInstance(false, std::cerr);
    if (!lock) return scheduled::kAlreadyRunning;
    // Made before the window and kept through its save, so a signal then cannot cut the save short.
    platform::CloseOnSessionEnd sessionEnd;
    int result = 0;
    {
        auto form = std::make_unique<TForm1>();
        sessionEnd.Watch(form.get());
        // A session that ended while a start-up box was up gets no window, only the save.
        if (!sessionEnd.Ended()) {
            form->ShowCentered();
            if (!line.historySite.empty())
                form->ShowSiteHistory(base::Utf8ToAnsi(line.historySite));
            result = application.Run();
        }
        sessionEnd.Watch(nullptr);
    }  // the window is destroyed here, which saves the state files
    return result;
}
