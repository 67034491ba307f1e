// The root object class, the platform's errors and the string list.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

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

// Reads a whole decimal number that fits in 32 bits: optional leading blanks, an optional sign,
// then digits and nothing after them. Returns false for anything else.
bool TryStrToInt(std::string_view text, int& value);
// The same, throwing EConvertError.
int StrToInt(std::string_view text);

// Unsorted list of byte strings with the string-list line rules:
// writing puts CR LF after every line; reading splits at CR LF, CR alone or LF alone and stops at
// NUL.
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

    // Throws EPlatformError "Cannot open file %s" when the file exists but cannot be read.
    void LoadFromFile(const std::string& path);
    // Creates or truncates the file in place (a file of the user's own, such as an export).
    // "Cannot create file %s" when it cannot be created, "Stream write error" when a write stops.
    void SaveToFile(const std::string& path) const;
    // Replaces a state file whole: a new file in the same folder, flushed, renamed over the old.
    void SaveToFileDurable(const std::string& path) const;

    std::vector<std::string>& Lines() { return lines_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// Splits text by the reading rules into lines (the string list's own split).
std::vector<std::string> SplitLines(std::string_view text);

// The whole file as bytes. Throws EPlatformError "Cannot open file %s" when it cannot be opened
// or read: missing, a folder, no read access, or longer than maxBytes.
std::string ReadFileBytes(const std::string& path, std::size_t maxBytes = std::size_t(-1));

// Replaces path whole: data goes to a new file in the same folder, is flushed to disk and renamed
// over path, so the old content survives any failure. Throws EPlatformError(createError) when the
// new file cannot be made and EPlatformError(writeError) when writing, flushing or renaming fails
// (the new file is removed then). Both messages come ready, path included. Keeps the old file's
// permission bits; a new file gets the usual 0666 less the umask.
void WriteFileAtomically(const std::string& path, std::string_view data,
                         const std::string& createError, const std::string& writeError);

// Creates or truncates path in place and writes data. EPlatformError "Cannot create file %s" when
// it cannot be opened for writing, "Stream write error" when a write or the close fails.
void WriteFileTruncating(const std::string& path, std::string_view data);

}  // namespace platform
