// The names of everything the program keeps in its state folder, in one place: the load and
// save sequences, the history, the instance lock, the export's refusal and the choice of the
// folder itself all use them.
#pragma once

namespace base::statefiles {

inline constexpr const char* kNotes = "log.dat";
inline constexpr const char* kKeywordHistory = "cb1.dat";
inline constexpr const char* kUrlHistory = "cb2.dat";
inline constexpr const char* kSettings = "Placewatch.ini";
inline constexpr const char* kTracking = "mode2.dat";
// The tracked sites' own search settings, beside the tracking data they belong to.
inline constexpr const char* kSiteSettings = "Placewatch.sites";
inline constexpr const char* kHistory = "Placewatch.history";
inline constexpr const char* kHistoryWal = "Placewatch.history-wal";
inline constexpr const char* kHistoryShm = "Placewatch.history-shm";
// SQLite's rollback journal, should the history ever be opened without its WAL.
inline constexpr const char* kHistoryJournal = "Placewatch.history-journal";
inline constexpr const char* kLock = "Placewatch.lock";
inline constexpr const char* kBrowserProfile = "Placewatch.web";

// What holds the user's own work: a folder with any of these is a state folder in use. The lock
// holds nothing, so it does not count.
inline constexpr const char* kUserState[] = {kNotes,      kKeywordHistory, kUrlHistory, kSettings,
                                             kTracking,   kSiteSettings,   kHistory,    kHistoryWal,
                                             kHistoryShm, kBrowserProfile};

// Every name the program owns in the state folder: an export, which truncates its file in place,
// may never write one, present or not (base/Files.h, IsProgramFile, adds the copies kept aside,
// the new files of a save and everything inside the engine's profile).
inline constexpr const char* kOwnFiles[] = {
    kNotes,   kKeywordHistory, kUrlHistory, kSettings,       kTracking, kSiteSettings,
    kHistory, kHistoryWal,     kHistoryShm, kHistoryJournal, kLock,     kBrowserProfile};

}  // namespace base::statefiles
