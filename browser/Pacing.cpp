#include "browser/Pacing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace browser {

namespace {

constexpr double kLongestPauseSeconds = 3600;

std::optional<double> ParseSeconds(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text.size() > 32) return std::nullopt;
    // Digits, one decimal mark and a leading sign only: no exponents, hex, inf or nan.
    std::string plain;
    bool mark = false, digits = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            plain += c;
        } else if ((c == '.' || c == ',') && !mark) {
            mark = true;
            plain += '.';
        } else if ((c == '-' || c == '+') && i == 0) {
            plain += c;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    // from_chars, not strtod: Qt sets the user's locale, whose decimal mark may be ','.
    if (plain.front() == '+') plain.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double Clamp(double seconds) {
    return std::clamp(seconds, 0.0, kLongestPauseSeconds);
}

}  // namespace

PauseRange ReadPauseRange(std::string_view minText, std::string_view maxText) {
    PauseRange range;
    if (auto v = ParseSeconds(minText)) range.minSeconds = Clamp(*v);
    if (auto v = ParseSeconds(maxText)) range.maxSeconds = Clamp(*v);
    range.minSeconds = std::min(range.minSeconds, range.maxSeconds);
    return range;
}

std::string PauseText(double seconds) {
    // Milliseconds are all a pause can tell apart; trailing zeros go. to_chars, as the locale's
    // decimal mark would not read back.
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, Clamp(seconds), std::chars_format::fixed, 3);
    std::string out(text, result.ptr);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

Pacer::Pacer(PauseRange range) : Pacer(range, std::random_device{}()) {}

Pacer::Pacer(PauseRange range, std::uint64_t seed) : range_(range), random_(seed) {}

Pacer::Clock::duration Pacer::Draw() {
    if (range_.Off()) return {};
    std::uniform_real_distribution<double> seconds(range_.minSeconds, range_.maxSeconds);
    const double drawn =
        range_.minSeconds < range_.maxSeconds ? seconds(random_) : range_.maxSeconds;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(drawn));
}

Pacer::Clock::duration Pacer::Remaining(Clock::time_point now) const {
    if (!due_ || *due_ <= now) return {};
    return *due_ - now;
}

void Pacer::Started(Clock::time_point now) {
    lastPause_ = Draw();
    due_ = now + lastPause_;
}

void Pacer::Left(Clock::time_point now) {
    if (due_) due_ = now + lastPause_;
}

}  // namespace browser
