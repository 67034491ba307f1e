// Internationalized host names, as a reason names them: the Unicode name a person reads beside
// the punycode ("xn--") form the address holds, so a lookalike host shows what it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The Unicode name of a host in UTF-8: each "xn--" label decoded (RFC 3492), the others as they
// are; nullopt when a label does not decode.
std::optional<std::string> DecodeIdnHost(std::string_view host);

// A host for a reason, in UTF-8: "www.gøøgle.com (www.xn--ggle-0nda.com)" where a label is
// punycode, the host as it is otherwise (a punycode label that does not decode included).
std::string HostForReason(std::string_view host);
}  // namespace text
