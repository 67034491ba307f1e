// INI files with the profile functions' rules: names ignore letter case, blanks around '=' are
// ignored, and other sections, keys and comments survive a write.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TIniFile {
public:
    // Loads fileName when it can; a missing or unreadable file is an empty ini.
    explicit TIniFile(std::string fileName);
    // Takes content as if it had been read from fileName, without touching the disk (the fuzzer
    // and tests build inis this way).
    TIniFile(std::string fileName, std::string_view content);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    // A decimal number with an optional sign, or hexadecimal after "$" or "0x"; anything else,
    // a missing key, section or file gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Takes effect in the file at once (a durable replace). Throws EPlatformError
    // "Unable to write to %s" with the file's path when it cannot be written; the ini is then
    // as it was.
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // The change WriteInteger makes, in memory only.
    void SetInteger(const std::string& section, const std::string& key, int value);
    // The content as it stands: what the file holds after the last write.
    const std::string& Text() const;

private:
    struct Impl;
    std::string fileName_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
