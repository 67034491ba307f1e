#include "browser/ProxyTurns.h"

#include <random>

namespace browser {

ProxyTurns::ProxyTurns(std::vector<text::ProxyEntry> proxies, PauseRange pause,
                       std::chrono::minutes rest)
    : ProxyTurns(std::move(proxies), pause, rest, std::random_device{}()) {}

ProxyTurns::ProxyTurns(std::vector<text::ProxyEntry> proxies, PauseRange pause,
                       std::chrono::minutes rest, std::uint64_t seed)
    : rest_(rest) {
    for (std::size_t i = 0; i < proxies.size(); ++i)
        slots_.push_back({std::move(proxies[i]), Pacer(pause, seed + i), 0, std::nullopt});
}

std::optional<std::size_t> ProxyTurns::Next(Clock::time_point now,
                                            std::optional<std::size_t> avoid) const {
    std::optional<std::size_t> best;
    const std::size_t n = slots_.size();
    const std::size_t first = last_ ? *last_ + 1 : 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (first + k) % n;
        if (Resting(i, now) || i == avoid) continue;
        if (!best || Wait(i, now) < Wait(*best, now)) best = i;
    }
    if (!best && avoid && !Resting(*avoid, now)) return avoid;
    return best;
}

ProxyTurns::Clock::duration ProxyTurns::Wait(std::size_t i, Clock::time_point now) const {
    return slots_[i].pacer.Remaining(now);
}

void ProxyTurns::Started(std::size_t i, Clock::time_point now) {
    slots_[i].pacer.Started(now);
    last_ = i;
}

void ProxyTurns::Succeeded(std::size_t i) {
    slots_[i].failuresInARow = 0;
}

void ProxyTurns::Failed(std::size_t i, Clock::time_point now) {
    if (++slots_[i].failuresInARow >= kProxyFailuresToRest) Challenged(i, now);
}

void ProxyTurns::Challenged(std::size_t i, Clock::time_point now) {
    slots_[i].restsUntil = now + rest_;
    slots_[i].failuresInARow = 0;
}

bool ProxyTurns::Resting(std::size_t i, Clock::time_point now) const {
    return slots_[i].restsUntil && now < *slots_[i].restsUntil;
}

std::vector<std::size_t> ProxyTurns::RestingAt(Clock::time_point now) const {
    std::vector<std::size_t> resting;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (Resting(i, now)) resting.push_back(i);
    return resting;
}

}  // namespace browser
