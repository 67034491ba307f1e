// The scheduled run's floor for bench_scheduled: libcurl alone fetching the same result pages, a
// fresh handle each as the program's component makes, HTTP/1.0 through the proxy from the
// environment. Arguments: the number of pages and the address, to which each page's number is
// appended. Exits 0 when every page came whole, 1 otherwise.
#include <curl/curl.h>

#include <cstdlib>
#include <string>

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

bool Fetch(const std::string& url) {
    std::string body;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Placewatch/1.1");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    return rc == CURLE_OK && status == 200 && !body.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int pages = std::atoi(argv[1]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bool ok = true;
    for (int i = 0; i < pages; ++i) ok = Fetch(argv[2] + std::to_string(i)) && ok;
    curl_global_cleanup();
    return ok ? 0 : 1;
}
