// Where the engine may go for the service: the address it asks, and the hosts that are the
// service's own. Qt-free, so both the program and its helper use it.
#pragma once

#include <string>
#include <string_view>

#include "text/UrlHost.h"

namespace browser {

// The engine's address for a query the plain request would send as requestLineUrl (already
// escaped as the request line escapes it): the same address over https on the service's host,
// and a '%' that starts no escape written as %25, so the engine's URL parser keeps every other
// escape exactly as it stands. Any other address is only given its escapes.
std::string EngineAddress(std::string_view requestLineUrl);

// The host of an absolute address, by the one rule of text/UrlHost.h.
using text::HostOf;

// The search service's own hosts: the service's domain and its subdomains, and the consent pages'
// hosts under the service's name in any country ("consent.google.de", "consent.google.co.uk").
bool IsServiceHost(std::string_view host);

// The hosts whose pages are the service's results: the one a check asks, with or without "www.".
// Narrower than IsServiceHost: the consent hosts and the service's other subdomains show no
// results, however a page there looks.
bool IsResultHost(std::string_view host);

}  // namespace browser
