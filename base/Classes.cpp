#include "base/Classes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/Files.h"

namespace base {

namespace {

std::string ListIndexMessage(int index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace

EListError::EListError(int index) : EPlatformError(ListIndexMessage(index)) {}

EConvertError::EConvertError(const std::string& text)
    : EPlatformError("'" + text + "' is not a valid integer value") {}

bool TryStrToInt(std::string_view text, int& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // An empty text, spaces alone or a bare sign ends here. On every false return value keeps what
    // it held.
    if (i == text.size()) return false;
    // One past the largest magnitude, so "-2147483648" still fits.
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        // Tested after each digit, so n is at most ten times the limit plus 9 and cannot overflow
        // 64 bits, however long the text.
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
    // An index equal to Count() is allowed here, unlike in Delete, and appends.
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
    SetText(ReadWholeFile(path));
}

void TStringList::SaveToFile(const std::string& path) const {
    WriteFileInPlace(path, Text());
}

void TStringList::SaveToFileDurable(const std::string& path) const {
    ReplaceFile(path, Text());
}

// The reader keeps pointers into text, and the lines it gives out are views of it, so the caller's
// buffer must outlive both.
LineReader::LineReader(std::string_view text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    p_ = text.data();
    end_ = p_ + text.size();
    nextCr_ = FindFrom(p_, '\r');
    nextLf_ = FindFrom(p_, '\n');
}

const char* LineReader::FindFrom(const char* from, char c) const {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end_ - from));
    // A missing character is reported as end_, which p_ never passes, so Next does not search for
    // it again.
    return found ? static_cast<const char*>(found) : end_;
}

bool LineReader::Next(std::string_view& line) {
    if (p_ >= end_) return false;
    if (nextCr_ < p_) nextCr_ = FindFrom(p_, '\r');
    if (nextLf_ < p_) nextLf_ = FindFrom(p_, '\n');
    const char* lineEnd = std::min(nextCr_, nextLf_);
    line = std::string_view(p_, static_cast<std::size_t>(lineEnd - p_));
    p_ = lineEnd;
    if (p_ < end_) {
        // CR LF must be stepped over as one break, or it would add an empty line. "a\r\n\nb" gives
        // "a", then an empty line for the second LF, then "b", whose end is end_.
        const bool crLf = *p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n';
        p_ += crLf ? 2 : 1;
    }
    return true;
}

std::string_view LineReader::Take() {
    std::string_view line;
    if (!Next(line)) throw EListError(0);
    return line;
}

std::string_view FirstLine(std::string_view text) {
    // The length 3 is given because a plain literal would stop at its NUL. With no break found,
    // substr takes the whole text.
    return text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)));
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    // Only a capacity estimate: a text broken by CR alone has more lines than this and the vector
    // grows.
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    LineReader reader(text);
    for (std::string_view line; reader.Next(line);) lines.emplace_back(line);
    return lines;
}

}  // namespace base
