#include "platform/IniFiles.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/Files.h"

// Bytes in, bytes out: no wide-character builds, and the template compiled here rather than taken
// from a shared library, so the sanitizers see all of it.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace platform {

namespace {

// SimpleIni's own classes of characters; the layout scan below must agree with its parser.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}
bool IsSpace(char c) {
    return IsBlank(c) || IsLineBreak(c);
}

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

std::size_t ContentStart(std::string_view text) {
    return text.substr(0, kUtf8Signature.size()) == kUtf8Signature ? kUtf8Signature.size() : 0;
}

// Where each section and key sits in the text, so a write can change one value or add one line
// and leave every other byte of the user's file as it was. It follows SimpleIni's parser step by
// step (including its quirks), because SimpleIni is what reads the result back.
struct Layout {
    struct Section {
        std::string name;
        // The end of the last line that belongs to this section: a new key goes after it.
        std::size_t lastLineEnd;
    };
    struct Key {
        int section;  // -1: after a broken "[..." line, where SimpleIni files keys nowhere we look
        std::string name;
        std::size_t valueBegin, valueEnd;
    };
    std::vector<Section> sections;  // in file order; [0] holds the keys before any header
    std::vector<Key> keys;
    // The text ends in "[" and blanks: SimpleIni would read whatever we append as that header.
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

std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    const Layout layout = ScanLayout(text);
    auto inSection = [&](int index) {
        return index >= 0 &&
               SameName(layout.sections[static_cast<std::size_t>(index)].name, section);
    };
    std::string out = text;
    // SimpleIni keeps the last of repeated keys, so that is the one to change.
    for (auto k = layout.keys.rbegin(); k != layout.keys.rend(); ++k) {
        if (inSection(k->section) && SameName(k->name, key)) {
            out.replace(k->valueBegin, k->valueEnd - k->valueBegin, value);
            return out;
        }
    }
    const std::string line = key + "=" + value;
    // A repeated section is read as one, so any of its headers would do; the last keeps the new
    // key at the end of the section.
    for (std::size_t i = layout.sections.size(); i-- > 0;) {
        const auto& s = layout.sections[i];
        if (!SameName(s.name, section)) continue;
        if (s.lastLineEnd != std::string::npos) {
            InsertLineAfter(out, s.lastLineEnd, line);
        } else {
            // Keys before any header, and none yet: the very top is theirs.
            out.insert(ContentStart(out), line + std::string(kLineEnd));
        }
        return out;
    }
    AppendSection(out, layout, section, line);
    return out;
}

std::optional<int> ParseInteger(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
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
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) return std::nullopt;
    }
    if (!negative && magnitude == kLimit) return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

struct TIniFile::Impl {
    std::string text;
    CSimpleIniA ini{/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false};

    void Adopt(std::string content) {
        // SimpleIni stops at a NUL; cutting there keeps the text and what it reads the same.
        if (const auto nul = content.find('\0'); nul != std::string::npos) content.resize(nul);
        text = std::move(content);
        ini.Reset();
        ini.LoadData(text.data(), text.size());
    }
};

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName)), impl_(std::make_unique<Impl>()) {
    std::string content;
    if (FileExists(fileName_)) {
        try {
            content = ReadWholeFile(fileName_);
        } catch (const EPlatformError&) {
            // Reading an ini never fails; what cannot be read holds no values.
        }
    }
    impl_->Adopt(std::move(content));
}

TIniFile::TIniFile(std::string fileName, std::string_view content)
    : fileName_(std::move(fileName)), impl_(std::make_unique<Impl>()) {
    impl_->Adopt(std::string(content));
}

TIniFile::~TIniFile() = default;

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    const char* value = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (value == nullptr) return defaultValue;
    return ParseInteger(value).value_or(defaultValue);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    std::string content = WithValue(impl_->text, section, key, std::to_string(value));
    WriteFileDurable(fileName_, content, "Unable to write to %s", "Unable to write to %s");
    impl_->Adopt(std::move(content));
}

void TIniFile::SetInteger(const std::string& section, const std::string& key, int value) {
    impl_->Adopt(WithValue(impl_->text, section, key, std::to_string(value)));
}

const std::string& TIniFile::Text() const {
    return impl_->text;
}

}  // namespace platform
