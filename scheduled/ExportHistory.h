// "--export-history": the position history's stored result pages without the window.
#pragma once

#include <iosfwd>

#include "scheduled/CommandLine.h"

namespace scheduled {

// Writes the result pages of every site in the history, or of the sites the line names (matched
// ignoring letter case, as the site list matches them), to the line's file as the History
// window's export writes them; "-" writes to out. Needs no application object, takes no lock
// (it only reads) and never makes a history that is not there. Errors go to err. Returns
// kEveryKeywordChecked, or kBadInput with nothing written where the arguments, the history or
// the file fail before the first row.
// For "--export-positions" the file holds a row per check instead (history::PositionsCsv), and
// is replaced whole through a new file, so a failure leaves an old file as it was.
ExitStatus ExportHistory(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace scheduled
