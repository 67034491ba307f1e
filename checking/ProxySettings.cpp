// [Search] Proxies=FILE and ProxyRest=: the addresses the service sees, taken in turn.
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "checking/StoredSettings.h"
#include "text/ProxyList.h"

using namespace base;
using namespace platform;

namespace {

constexpr const char* kSearchSection = "Search";

}  // namespace

namespace checking {

void LoadProxies(const TIniFile& ini, PageSource& pages, std::vector<std::string>& problems) {
    pages.SetProxies({}, {});
    pages.RefuseEveryFetch({});
    const std::string file = ini.ReadString(kSearchSection, "Proxies", "");
    const std::string restText = ini.ReadString(kSearchSection, "ProxyRest", "");
    if (file.empty()) return;
    const std::string settings = PathForMessage(StateFolder() + base::statefiles::kSettings);
    // Read from the user's own address, a check would give away what the proxies are for.
    auto refuse = [&](const std::string& why) {
        problems.push_back(why + "; no check runs until it is mended");
        pages.RefuseEveryFetch(why);
    };
    int rest = browser::kDefaultProxyRestMinutes;
    if (!restText.empty()) {
        if (restText.size() > 6 || restText.find_first_not_of("0123456789") != std::string::npos)
            return refuse(settings + ": [Search] ProxyRest=" + restText +
                          " is not a number of minutes");
        rest = std::stoi(restText);
    }
    const std::string path = file[0] == '/' ? file : StateFolder() + file;
    std::string text;
    try {
        text = ReadWholeFile(path);
    } catch (const std::exception& e) {
        return refuse(settings + ": [Search] Proxies=: " + e.what());
    }
    text::ProxyListReading reading = text::ReadProxyList(text);
    if (!reading.error.empty()) {
        std::string where = PathForMessage(path);
        if (reading.badLine > 0) where += ", line " + std::to_string(reading.badLine);
        return refuse("The proxy list " + where + ": " + reading.error);
    }
    pages.SetProxies(std::move(reading.proxies), std::chrono::minutes(rest));
}

}  // namespace checking
