#include "text/Punycode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/Ascii.h"
#include "base/UTF.h"

namespace text {

namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::string_view kAcePrefix = "xn--";

std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

int DigitOf(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

// The code points of one label's punycode (after "xn--"), RFC 3492's decoding; nullopt for a
// text that is none.
std::optional<std::u32string> DecodeLabel(std::string_view input) {
    std::u32string out;
    const std::size_t dash = input.rfind('-');
    std::size_t in = 0;
    if (dash != std::string_view::npos) {
        for (std::size_t j = 0; j < dash; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
            out += static_cast<char32_t>(input[j]);
        }
        in = dash + 1;
    }
    std::uint64_t n = kInitialN, i = 0;
    std::uint32_t bias = kInitialBias;
    while (in < input.size()) {
        const std::uint64_t oldI = i;
        std::uint64_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return std::nullopt;
            const int digit = DigitOf(input[in++]);
            if (digit < 0) return std::nullopt;
            i += static_cast<std::uint64_t>(digit) * w;
            if (i > 0x7FFFFFFF) return std::nullopt;
            const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
            if (static_cast<std::uint32_t>(digit) < t) break;
            w *= kBase - t;
            if (w > 0x7FFFFFFF) return std::nullopt;
        }
        const auto points = static_cast<std::uint32_t>(out.size() + 1);
        bias = Adapt(static_cast<std::uint32_t>(i - oldI), points, oldI == 0);
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

}  // namespace

std::optional<std::string> DecodeIdnHost(std::string_view host) {
    std::string out;
    for (std::size_t from = 0; from <= host.size();) {
        const std::size_t dot = std::min(host.find('.', from), host.size());
        const std::string_view label = host.substr(from, dot - from);
        if (base::ascii::StartsWithNoCase(label, kAcePrefix)) {
            // Names ignore letter case; the decoding would keep it in the letters it copies.
            const std::optional<std::u32string> points =
                DecodeLabel(base::ascii::Lowered(label.substr(kAcePrefix.size())));
            // Punycode that names nothing outside ASCII is no name of its own.
            if (!points ||
                std::all_of(points->begin(), points->end(), [](char32_t c) { return c < 0x80; }))
                return std::nullopt;
            for (char32_t c : *points) base::AppendUtf8(out, c);
        } else {
            out += label;
        }
        if (dot == host.size()) break;
        out += '.';
        from = dot + 1;
    }
    return out;
}

std::string HostForReason(std::string_view host) {
    const std::optional<std::string> name = DecodeIdnHost(host);
    if (!name || *name == host) return std::string(host);
    return *name + " (" + std::string(host) + ")";
}
}  // namespace text
