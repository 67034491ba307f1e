// INI files with the profile functions' rules: names ignore letter case, blanks around '=' are
// ignored, and other sections, keys and comments survive a write.
#pragma once

#include <memory>
#include <string>

namespace platform {

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    // A decimal number with an optional sign, or hexadecimal after "$" or "0x"; anything else,
    // a missing key, section or file gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Takes effect in the file at once (a durable replace). Throws EPlatformError
    // "Unable to write to %s" with the file's path when it cannot be written.
    void WriteInteger(const std::string& section, const std::string& key, int value);

private:
    struct Impl;
    std::string fileName_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
