#include "base/IniFiles.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/Ascii.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"

namespace base {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}
bool IsSpace(char c) {
    return IsBlank(c) || IsLineBreak(c);
}

constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

std::size_t ContentStart(std::string_view text) {
    return text.substr(0, kUtf8Signature.size()) == kUtf8Signature ? kUtf8Signature.size() : 0;
}

// Where each section and key sits in the text: reads take their values from it, and a write
// changes one value or adds one line and leaves every other byte of the user's file as it was.
// The one parser of the file, so what is written is exactly what is read back.
struct Layout {
    struct Section {
        std::string name;
        // The end of the last line that belongs to this section: a new key goes after it.
        std::size_t lastLineEnd;
    };
    struct Key {
        int section;  // -1: after a broken "[..." line, where keys belong to no section
        std::string name;
        std::size_t valueBegin, valueEnd;
    };
    std::vector<Section> sections;  // in file order; [0] holds the keys before any header
    std::vector<Key> keys;
    // The text ends in "[" and blanks: whatever we append would be read as that header.
    bool openBracketAtEnd = false;
};

Layout ScanLayout(std::string_view s) {
    Layout layout;
    const std::size_t n = s.size();
    std::size_t p = ContentStart(s);
    layout.sections.push_back({"", std::string::npos});
    int current = 0;
    auto skipToLineBreak = [&] {
        while (p < n && !IsLineBreak(s[p])) ++p;
    };
    while (p < n) {
        while (p < n && IsSpace(s[p])) ++p;
        if (p >= n) break;
        if (s[p] == ';' || s[p] == '#') {
            skipToLineBreak();
            continue;
        }
        if (s[p] == '[') {
            ++p;
            while (p < n && IsSpace(s[p])) ++p;
            if (p >= n) {
                layout.openBracketAtEnd = true;
                break;
            }
            const std::size_t nameBegin = p;
            while (p < n && s[p] != ']' && !IsLineBreak(s[p])) ++p;
            if (p >= n || s[p] != ']') {
                current = -1;
                continue;
            }
            std::size_t nameEnd = p;
            while (nameEnd > nameBegin && IsSpace(s[nameEnd - 1])) --nameEnd;
            ++p;
            skipToLineBreak();
            layout.sections.push_back({std::string(s.substr(nameBegin, nameEnd - nameBegin)), p});
            current = static_cast<int>(layout.sections.size()) - 1;
            continue;
        }
        const std::size_t keyBegin = p;
        while (p < n && s[p] != '=' && !IsLineBreak(s[p])) ++p;
        if (p >= n || s[p] != '=') continue;
        if (p == keyBegin) {
            skipToLineBreak();
            continue;
        }
        std::size_t keyEnd = p;
        while (keyEnd > keyBegin && IsSpace(s[keyEnd - 1])) --keyEnd;
        ++p;
        while (p < n && IsBlank(s[p])) ++p;
        const std::size_t valueBegin = p;
        skipToLineBreak();
        std::size_t valueEnd = p;
        while (valueEnd > valueBegin && IsSpace(s[valueEnd - 1])) --valueEnd;
        layout.keys.push_back(
            {current, std::string(s.substr(keyBegin, keyEnd - keyBegin)), valueBegin, valueEnd});
        if (current >= 0) layout.sections[static_cast<std::size_t>(current)].lastLineEnd = p;
        if (p < n) p += (s[p] == '\r' && p + 1 < n && s[p + 1] == '\n') ? 2 : 1;
    }
    return layout;
}

bool EndsWithLineBreak(std::string_view s) {
    return !s.empty() && IsLineBreak(s.back());
}

// Adds a line after the one that ends at lineEnd (a line break or the end of the text).
void InsertLineAfter(std::string& text, std::size_t lineEnd, const std::string& line) {
    if (lineEnd >= text.size()) {
        text += kLineEnd;
        text += line;
        text += kLineEnd;
        return;
    }
    std::size_t at = lineEnd + 1;
    if (text[lineEnd] == '\r' && at < text.size() && text[at] == '\n') ++at;
    text.insert(at, line + std::string(kLineEnd));
}

void AppendSection(std::string& text, const Layout& layout, const std::string& section,
                   const std::string& line) {
    // "]" closes a dangling "[" as the empty section, which holds nothing we read.
    if (layout.openBracketAtEnd) text += ']';
    const std::size_t start = ContentStart(text);
    bool hasContent = false;
    for (std::size_t i = start; i < text.size() && !hasContent; ++i) hasContent = !IsSpace(text[i]);
    if (text.size() > start && !EndsWithLineBreak(text)) text += kLineEnd;
    if (hasContent) {
        // One blank line between sections, as a person editing the file would leave it.
        std::string_view before(text);
        before.remove_suffix(
            before.size() >= 2 && before.substr(before.size() - 2) == kLineEnd ? 2 : 1);
        if (!EndsWithLineBreak(before)) text += kLineEnd;
    }
    text += '[';
    text += section;
    text += ']';
    text += kLineEnd;
    text += line;
    text += kLineEnd;
}

