#include "text/ScheduleUnits.h"

#include <cstdio>

namespace text::schedule {

namespace {

bool Digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int Number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

bool UsablePath(const std::string& program) {
    if (program.empty() || program[0] != '/') return false;
    for (unsigned char c : program)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// systemd runs no executable whose name holds a quote or a backslash, however it is written.
bool SystemdRuns(const std::string& program) {
    return UsablePath(program) && program.find_first_of("\"'\\") == std::string::npos;
}

// The executable's word of ExecStart: in double quotes, its '%' (a specifier to systemd) doubled.
// No "$" is expanded in the executable's own name.
std::string SystemdWord(const std::string& text) {
    std::string word = "\"";
    for (char c : text) {
        if (c == '%') word += '%';
        word += c;
    }
    return word + "\"";
}

// One word for cron's shell: in single quotes; cron itself turns an unescaped '%' into a new
// line, so it keeps its backslash.
std::string CronWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else if (c == '%')
            word += "\\%";
        else
            word += c;
    }
    return word + "'";
}

constexpr std::string_view kCalendarKey = "OnCalendar=*-*-* ";

}  // namespace

std::optional<DailyTime> ParseDailyTime(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view hours = text.substr(0, colon), minutes = text.substr(colon + 1);
    if (!Digits(hours) || hours.size() > 2 || !Digits(minutes) || minutes.size() != 2)
        return std::nullopt;
    const DailyTime time{Number(hours), Number(minutes)};
    if (time.hour > 23 || time.minute > 59) return std::nullopt;
    return time;
}

std::string TimeText(DailyTime time) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
    return text;
}

std::string TimerUnit(DailyTime time) {
    return "[Unit]\n"
           "Description=Daily Placewatch tracking run\n"
           "\n"
           "[Timer]\n" +
           std::string(kCalendarKey) + TimeText(time) +
           ":00\n"
           // A day missed while the machine was off runs at its next start.
           "Persistent=true\n"
           "RandomizedDelaySec=" +
           std::to_string(kRandomDelayMinutes) +
           "min\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

std::string ServiceUnit(const std::string& program) {
    if (!SystemdRuns(program)) return {};
    return "[Unit]\n"
           "Description=Placewatch tracking run\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" +
           SystemdWord(program) + " " + kRunArguments + "\n";
}

std::string CrontabLine(DailyTime time, const std::string& program) {
    if (!UsablePath(program)) return {};
    return std::to_string(time.minute) + " " + std::to_string(time.hour) + " * * * " +
           CronWord(program) + " " + kRunArguments;
}

std::optional<DailyTime> TimeOfTimerUnit(std::string_view unit) {
    for (std::size_t from = 0; from < unit.size();) {
        std::size_t end = unit.find('\n', from);
        if (end == std::string_view::npos) end = unit.size();
        const std::string_view line = unit.substr(from, end - from);
        if (line.substr(0, kCalendarKey.size()) == kCalendarKey) {
            std::string_view value = line.substr(kCalendarKey.size());
            if (value.size() == 8 && value.substr(5) == ":00")
                return ParseDailyTime(value.substr(0, 5));
            return std::nullopt;
        }
        from = end + 1;
    }
    return std::nullopt;
}

}  // namespace text::schedule
