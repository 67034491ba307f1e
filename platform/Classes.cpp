#include "platform/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {

namespace {

std::string ListIndexMessage(int index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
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

bool WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::min<std::size_t>(left, std::size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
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

// A name no other writer is likely to pick; O_EXCL settles any clash.
std::string TempSuffix() {
    static thread_local std::mt19937_64 rng(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s = ".tmp-";
    for (int i = 0; i < 8; ++i) s += kChars[rng() % (sizeof(kChars) - 1)];
    return s;
}

}  // namespace

EListError::EListError(int index) : EPlatformError(ListIndexMessage(index)) {}

EConvertError::EConvertError(const std::string& text)
    : EPlatformError("'" + text + "' is not a valid integer value") {}

bool TryStrToInt(std::string_view text, int& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    // One past the largest magnitude, so "-2147483648" still fits.
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        if (n > limit) return false;
    }
    value = static_cast<int>(negative ? -n : n);
    return true;
}

int StrToInt(std::string_view text) {
    int value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError(std::string(text));
    return value;
}

const std::string& TStringList::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return lines_[static_cast<std::size_t>(index)];
}

std::string& TStringList::operator[](int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    return lines_[static_cast<std::size_t>(index)];
}

void TStringList::Insert(int index, std::string line) {
    if (index < 0 || index > Count()) throw EListError(index);
    lines_.insert(lines_.begin() + index, std::move(line));
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    lines_.erase(lines_.begin() + index);
}

std::string TStringList::Text() const {
    std::size_t size = 0;
    for (const auto& line : lines_) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(std::string_view text) {
    lines_ = SplitLines(text);
}

void TStringList::LoadFromFile(const std::string& path) {
    SetText(ReadFileBytes(path));
}

void TStringList::SaveToFile(const std::string& path) const {
    WriteFileTruncating(path, Text());
}

void TStringList::SaveToFileDurable(const std::string& path) const {
    WriteFileAtomically(path, Text(), "Cannot create file " + path, "Stream write error");
}

std::vector<std::string> SplitLines(std::string_view text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));

    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // The next CR and the next LF are each looked up again only once passed, so a text of
    // nothing but CRs (or LFs) is still one pass.
    auto find = [end](const char* from, char c) -> const char* {
        const void* p = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return p ? static_cast<const char*>(p) : end;
    };
    const char* nextCr = find(begin, '\r');
    const char* nextLf = find(begin, '\n');
    const char* p = begin;
    while (p < end) {
        if (nextCr < p) nextCr = find(p, '\r');
        if (nextLf < p) nextLf = find(p, '\n');
        const char* lineEnd = std::min(nextCr, nextLf);
        lines.emplace_back(p, lineEnd);
        if (lineEnd == end) break;
        p = lineEnd + 1;
        if (*lineEnd == '\r' && p < end && *p == '\n') ++p;
    }
    return lines;
}

std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) {
    const std::string error = "Cannot open file " + path;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw EPlatformError(error);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) throw EPlatformError(error);

    std::string data;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) throw EPlatformError(error);
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    // Read to the end rather than trusting the size: the file may grow while we read it.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EPlatformError(error);
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) throw EPlatformError(error);
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

void WriteFileAtomically(const std::string& path, std::string_view data,
                         const std::string& createError, const std::string& writeError) {
    struct stat old {};
    const bool hadOld = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::string temp;
    int raw = -1;
    // 0666 through open, so the kernel applies the umask as for any new file.
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = path + TempSuffix();
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (raw < 0) throw EPlatformError(createError);
    Fd fd(raw);

    // A mode we cannot copy is no reason to lose the user's data; the file then keeps the default.
    if (hadOld) (void)::fchmod(fd.get(), old.st_mode & 07777);
    bool ok = WriteAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw EPlatformError(writeError);
    }
    // The rename itself only lasts a crash once the folder is flushed; failing that is no error
    // of the write, so it is best effort.
    Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

void WriteFileTruncating(const std::string& path, std::string_view data) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) throw EPlatformError("Cannot create file " + path);
    bool ok = WriteAll(fd.get(), data);
    ok = fd.Close() && ok;
    if (!ok) throw EPlatformError("Stream write error");
}

}  // namespace platform
