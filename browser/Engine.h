// Placewatch's side of its browser engine: the helper program, started on first need and kept
// for the rest of the run, one fetch at a time. The outcome arrives through the event loop, so
// the caller waits as it waits for the plain client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/Protocol.h"

namespace browser {

class Engine {
public:
    // profileFolder: where the engine keeps its cookies.
    explicit Engine(std::string profileFolder);
    ~Engine();  // ends the helper
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // An unattended engine (a scheduled run) never shows the service's window, even where a
    // screen exists: nobody is there to answer it, and the run would wait for ever.
    void SetUnattended(bool unattended);

    // Starts loading url (starting the helper first when it is not running), as a desktop's
    // browser or as a phone's. keyword, in the code page, is what the page is for: the service's
    // window names it.
    void Start(const std::string& url, const std::string& keyword = {},
               Device device = Device::Desktop);
    bool Pending() const;
    // Ends the outstanding fetch as failed; its late answer is dropped.
    void Cancel();
    bool Succeeded() const;
    // The last fetch's page; valid when it succeeded.
    const EnginePage& Page() const;

    // The last fetch failed because the service asked for a person where no window reaches one.
    bool AskedForPerson() const;
    // The service's own window is showing for the outstanding fetch.
    bool ServiceWindowShown() const;
    // How often the helper was started, and how long its last start took until it was ready.
    int Starts() const;
    double LastStartSeconds() const;
    // The helper's process id, or 0 when it is not running.
    long HelperPid() const;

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

}  // namespace browser
