#include "platform/CurlLibrary.h"

#include <QLibrary>
#include <QString>
#include <mutex>

namespace platform {

namespace {

CurlLibrary table{};
bool loaded = false;
std::string failure;

template <typename F>
bool Resolve(QLibrary& library, const char* name, F& into) {
    into = reinterpret_cast<F>(library.resolve(name));
    if (into == nullptr) failure = std::string("libcurl has no ") + name;
    return into != nullptr;
}

void Load() {
    // The soname the program was built against: the same interface, whatever the build.
    static QLibrary library(QStringLiteral("curl"), 4);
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

}  // namespace

const CurlLibrary* LoadCurl(std::string* error) {
    static std::once_flag once;
    std::call_once(once, Load);
    if (!loaded && error != nullptr) *error = failure;
    return loaded ? &table : nullptr;
}

const CurlLibrary& Curl() {
    return table;
}

}  // namespace platform
