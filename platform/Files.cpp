#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/Classes.h"
#include "platform/Seams.h"

namespace platform {

namespace {

std::string ExecutableFolder() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "./";
        if (static_cast<std::size_t>(n) < buffer.size()) {
            const std::string exe(buffer.data(), static_cast<std::size_t>(n));
            const auto slash = exe.rfind('/');
            return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
        }
        // The link may be longer than PATH_MAX on some file systems.
        buffer.resize(buffer.size() * 2);
    }
}

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}

std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// Moves from to to unless to exists; false with errno EEXIST when it does. The kernel call does
// the check and the move in one step; the fallbacks are for file systems that refuse it.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;

    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // link() fails on an existing target, so nothing can be replaced even in a race.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST) return false;
    }
    // A folder cannot be linked: check, then rename. Only a writer racing us for the very same
    // new name could be hurt, which a state file does not have.
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string StateFolder() {
    static const std::string executableFolder = ExecutableFolder();
    std::lock_guard lock(FolderMutex());
    return FolderOverride().empty() ? executableFolder : FolderOverride();
}

void SetStateFolderForTesting(const std::string& folder) {
    std::lock_guard lock(FolderMutex());
    FolderOverride() = folder;
    if (!folder.empty() && folder.back() != '/') FolderOverride() += '/';
}

bool FileExists(const std::string& path) {
    // lstat, so a dangling link counts too: it must fail loudly on open, not pass for missing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    return ReadFileBytes(path, maxBytes);
}

void WriteFileDurable(const std::string& path, std::string_view data, const char* createError,
                      const char* writeError) {
    WriteFileAtomically(path, data, FormatMessage(createError, path),
                        FormatMessage(writeError, path));
}

void WriteFileInPlace(const std::string& path, std::string_view data) {
    WriteFileTruncating(path, data);
}

std::string MoveAside(const std::string& path) {
    if (!FileExists(path)) return "";
    // Far more than any user collects; a bound keeps a broken folder from looping forever.
    constexpr int kMaxAttempts = 10000;
    for (int n = 0; n < kMaxAttempts; ++n) {
        std::string target = path + ".unread";
        if (n > 0) target += "." + std::to_string(n);
        if (RenameNoReplace(path, target)) return target;
        if (errno == EEXIST) continue;
        // Gone between the check and the rename: nothing is left to move.
        if (errno == ENOENT && !FileExists(path)) return "";
        break;
    }
    throw EPlatformError("Cannot create file " + path);
}

std::string FormatMessage(const char* pattern, std::string_view argument) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

}  // namespace platform
