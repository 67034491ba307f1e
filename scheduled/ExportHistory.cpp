#include "scheduled/ExportHistory.h"

#include <memory>
#include <ostream>
#include <vector>

#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "platform/Dialogs.h"

namespace scheduled {

namespace {

// Standard output has no name of its own to give.
constexpr const char* kOutputWriteError = "Unable to write to standard output";

ExitStatus Refuse(std::ostream& err, const std::string& message) {
    err << "Placewatch: " << base::AnsiToUtf8(platform::WithFullStop(message)) << std::endl;
    return kBadInput;
}

}  // namespace

ExitStatus ExportHistory(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const bool toOut = line.exportFile == "-";
    const std::string folder = base::StateFolder();
    if (folder.empty())
        return Refuse(err,
                      "Cannot open the history: there is no state folder, for neither "
                      "XDG_DATA_HOME nor HOME names one");
    // Truncated in place, one of our own files would lose what the program keeps; one not there
    // yet would be taken for the program's own by the next start. Checked before the history is
    // opened, which makes its -wal and -shm.
    if (!toOut && base::IsProgramFile(line.exportFile, folder))
        return Refuse(err, base::FormatMessage("Cannot create file %s", line.exportFile));

    history::HistoryStore store(folder + base::statefiles::kHistory);
    std::vector<history::KeywordKey> all;
    if (!store.Open(true) || !store.Keywords(all)) return Refuse(err, store.Error());
    std::vector<std::string> sites;
    for (const history::KeywordKey& key : all) sites.push_back(key.site);
    std::vector<bool> picked;
    std::string unmatched;
    if (!PickNamedSites(line, sites, picked, unmatched))
        return Refuse(err, "no site in the history is \"" + base::Utf8ToAnsi(unmatched) +
                               "\"; nothing was written");
    std::vector<history::KeywordKey> chosen;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (picked[i]) chosen.push_back(all[i]);

    if (line.action == CommandLine::Action::ExportPositions) {
        std::string csv;
        if (!history::PositionsCsv(store, chosen, csv)) return Refuse(err, store.Error());
        try {
            if (!toOut) {
                base::ReplaceFile(line.exportFile, csv);
            } else if (!out.write(csv.data(), static_cast<std::streamsize>(csv.size())) ||
                       !out.flush()) {
                throw base::EPlatformError("Stream write error");
            }
        } catch (const std::exception& e) {
            return Refuse(err, e.what());
        }
        return kEveryKeywordChecked;
    }
    try {
        std::unique_ptr<base::InPlaceWriter> file;
        if (!toOut)
            file = std::make_unique<base::InPlaceWriter>(line.exportFile, base::kNamedWriteError);
        const bool ok = history::ResultPagesCsv(store, chosen, [&](std::string_view piece) {
            if (file) {
                file->Write(piece);
            } else if (!out.write(piece.data(), static_cast<std::streamsize>(piece.size()))) {
                throw base::EPlatformError(kOutputWriteError);
            }
        });
        if (!ok) return Refuse(err, store.Error());
        if (file) file->Close();
        if (toOut && !out.flush()) throw base::EPlatformError(kOutputWriteError);
    } catch (const std::exception& e) {
        return Refuse(err, e.what());
    }
    return kEveryKeywordChecked;
}

}  // namespace scheduled
