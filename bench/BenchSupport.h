// What the window benchmarks share: dialogs that never wait, and whole-file reads and writes.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Dialogs.h"

namespace bench {

// Every box would wait for a user who is not there; what was shown is counted instead.
class SilentDialogs final : public platform::DialogProvider {
public:
    void ShowMessage(const std::string&, const std::string& text) override { Note(text); }
    void ShowError(const std::string&, const std::string& text) override { Note(text); }
    bool Confirm(const std::string&, const std::string& text) override {
        Note(text);
        return false;
    }
    bool InputQuery(const std::string&, const std::string& prompt, std::string&) override {
        Note(prompt);
        return false;
    }
    bool Save(const platform::SaveDialogOptions& options, std::string&) override {
        Note(options.Title);
        return false;
    }
    int shown = 0;

private:
    void Note(const std::string& text) {
        if (shown++ == 0) std::printf("unexpected dialog: %s\n", text.c_str());
    }
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bench
