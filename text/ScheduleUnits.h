// The daily check's schedule as text: the systemd user timer and service that run it, and the
// crontab line for a machine without a user manager. Pure rules over values, no files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text::schedule {

struct DailyTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const DailyTime&) const = default;
};

// "HH:MM" (one digit for the hour allowed), 00:00 to 23:59; nullopt for anything else.
std::optional<DailyTime> ParseDailyTime(std::string_view text);
std::string TimeText(DailyTime time);  // "06:05"

// What the service runs after the program's path.
inline constexpr const char* kRunArguments = "--track --quiet --notify";
inline constexpr const char* kTimerName = "placewatch-track.timer";
inline constexpr const char* kServiceName = "placewatch-track.service";
// The timer's randomised delay, so a thousand machines set to 06:00 do not all knock at once.
inline constexpr int kRandomDelayMinutes = 5;

// The units' text, or "" when the program's path cannot stand in them: it must be absolute and
// hold no control character, and for the service neither a quote nor a backslash, which systemd
// refuses in an executable's name.
std::string TimerUnit(DailyTime time);
std::string ServiceUnit(const std::string& program);
std::string CrontabLine(DailyTime time, const std::string& program);

// The time a timer of ours runs at, read back from its text; nullopt for another timer.
std::optional<DailyTime> TimeOfTimerUnit(std::string_view unit);

}  // namespace text::schedule
