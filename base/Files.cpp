#include "base/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "base/Ascii.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/StateFileNames.h"

// The install rules' own path from the program's folder to its private folder; the build sets it.
#ifndef PLACEWATCH_PRIVATE_FOLDER
#define PLACEWATCH_PRIVATE_FOLDER "../libexec/placewatch"
#endif

namespace base {

namespace {

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        // The link may be longer than PATH_MAX on some file systems.
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableFolder() {
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}

std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// Closes on every path out, so an exception never leaks a descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Returns false when close reports an error: on some file systems that is the first sign
    // that the data never reached the disk.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int fd_;
};

// errno tells why it returned false.
bool WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::min<std::size_t>(left, std::size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTempMark = ".tmp-";
constexpr int kTempLetters = 8;
constexpr std::string_view kTempAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A name no other writer is likely to pick; O_EXCL settles any clash.
std::string TempSuffix() {
    static thread_local std::mt19937_64 rng(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string s(kTempMark);
    for (int i = 0; i < kTempLetters; ++i) s += kTempAlphabet[rng() % kTempAlphabet.size()];
    return s;
}

bool IsOurLeftover(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + kTempMark.size() + kTempLetters) return false;
    if (entry.substr(0, name.size()) != name) return false;
    if (entry.substr(name.size(), kTempMark.size()) != kTempMark) return false;
    const std::string_view letters = entry.substr(name.size() + kTempMark.size());
    return letters.find_first_not_of(kTempAlphabet) == std::string_view::npos;
}

// A save killed between making its new file and the rename leaves that file behind; only the
// save of the same file can tell it is ours, so that is where it goes.
void RemoveLeftovers(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> leftovers;
    while (const dirent* e = ::readdir(dir)) {
        if (IsOurLeftover(e->d_name, name)) leftovers.push_back(folder + "/" + e->d_name);
    }
    ::closedir(dir);
    for (const std::string& leftover : leftovers) {
        struct stat st {};
        if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(leftover.c_str());
    }
}

// The file a chain of links ends at, which need not exist yet; path itself when it is no link.
std::string FollowLinks(std::string path) {
    // The kernel's own bound on a chain of links.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> buffer(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return path;
        std::string target(buffer.data(), static_cast<std::size_t>(n));
        if (target.empty()) return path;
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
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

// What a failed save says: its file cannot be made, or writing it stopped. A file size limit
// (ulimit -f) stops this one file alone, so its message always names the file, also where the
// writer's own message for a stopped write does not.
struct SaveErrors {
    SaveErrors(const std::string& path, const char* createError, const char* writeError)
        : cannotCreate(FormatMessage(createError, path)),
          cannotWrite(FormatMessage(writeError, path)),
          tooLarge(std::string_view(writeError).find("%s") != std::string_view::npos
                       ? cannotWrite
                       : FormatMessage("Unable to write to %s", path)) {}
    const std::string& Write(int error) const { return error == EFBIG ? tooLarge : cannotWrite; }

    std::string cannotCreate, cannotWrite, tooLarge;
};

// A stopped write of the user's own file: the in-place writer's one message for it. One that
// names the file says why as well.
[[noreturn]] void ThrowInPlaceWriteError(const std::string& path, int error,
                                         const char* writeError) {
    if (std::string_view(writeError).find("%s") != std::string_view::npos)
        throw EPlatformError(FormatMessage(writeError, path) + ": " + std::strerror(error));
    throw EPlatformError(SaveErrors(path, "", writeError).Write(error));
}

// Where the folder refuses a new file, the old file is overwritten and then cut to the new size,
// so a write that stops part-way never leaves less than the old file held.
void RewriteInPlace(const std::string& target, std::string_view data, const SaveErrors& errors) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw EPlatformError(errors.cannotCreate);
    bool ok = WriteAll(fd.get(), data) &&
              ::ftruncate(fd.get(), static_cast<off_t>(data.size())) == 0 && ::fsync(fd.get()) == 0;
    const int error = ok ? 0 : errno;
    ok = fd.Close() && ok;
    if (!ok) throw EPlatformError(errors.Write(error));
}

}  // namespace

std::string ProgramFolder() {
    static const std::string folder = ExecutableFolder();
    return folder;
}

std::string ProgramPath() {
    static const std::string path = ExecutablePath();
    return path;
}

std::string PrivateFolderOf(const std::string& programFolder) {
    return programFolder + PLACEWATCH_PRIVATE_FOLDER + "/";
}

std::string ProgramFileIn(const std::string& programFolder, const std::string& name) {
    const std::string beside = programFolder + name;
    const std::string installed = PrivateFolderOf(programFolder) + name;
    if (!FileExists(beside) && FileExists(installed)) return installed;
    return beside;
}

StateFolderChoice ChooseStateFolder(const std::string& programFolder, const char* xdgDataHome,
                                    const char* home) {
    struct stat st {};
    const bool installed =
        ::stat(PrivateFolderOf(programFolder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!installed) {
        // A portable copy whose folder was made read-only keeps its state where it always was.
        bool holdsState = false;
        for (const char* name : statefiles::kUserState)
            holdsState = holdsState || FileExists(programFolder + name);
        if (holdsState || ::access(programFolder.c_str(), W_OK | X_OK) == 0)
            return {programFolder, true};
    }
    auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
    std::string base;
    if (absolute(xdgDataHome))
        base = xdgDataHome;
    else if (absolute(home))
        base = std::string(home) + "/.local/share";
    else
        return {};
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return {base + "/placewatch/", false};
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::string StateFolder() {
    static const std::string chosen = [] {
        const std::string home = HomeFolder();
        return ChooseStateFolder(ProgramFolder(), std::getenv("XDG_DATA_HOME"), home.c_str())
            .folder;
    }();
    std::lock_guard lock(FolderMutex());
    return FolderOverride().empty() ? chosen : FolderOverride();
}

void MakeFolderPath(std::string folder, unsigned mode) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Each missing folder on the way is made in turn, as mkdir -p would, but with mode.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0) {
            int error = errno;
            struct stat st {};
            if (error == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                error = 0;
            else if (error == EEXIST)
                error = ENOTDIR;
            if (error != 0)
                throw EPlatformError(FormatMessage("Cannot create folder %s", folder) + ": " +
                                     std::strerror(error));
        }
        if (end == std::string::npos) break;
    }
}

void MakeStateFolder() {
    const std::string folder = StateFolder();
    if (folder.empty())
        throw EPlatformError(
            "Cannot create folder for the state files: neither XDG_DATA_HOME nor HOME names one");
    // As the user's own.
    MakeFolderPath(folder, 0700);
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

namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name of the program's own in its state folder: one of its files, a copy kept aside, or the new
// file of a save.
bool IsOwnName(std::string_view name) {
    // "NAME.unread" or "NAME.unread.N"
    constexpr std::string_view kUnread = ".unread";
    const std::size_t unread = ascii::Lowered(name).rfind(kUnread);
    if (unread != std::string_view::npos) {
        const std::string_view after = name.substr(unread + kUnread.size());
        const bool number =
            after.size() >= 2 && after[0] == '.' &&
            after.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
        if (after.empty() || number) name = name.substr(0, unread);
    }
    for (const char* own : statefiles::kOwnFiles) {
        const std::string_view ownName(own);
        if (name.size() < ownName.size() || !ascii::SameNoCase(name.substr(0, ownName.size()), own))
            continue;
        const std::string_view rest = name.substr(ownName.size());
        if (rest.empty() || ascii::StartsWithNoCase(rest, kTempMark)) return true;
    }
    return false;
}

// path with its links, "." and ".." resolved as far as it exists, and the rest taken as written.
std::string ResolvedPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::vector<char> cwd(PATH_MAX);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
        absolute = std::string(cwd.data()) + "/" + absolute;
    }
    // The part that exists, resolved by the kernel, then the part that does not, component by
    // component.
    std::vector<std::string> rest;
    std::string existing = absolute;
    for (;;) {
        if (char* real = ::realpath(existing.c_str(), nullptr)) {
            existing = real;
            std::free(real);
            break;
        }
        const auto slash = existing.rfind('/');
        if (slash == std::string::npos || existing == "/") return absolute;
        rest.push_back(existing.substr(slash + 1));
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    std::vector<std::string> parts;
    for (std::size_t from = 1; from <= existing.size();) {
        const std::size_t to = std::min(existing.find('/', from), existing.size());
        if (to > from) parts.push_back(existing.substr(from, to - from));
        from = to + 1;
    }
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        if (it->empty() || *it == ".") continue;
        if (*it == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(*it);
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

}  // namespace

bool IsProgramFile(const std::string& path, const std::string& stateFolder) {
    struct stat folder {};
    if (path.empty() || ::stat(stateFolder.c_str(), &folder) != 0) return false;
    // What the program's names lead to, links followed: a hard link to one of its files, or a
    // folder of its own that a link put elsewhere, is that file or folder by another name.
    std::vector<struct stat> owned;
    if (DIR* dir = ::opendir(stateFolder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            struct stat st {};
            if (IsOwnName(e->d_name) && ::stat((stateFolder + "/" + e->d_name).c_str(), &st) == 0)
                owned.push_back(st);
        }
        ::closedir(dir);
    }
    // Where the write lands: a dangling link writes its target.
    const std::string target = ResolvedPath(FollowLinks(path));
    for (std::string at = target;; at = FolderOf(at)) {
        struct stat st {
        }, parent{};
        if (::stat(at.c_str(), &st) == 0 &&
            std::any_of(owned.begin(), owned.end(),
                        [&st](const struct stat& own) { return SameInode(own, st); }))
            return true;
        if (at.size() <= 1) return false;
        if (IsOwnName(NameOf(at)) && ::stat(FolderOf(at).c_str(), &parent) == 0 &&
            SameInode(parent, folder))
            return true;
    }
}

std::string ReadWholeFile(const std::string& path) {
    const std::string error = FormatMessage("Cannot open file %s", path);
    // Without O_NONBLOCK, opening a pipe would wait for a writer that never comes.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw EPlatformError(error);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EPlatformError(error);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) throw EPlatformError(error);

    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    // Read to the end rather than trusting the size: the file may grow while we read it.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EPlatformError(error);
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > kMaxFileBytes) throw EPlatformError(error);
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

std::string NulByteProblem(std::string_view text, const std::string& path) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return {};
    return FormatMessage("Cannot read file %s", path) + ": it holds a NUL byte at offset " +
           std::to_string(nul);
}

std::string ReadStateText(const std::string& path) {
    std::string text = ReadWholeFile(path);
    if (std::string problem = NulByteProblem(text, path); !problem.empty())
        throw EPlatformError(problem);
    return text;
}

void ReplaceFile(const std::string& path, std::string_view data, const char* createError,
                 const char* writeError) {
    // The messages name the state file the user knows, even when a link leads elsewhere.
    const SaveErrors errors(path, createError, writeError);
    const std::string& cannotCreate = errors.cannotCreate;
    const std::string target = FollowLinks(path);

    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld) {
        if (!S_ISREG(old.st_mode)) throw EPlatformError(cannotCreate);
        // A file without write permission was made read-only by its owner; even root leaves it.
        if ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            throw EPlatformError(cannotCreate);
    }
    RemoveLeftovers(target);

