// The pause between the engine's requests to the service. A browser that asks for page after
// page a tenth of a second apart is what the service's unusual-traffic challenge is made for, so
// each request waits a random while after the start of the one before it. Qt-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace browser {

// [Search] PauseMin and PauseMax, in seconds.
struct PauseRange {
    double minSeconds = 3;
    double maxSeconds = 8;

    bool Off() const { return maxSeconds <= 0; }
    bool operator==(const PauseRange&) const = default;
};

// The range the two settings' texts give (empty: the key is missing). A value that is no number
// keeps its default; decimals take '.' or ','; below 0 reads as 0 and above an hour as an hour;
// a min above the max is read as the max.
PauseRange ReadPauseRange(std::string_view minText, std::string_view maxText);
// A setting's value as it is written back: "3", "2.5", "0.25".
std::string PauseText(double seconds);

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pacer(PauseRange range = {});
    // A fixed seed, so a test sees the same draws each run.
    Pacer(PauseRange range, std::uint64_t seed);

    void SetRange(PauseRange range) { range_ = range; }
    PauseRange Range() const { return range_; }

    // How long the next request must still wait at now; zero before the first request.
    Clock::duration Remaining(Clock::time_point now = Clock::now()) const;
    // A request starts at now: draws the pause the next one waits from here.
    void Started(Clock::time_point now = Clock::now());
    // The last request, started before, left only at now: its pause counts from here.
    void Left(Clock::time_point now = Clock::now());
    // The pause drawn at the last start.
    Clock::duration LastPause() const { return lastPause_; }

    // One pause drawn uniformly from the range.
    Clock::duration Draw();

private:
    PauseRange range_;
    std::mt19937_64 random_;
    std::optional<Clock::time_point> due_;
    Clock::duration lastPause_{};
};

}  // namespace browser
