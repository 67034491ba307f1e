// The root object class, the platform's errors, whole numbers from text, and the string list with
// its line rules (the one place that splits a text into lines).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Base of objects attached to list entries (combo box items own theirs).
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A failure the platform reports to the user; what() is the exact text shown.
class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown by an index outside a list: "List index out of bounds (%d)".
class EListError : public EPlatformError {
public:
    explicit EListError(int index);
};

// Thrown by a text that is not a whole number: "'%s' is not a valid integer value".
class EConvertError : public EPlatformError {
public:
    explicit EConvertError(const std::string& text);
};

// Reads a whole decimal number that fits in 32 bits: optional leading spaces (no other blank), an
// optional sign, then digits and nothing after them. Returns false for anything else.
bool TryStrToInt(std::string_view text, int& value);
// The same, throwing EConvertError.
int StrToInt(std::string_view text);

// Takes the lines of a text front to back by the string-list line rules: a line ends at CR LF,
// CR alone or LF alone; a line break at the very end adds no empty line; a NUL ends the text.
// Every line-based reader of the system is built on it.
class LineReader {
public:
    explicit LineReader(std::string_view text);

    // The next line, or false at the end of the text.
    bool Next(std::string_view& line);
    // The next line; past the end "List index out of bounds (0)", as taking the front line of an
    // empty list.
    std::string_view Take();
    int TakeInteger() { return StrToInt(Take()); }

private:
    const char* FindFrom(const char* from, char c) const;

    const char* p_;
    const char* end_;
    // The next CR and the next LF, each looked up again only once passed, so a text of nothing
    // but CRs (or LFs) is still one pass.
    const char* nextCr_ = nullptr;
    const char* nextLf_ = nullptr;
};

// Splits text by the line rules into lines (the string list's own split).
std::vector<std::string> SplitLines(std::string_view text);

// The text up to its first CR, LF or NUL: what a value written on a line of its own may hold, as
// anything after would read as a line of its own or not at all.
std::string_view FirstLine(std::string_view text);

// Unsorted list of byte strings with the string-list line rules: writing puts CR LF after every
// line; reading splits as LineReader does.
class TStringList {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    // Both throw EListError for an index outside 0 .. Count() - 1.
    const std::string& operator[](int index) const;
    std::string& operator[](int index);

    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Insert(int index, std::string line);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    void Reserve(int count) { lines_.reserve(static_cast<std::size_t>(count)); }

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the lines by the lines of text.
    void SetText(std::string_view text);

    // ReadWholeFile's rules and errors (base/Files.h).
    void LoadFromFile(const std::string& path);
    // Creates or truncates the file in place (a file of the user's own, such as an export).
    // "Cannot create file %s" when it cannot be created, "Stream write error" when a write stops.
    void SaveToFile(const std::string& path) const;
    // Replaces a state file whole (ReplaceFile in base/Files.h).
    void SaveToFileDurable(const std::string& path) const;

    std::vector<std::string>& Lines() { return lines_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace base
