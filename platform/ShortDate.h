// Dates as the user reads them: the short date format of the locale the system names for dates.
#pragma once

#include <string>

namespace platform {

// The date in the short date format of the locale for dates (LC_ALL, else LC_TIME, else LANG),
// as that locale itself writes it ("12/22/26" under C, "22.12.2026" under de_DE); a locale that
// is not installed counts as C. In the code page, a character it lacks as "?".
std::string ShortDate(int year, int month, int day);
// Today's date, the same way.
std::string ShortDateToday();

}  // namespace platform
