// Requests through many proxies in turn: each with its own pause (the pause between two requests
// through the same address), and a proxy that meets the service's challenge, or fails three
// times in a row, resting for a while as the run goes on through the others. Qt-free.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "browser/Pacing.h"
#include "text/ProxyList.h"

namespace browser {

inline constexpr int kProxyFailuresToRest = 3;
inline constexpr int kDefaultProxyRestMinutes = 60;  // [Search] ProxyRest=

class ProxyTurns {
public:
    using Clock = Pacer::Clock;

    ProxyTurns(std::vector<text::ProxyEntry> proxies, PauseRange pause, std::chrono::minutes rest);
    // A fixed seed, so a test sees the same pauses each run.
    ProxyTurns(std::vector<text::ProxyEntry> proxies, PauseRange pause, std::chrono::minutes rest,
               std::uint64_t seed);

    std::size_t Count() const { return slots_.size(); }
    const text::ProxyEntry& Proxy(std::size_t i) const { return slots_[i].entry; }

    // The proxy the next request goes through at now: of those not resting, the one whose pause
    // ends first, the next in turn after the last one used where pauses end together; nullopt
    // when every proxy rests. avoid (a retry's proxy that just failed) is taken only when no
    // other is left.
    std::optional<std::size_t> Next(Clock::time_point now = Clock::now(),
                                    std::optional<std::size_t> avoid = std::nullopt) const;
    // How long a request through i must still wait at now.
    Clock::duration Wait(std::size_t i, Clock::time_point now = Clock::now()) const;
    // A request through i starts at now.
    void Started(std::size_t i, Clock::time_point now = Clock::now());
    void Succeeded(std::size_t i);
    // A failed request through i; the third in a row rests it from now.
    void Failed(std::size_t i, Clock::time_point now = Clock::now());
    // The service challenged i (or asked for consent): it rests from now.
    void Challenged(std::size_t i, Clock::time_point now = Clock::now());
    bool Resting(std::size_t i, Clock::time_point now = Clock::now()) const;
    // The proxies resting at now, in the list's order.
    std::vector<std::size_t> RestingAt(Clock::time_point now = Clock::now()) const;

private:
    struct Slot {
        text::ProxyEntry entry;
        Pacer pacer;
        int failuresInARow = 0;
        std::optional<Clock::time_point> restsUntil;
    };
    std::vector<Slot> slots_;
    std::chrono::minutes rest_;
    std::optional<std::size_t> last_;
};

}  // namespace browser