    std::string temp;
    int raw = -1;
    // 0666 through open, so the kernel applies the umask as for any new file.
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = target + TempSuffix();
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (raw < 0) {
        // Only a folder that refuses us: on a full disk a write in place could lose the old file.
        if (hadOld && (errno == EACCES || errno == EPERM))
            return RewriteInPlace(target, data, errors);
        throw EPlatformError(cannotCreate);
    }
    Fd fd(raw);

    // A mode we cannot copy is no reason to lose the user's data; the file then keeps the default.
    if (hadOld) (void)::fchmod(fd.get(), old.st_mode & 07777);
    bool ok = WriteAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    const int error = ok ? 0 : errno;
    ok = fd.Close() && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        throw EPlatformError(errors.Write(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        // A sticky folder or a file of another owner refuses the rename, not the write.
        if (renameError == EPERM || renameError == EACCES) {
            if (hadOld) return RewriteInPlace(target, data, errors);
            throw EPlatformError(cannotCreate);
        }
        throw EPlatformError(errors.cannotWrite);
    }
    // The rename itself only lasts a crash once the folder is flushed; failing that is no error
    // of the write, so it is best effort.
    Fd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

void WriteFileInPlace(const std::string& path, std::string_view data, const char* writeError) {
    InPlaceWriter file(path, writeError);
    file.Write(data);
    file.Close();
}

InPlaceWriter::InPlaceWriter(const std::string& path, const char* writeError)
    : path_(path), writeError_(writeError) {
    // Without O_NONBLOCK, opening a pipe nobody reads would wait, with the window frozen, for a
    // reader that never comes; once open, the writes wait as for any file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) throw EPlatformError(FormatMessage("Cannot create file %s", path));
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags != -1) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

InPlaceWriter::~InPlaceWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void InPlaceWriter::Write(std::string_view data) {
    if (fd_ >= 0 && WriteAll(fd_, data)) return;
    ThrowInPlaceWriteError(path_, errno, writeError_);
}

void InPlaceWriter::Close() {
    Fd fd(fd_);
    fd_ = -1;
    if (fd.Close()) return;
    ThrowInPlaceWriteError(path_, errno, writeError_);
}

std::string ReadStateFile(const std::string& path) {
    return StoredToAnsi(ReadStateText(path));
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
    throw EPlatformError(FormatMessage("Cannot create file %s", path));
}

std::string FormatMessage(const char* pattern, std::string_view path) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, PathForMessage(path));
    return text;
}

std::string PathForMessage(std::string_view path) {
    return Utf8ToAnsi(path);
}

}  // namespace base
