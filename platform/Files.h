// Files: the state folder, whole-file reads, and replacing a state file without ever truncating it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder of the running executable (from /proc/self/exe), with a trailing '/'.
std::string StateFolder();

bool FileExists(const std::string& path);

// The whole file. Throws EPlatformError "Cannot open file %s" when it cannot be opened or read
// (a folder, no read access, or larger than maxBytes).
std::string ReadWholeFile(const std::string& path, std::size_t maxBytes = std::size_t(1) << 30);

// Writes data to a new file beside path, flushes it to disk and renames it over path, so a failure
// or a crash part-way leaves the old content whole. Throws EPlatformError with createError (with
// the path in place of %s) when the new file cannot be made, and writeError when writing, flushing
// or renaming fails; the new file is then removed.
void WriteFileDurable(const std::string& path, std::string_view data,
                      const char* createError = "Cannot create file %s",
                      const char* writeError = "Stream write error");

// Creates or truncates path in place and writes data (the user's own file, such as an export).
void WriteFileInPlace(const std::string& path, std::string_view data);

// Renames path to the first free name of path + ".unread", path + ".unread.1", ... and returns it;
// never replaces an existing file. Returns "" when path does not exist. Throws EPlatformError
// "Cannot create file %s" when the rename fails.
std::string MoveAside(const std::string& path);

// "%s" in pattern replaced by the argument.
std::string FormatMessage(const char* pattern, std::string_view argument);

}  // namespace platform
