// The scheduled run's floor for bench_scheduled: libcurl alone fetching the same result pages, a
// fresh handle each as the program's component makes, HTTP/1.0 through the proxy from the
// environment. Arguments: the number of pages and the address, to which each page's number is
// appended. Exits 0 when every page came whole, 1 otherwise.
#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "BareCurl.h"

namespace {

bool Fetch(const std::string& url) {
    std::string body;
    return benchsupport::FetchWithBareCurl(url, body) && !body.empty();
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