// The key as it is read: the last of repeated keys in any header of the section.
const Layout::Key* FindKey(const Layout& layout, std::string_view section, std::string_view key) {
    for (auto k = layout.keys.rbegin(); k != layout.keys.rend(); ++k) {
        if (k->section >= 0 &&
            ascii::SameNoCase(layout.sections[static_cast<std::size_t>(k->section)].name,
                              section) &&
            ascii::SameNoCase(k->name, key))
            return &*k;
    }
    return nullptr;
}

// A NUL ends what is read; the bytes after it are carried along untouched.
std::size_t ReadEnd(std::string_view text) {
    return std::min(text.find('\0'), text.size());
}

std::string WithValue(const std::string& whole, const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::size_t readEnd = ReadEnd(whole);
    std::string out = whole.substr(0, readEnd);
    const Layout layout = ScanLayout(out);
    if (const Layout::Key* k = FindKey(layout, section, key)) {
        out.replace(k->valueBegin, k->valueEnd - k->valueBegin, value);
        return out + whole.substr(readEnd);
    }
    const std::string line = key + "=" + value;
    // A repeated section is read as one, so any of its headers would do; the last keeps the new
    // key at the end of the section.
    for (std::size_t i = layout.sections.size(); i-- > 0;) {
        const auto& s = layout.sections[i];
        if (!ascii::SameNoCase(s.name, section)) continue;
        if (s.lastLineEnd != std::string::npos) {
            InsertLineAfter(out, s.lastLineEnd, line);
        } else {
            // Keys before any header, and none yet: the very top is theirs.
            out.insert(ContentStart(out), line + std::string(kLineEnd));
        }
        return out + whole.substr(readEnd);
    }
    AppendSection(out, layout, section, line);
    return out + whole.substr(readEnd);
}

std::optional<int> ParseInteger(std::string_view s) {
    s = ascii::TrimmedBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<int>::max()) + 1;
    std::int64_t magnitude = 0;
    for (const char c : s) {
        const int digit = ascii::HexValue(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) return std::nullopt;
    }
    if (!negative && magnitude == kLimit) return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    if (!FileExists(fileName_)) return;
    try {
        text_ = ReadWholeFile(fileName_);
    } catch (const EPlatformError&) {
        // Read as empty, but never written over: UpdateFile refuses.
        loaded_ = false;
        return;
    }
    problem_ = NulByteProblem(text_, fileName_);
    if (!problem_.empty()) {
        loaded_ = false;
        text_.clear();
        return;
    }
    text_ = StoredToAnsi(std::move(text_));
}

TIniFile::TIniFile(std::string fileName, std::string_view content)
    : fileName_(std::move(fileName)), text_(content) {}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    const std::string_view text = std::string_view(text_).substr(0, ReadEnd(text_));
    const Layout layout = ScanLayout(text);
    const Layout::Key* k = FindKey(layout, section, key);
    if (k == nullptr) return defaultValue;
    return ParseInteger(text.substr(k->valueBegin, k->valueEnd - k->valueBegin))
        .value_or(defaultValue);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const std::string_view text = std::string_view(text_).substr(0, ReadEnd(text_));
    const Layout layout = ScanLayout(text);
    const Layout::Key* k = FindKey(layout, section, key);
    if (k == nullptr) return defaultValue;
    return std::string(text.substr(k->valueBegin, k->valueEnd - k->valueBegin));
}

bool TIniFile::HasKey(const std::string& section, const std::string& key) const {
    const std::string_view text = std::string_view(text_).substr(0, ReadEnd(text_));
    return FindKey(ScanLayout(text), section, key) != nullptr;
}

void TIniFile::SetInteger(const std::string& section, const std::string& key, int value) {
    text_ = WithValue(text_, section, key, std::to_string(value));
}

void TIniFile::SetString(const std::string& section, const std::string& key,
                         const std::string& value) {
    // A line break would end the value and start a line of its own; a NUL would end the file.
    text_ = WithValue(text_, section, key, std::string(FirstLine(value)));
}

void TIniFile::UpdateFile() const {
    if (!loaded_) throw EPlatformError(FormatMessage("Unable to write to %s", fileName_));
    ReplaceFile(fileName_, text_, "Unable to write to %s", "Unable to write to %s");
}

}  // namespace base
