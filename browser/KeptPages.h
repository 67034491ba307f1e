// The pages a check read where it failed, was refused or met a page it could not read, kept for
// the user to look at or to send with a report: in the folder "pages" of the engine's profile
// folder, the newest kMostKeptPages of them and at most kMostKeptBytes in all. Qt-free.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace browser {

inline constexpr int kMostKeptPages = 50;
inline constexpr std::uintmax_t kMostKeptBytes = std::uintmax_t(20) << 20;
inline constexpr const char* kKeptPagesFolder = "/pages";

// The file name for a page read at when (local time) for keyword on site: the date and time,
// then the keyword and the site with every byte a file name should not hold written as '_'.
std::string KeptPageName(std::time_t when, std::string_view keyword, std::string_view site);

// Writes page into profileFolder's pages folder (a new file, then renamed into place), then lets
// the oldest go until the limits hold. Returns the file's path, or "" where it could not be kept:
// keeping a page never fails a check.
std::string KeepPage(const std::string& profileFolder, std::string_view page,
                     std::string_view keyword, std::string_view site, std::time_t when);

// Removes the oldest files of folder (by modification time, then name) until at most mostFiles
// are left holding at most mostBytes in all.
void PruneKeptPages(const std::string& folder, int mostFiles, std::uintmax_t mostBytes);

}  // namespace browser
