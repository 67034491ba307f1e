// The real program run from a test: spawned with the test's environment but no display, its
// output through files, and what the kernel says of it (its locks, its pending signals).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchFolder.h"

extern char** environ;

namespace testsupport {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The environment of this process (the proxy included) without a display, plus extra.
inline std::vector<std::string> HeadlessEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        // As under cron: no display, and no runtime folder for Qt to find.
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
            name != "XDG_RUNTIME_DIR")
            env.push_back(var);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

inline pid_t Spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
            int outFd, int errFd) {
    args.insert(args.begin(), program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, Pointers(args).data(),
                    Pointers(env).data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs to its end; its output goes through files, so a long one never blocks it.
inline Outcome RunProgram(const ScratchFolder& scratch, const std::string& program,
                   std::vector<std::string> args, std::vector<std::string> env) {
    Outcome outcome;
    const std::string outPath = scratch.Dir() + ".out", errPath = scratch.Dir() + ".err";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn(program, std::move(args), std::move(env), outFd, errFd);
    ::close(outFd);
    ::close(errFd);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.out = ReadBytes(outPath);
    outcome.err = ReadBytes(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return outcome;
}

// Whether pid holds a flock, read from the kernel's table, so the probe itself never takes one.
inline bool HoldsFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    const std::string id = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(id) != std::string::npos)
            return true;
    return false;
}


// Whether pid has taken sig (its handler ran, or the signal ended it): no longer pending.
inline bool SignalTaken(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (sig - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return false;
    }
    return true;
}

template <typename Condition>
inline bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
