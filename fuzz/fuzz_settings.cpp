// Feeds arbitrary bytes to the settings reader, then makes the first-exit writes in memory and
// checks that every write reads back, leaves the earlier ones alone, keeps the bytes after a NUL,
// and survives a re-parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/IniFiles.h"

namespace {

constexpr const char* kKeys[] = {"Width", "Height", "MaxPageCount", "MaxPageCount2", "ActivePage"};
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

void Check(bool ok) {
    if (!ok) std::abort();
}

// Values come from the input, so they vary with it without a prefix that would spoil the seeds.
std::uint32_t Hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

int ValueFor(std::uint32_t hash, int index) {
    static constexpr int kEdges[] = {0, 1, -1, 600, 2147483647, -2147483647 - 1};
    const std::uint32_t h = hash * (2 * static_cast<std::uint32_t>(index) + 3) + 0x9e3779b9u;
    if (h % 4 == 0) return kEdges[(h >> 8) % (sizeof(kEdges) / sizeof(kEdges[0]))];
    return static_cast<int>(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    base::TIniFile ini("fuzz.ini", content);
    for (const char* key : kKeys) (void)ini.ReadInteger("Main", key, -1);

    const std::uint32_t hash = Hash(content);
    int written[kKeyCount];
    for (int i = 0; i < kKeyCount; ++i) {
        written[i] = ValueFor(hash, i);
        ini.SetInteger("Main", kKeys[i], written[i]);
        for (int j = 0; j <= i; ++j) {
            // Every int is a possible value, so two defaults are needed to tell a lost key.
            Check(ini.ReadInteger("Main", kKeys[j], 7) == written[j]);
            Check(ini.ReadInteger("Main", kKeys[j], 8) == written[j]);
        }
    }

    // What follows a NUL is never read, so it is carried along as it was.
    if (const auto nul = content.find('\0'); nul != std::string_view::npos) {
        const std::string_view tail = content.substr(nul);
        Check(ini.Text().size() >= tail.size() &&
              std::string_view(ini.Text()).substr(ini.Text().size() - tail.size()) == tail);
    }

    const base::TIniFile again("fuzz.ini", ini.Text());
    for (int i = 0; i < kKeyCount; ++i) {
        Check(again.ReadInteger("Main", kKeys[i], 7) == written[i]);
        Check(again.ReadInteger("Main", kKeys[i], 8) == written[i]);
    }
    Check(again.Text() == ini.Text());
    return 0;
}
