// INI files with the profile functions' rules: names ignore letter case, blanks around '=' are
// ignored, and other sections, keys and comments survive a write, byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace base {

class TIniFile {
public:
    // Loads fileName when it can; a missing file is an empty ini, and so, for reading, is one that
    // cannot be read (Loaded() then tells it apart).
    explicit TIniFile(std::string fileName);
    // Takes content as if it had been read from fileName, without touching the disk (the fuzzer
    // and tests build inis this way); a NUL in it ends what is read, and what follows is carried
    // along untouched.
    TIniFile(std::string fileName, std::string_view content);

    // False when the file exists but could not be read, or holds a NUL byte (then read as
    // empty as well, since no ini of ours holds one and a part of it is no sound reading).
    bool Loaded() const { return loaded_; }
    // Why a file that was read is not used: its NUL byte (base/Files.h, ReadStateText); empty
    // otherwise, also for a file that could not be read at all, which reads as empty silently.
    const std::string& Problem() const { return problem_; }

    // A decimal number with an optional sign, or hexadecimal after "$" or "0x"; anything else,
    // a missing key, section or file gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // The value as written, without the blanks around it; defaultValue for a missing key,
    // section or file.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    // Changes the value in memory: the key's value where it stands, else a new line at the end of
    // its section, else a new section at the end.
    void SetInteger(const std::string& section, const std::string& key, int value);
    // The same for a text of one line (blanks around it are lost on reading).
    void SetString(const std::string& section, const std::string& key, const std::string& value);
    // Replaces the file whole with the content (a durable replace). Throws EPlatformError
    // "Unable to write to %s" with the file's path when it cannot be written, or when the file
    // could not be read: its content would be lost.
    void UpdateFile() const;

    // The content as it stands: what the file holds after UpdateFile.
    const std::string& Text() const { return text_; }

private:
    std::string fileName_;
    std::string text_;
    bool loaded_ = true;
    std::string problem_;
};

}  // namespace base
