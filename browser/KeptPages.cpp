#include "browser/KeptPages.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/Files.h"

namespace browser {

namespace {

namespace fs = std::filesystem;

// Long enough to tell keywords and sites apart, short enough for any file system's names.
constexpr std::size_t kMostPartBytes = 60;

// Letters, digits, '-' and '.' as they are; any other run of bytes one '_'.
std::string FileNamePart(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= kMostPartBytes) break;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || (c == '.' && !out.empty());
        if (keep)
            out += char(c);
        else if (out.empty() || out.back() != '_')
            out += '_';
    }
    return out.empty() ? "_" : out;
}

struct KeptFile {
    fs::path path;
    fs::file_time_type written;
    std::uintmax_t bytes = 0;
};

}  // namespace

std::string KeptPageName(std::time_t when, std::string_view keyword, std::string_view site) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(date) + "_" + FileNamePart(keyword) + "_" + FileNamePart(site) + ".html";
}

void PruneKeptPages(const std::string& folder, int mostFiles, std::uintmax_t mostBytes) {
    std::error_code error;
    std::vector<KeptFile> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) {
        if (!e.is_regular_file(error)) continue;
        files.push_back({e.path(), e.last_write_time(error), e.file_size(error)});
    }
    std::sort(files.begin(), files.end(), [](const KeptFile& a, const KeptFile& b) {
        return a.written != b.written ? a.written < b.written : a.path < b.path;
    });
    std::uintmax_t total = 0;
    for (const KeptFile& f : files) total += f.bytes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files.size() - i <= std::size_t(mostFiles) && total <= mostBytes) break;
        if (fs::remove(files[i].path, error)) total -= files[i].bytes;
    }
}

std::string KeepPage(const std::string& profileFolder, std::string_view page,
                     std::string_view keyword, std::string_view site, std::time_t when) {
    if (page.empty() || page.size() > kMostKeptBytes) return {};
    const std::string folder = profileFolder + kKeptPagesFolder;
    ::mkdir(profileFolder.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    const std::string name = KeptPageName(when, keyword, site);
    // Two pages of one second, keyword and site each keep their own file.
    std::string path = folder + "/" + name;
    for (int n = 2; base::FileExists(path); ++n)
        path = folder + "/" + name.substr(0, name.size() - 5) + "-" + std::to_string(n) + ".html";
    try {
        base::ReplaceFile(path, page);
    } catch (const std::exception&) {
        return {};
    }
    PruneKeptPages(folder, kMostKeptPages, kMostKeptBytes);
    return base::FileExists(path) ? path : std::string();
}

}  // namespace browser
