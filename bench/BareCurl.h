// The benchmarks' reference for a plain fetch: libcurl alone, a fresh handle each time as the
// program's component makes one, HTTP/1.0 through the proxy from the environment.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace benchsupport {

inline std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// The body of url, and whether the service answered 200.
inline bool FetchWithBareCurl(const std::string& url, std::string& body) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Placewatch/1.1");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    return rc == CURLE_OK && status == 200;
}

}  // namespace benchsupport
