#include "platform/CurlLibrary.h"

#include <QLibrary>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Seams.h"

namespace platform {

namespace {

CurlLibrary table{};
bool loaded = false;
std::string failure;
std::string fileForTesting;

template <typename F>
bool Resolve(QLibrary& library, const char* name, F& into) {
    into = reinterpret_cast<F>(library.resolve(name));
    if (into == nullptr) failure = std::string("libcurl has no ") + name;
    return into != nullptr;
}

void Load() {
    // Kept, never unloaded (QLibrary's end leaves the library mapped): handles and their callbacks
    // live to the end of the process. The soname the program was built against: the same
    // interface, whatever the build.
    static std::vector<std::unique_ptr<QLibrary>> libraries;
    QLibrary& library =
        *libraries.emplace_back(std::make_unique<QLibrary>(QStringLiteral("curl"), 4));
    if (!fileForTesting.empty()) library.setFileName(QString::fromStdString(fileForTesting));
    if (!library.load()) {
        failure = "libcurl could not be loaded: " + library.errorString().toStdString();
        return;
    }
    CurlLibrary& t = table;
    const bool all = Resolve(library, "curl_global_init", t.global_init) &&
                     Resolve(library, "curl_easy_init", t.easy_init) &&
                     Resolve(library, "curl_easy_cleanup", t.easy_cleanup) &&
                     Resolve(library, "curl_easy_setopt", t.easy_setopt) &&
                     Resolve(library, "curl_easy_getinfo", t.easy_getinfo) &&
                     Resolve(library, "curl_easy_strerror", t.easy_strerror) &&
                     Resolve(library, "curl_multi_init", t.multi_init) &&
                     Resolve(library, "curl_multi_cleanup", t.multi_cleanup) &&
                     Resolve(library, "curl_multi_setopt", t.multi_setopt) &&
                     Resolve(library, "curl_multi_add_handle", t.multi_add_handle) &&
                     Resolve(library, "curl_multi_remove_handle", t.multi_remove_handle) &&
                     Resolve(library, "curl_multi_socket_action", t.multi_socket_action) &&
                     Resolve(library, "curl_multi_info_read", t.multi_info_read) &&
                     Resolve(library, "curl_slist_append", t.slist_append) &&
                     Resolve(library, "curl_slist_free_all", t.slist_free_all) &&
                     Resolve(library, "curl_url", t.url) &&
                     Resolve(library, "curl_url_set", t.url_set) &&
                     Resolve(library, "curl_url_get", t.url_get) &&
                     Resolve(library, "curl_url_cleanup", t.url_cleanup) &&
                     Resolve(library, "curl_free", t.free);
    if (!all) return;
    if (t.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        failure = "libcurl could not be set up";
        return;
    }
    loaded = true;
}

std::mutex loading;
bool tried = false;

}  // namespace

const CurlLibrary* LoadCurl(std::string* error) {
    const std::lock_guard<std::mutex> lock(loading);
    if (!tried) {
        tried = true;
        failure.clear();
        Load();
    }
    if (!loaded && error != nullptr) *error = failure;
    return loaded ? &table : nullptr;
}

const CurlLibrary& Curl() {
    return table;
}

void SetCurlLibraryForTesting(const std::string& file) {
    const std::lock_guard<std::mutex> lock(loading);
    fileForTesting = file;
    tried = false;
    loaded = false;
    table = {};
}

}  // namespace platform
