// Placewatch's side of its browser engine: the helper program, started on first need and kept
// for the rest of the run, one fetch at a time. The outcome arrives through the event loop, so
// the caller waits as it waits for the plain client.
//
// Every fetch ends within its limit: the helper's wait for results plus a margin, kept here. A
// helper that misses it (a stopped process, a page that holds its engine) is killed and started
// again for the next fetch. Between two requests to the service the engine pauses (Pacing.h).
// The helper's standard error goes to engine.log in the profile folder, never to the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/Pacing.h"
#include "browser/Protocol.h"

namespace browser {

// The box a missing helper is told in, once a program run.
inline constexpr const char* kHelperMissingMessage =
    "The browser engine (placewatch-browser) was not found beside Placewatch.";
// The same as a fetch's failure reason.
inline constexpr const char* kHelperMissingReason =
    "the browser engine (placewatch-browser) was not found beside Placewatch";

class Engine {
public:
    // profileFolder: where the engine keeps its cookies and its log; the file system's bytes.
    explicit Engine(std::string profileFolder);
    ~Engine();  // ends the helper
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // An unattended engine (a scheduled run) never shows the service's window, even where a
    // screen exists: nobody is there to answer it, and the run would wait for ever.
    void SetUnattended(bool unattended);
    // The pause between requests (none until set); the first request of the engine never waits.
    void SetPause(PauseRange range);
    // The proxy the helper asks through in place of the environment's http_proxy (empty: that
    // one); set before the first fetch.
    void SetProxy(const std::string& proxy);

    // Starts loading the service's page at url, the address the plain request would ask (the
    // helper is started first when it is not running, after the pause when one is due), as a
    // desktop's browser or as a phone's. keyword, in the code page, is what the page is for: the
    // service's window names it.
    void Start(const std::string& url, const std::string& keyword = {},
               Device device = Device::Desktop);
    bool Pending() const;
    // The outstanding fetch still waits for its turn (no request has gone out for it yet).
    bool Pausing() const;
    // How long before a request may go out, in milliseconds: the outstanding fetch's wait, or
    // with none outstanding the next fetch's; 0 while a request is out.
    long long PauseLeftMs() const;
    // Ends the outstanding fetch as failed; its late answer is dropped.
    void Cancel();
    bool Succeeded() const;
    // The last fetch's page; valid when it succeeded.
    const EnginePage& Page() const;
    // The last fetch's rendered document as the helper took it (UTF-8); empty when it took none.
    const std::string& Snapshot() const;
    // Why the last fetch failed, in words; empty when it did not fail.
    std::string FailureReason() const;

    // The last fetch failed because the service asked for a person where no window reaches one.
    bool AskedForPerson() const;
    // The last fetch failed because the user closed the service's window.
    bool WindowClosed() const;
    // The last fetch failed because the helper is not there.
    bool HelperMissing() const;
    // The last fetch failed because the profile folder cannot be used (FailureReason names it).
    bool ProfileUnusable() const;
    // The service's own window is showing for the outstanding fetch.
    bool ServiceWindowShown() const;
    // How often the helper was started, and how long its last start took until it was ready.
    int Starts() const;
    double LastStartSeconds() const;
    // The helper's process id, or 0 when it is not running.
    long HelperPid() const;
    // The longest a fetch may take once its request went out, in milliseconds: the helper's wait
    // for results plus the margin.
    long long DeadlineMs() const;
    // Where the helper's standard error goes.
    std::string LogPath() const;

    // A command of the testing helper (see browser/engine/TestCommands.cpp).
    void SendTestCommand(const std::string& command, const std::string& argument = {});
    // The testing helper's answers so far, each its fields after "tested".
    const std::vector<std::vector<std::string>>& TestReplies() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The helper a program in programFolder starts: the one beside it (a portable copy, the build),
// else the one in its private folder (installed); the one beside it when neither is there.
std::string FindHelper(const std::string& programFolder);

// Tests run a testing build of the helper; an empty path restores the one FindHelper finds.
void SetHelperPathForTesting(const std::string& path);

// What the program gives its helper: beyond the helper's wait for results (its last look at a
// page without results, and a busy machine), and from its start until it says it is ready (the
// default wait and its margin, and a cold start of the engine on a busy machine besides); the
// fetch's own limit runs from that word.
struct EngineLimits {
    long long marginMs = 5000;
    long long readyMs = 45000;
};
// Tests shorten them, so a limit is met in a second, not a minute; {} restores the user's.
void SetLimitsForTesting(const EngineLimits& limits);

// The most of engine.log kept: the older part is cut when the helper starts and when it ends.
inline constexpr std::size_t kEngineLogBytes = std::size_t(1) << 20;

}  // namespace browser
