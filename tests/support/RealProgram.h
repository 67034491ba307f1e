// The real program run from a test: spawned with the test's environment but no display, its
// output through files, as an ordinary user when the tests run as root, and what the kernel says
// of it (its locks, its pending signals).
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchFolder.h"

extern char** environ;

namespace testsupport {

struct Outcome {
    int status = -1;
    int signal = 0;  // the signal that ended it, if one did (RunProgramWithFileLimit)
    std::string out, err;
};

// The environment of this process (the proxy included) without a display, and with extra:
// "NAME=value" sets NAME, a bare "NAME" leaves it out.
inline std::vector<std::string> HeadlessEnvironment(const std::vector<std::string>& extra) {
    auto nameOf = [](const std::string& var) { return var.substr(0, var.find('=')); };
    // As under cron: no display, and no runtime folder for Qt to find.
    std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                      "XDG_RUNTIME_DIR"};
    for (const std::string& var : extra) names.push_back(nameOf(var));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (std::find(names.begin(), names.end(), nameOf(var)) == names.end()) env.push_back(var);
    }
    for (const std::string& var : extra)
        if (var.find('=') != std::string::npos) env.push_back(var);
    return env;
}

// A user without privileges to run the program as: the tests' own user, or, for tests run as
// root, nobody (through setpriv, which util-linux has everywhere).
struct OrdinaryUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switched = false;  // the program runs as another user than the tests
};

inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

// nullopt, with why in *why, when the tests run as root and there is no such user or no setpriv.
inline std::optional<OrdinaryUser> FindOrdinaryUser(std::string* why) {
    if (::geteuid() != 0) return OrdinaryUser{::geteuid(), ::getegid(), false};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        if (why) *why = "the tests run as root and there is no user \"nobody\" to run as";
        return std::nullopt;
    }
    if (::access(kSetpriv, X_OK) != 0) {
        if (why) *why = std::string("the tests run as root and ") + kSetpriv + " is missing";
        return std::nullopt;
    }
    return OrdinaryUser{nobody->pw_uid, nobody->pw_gid, true};
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

inline pid_t Spawn(const std::string& program, std::vector<std::string> args,
                   std::vector<std::string> env, int outFd, int errFd) {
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

// Runs to its end; its output goes through files, so a long one never blocks it. As user when
// one is given.
inline Outcome RunProgram(const ScratchFolder& scratch, std::string program,
                          std::vector<std::string> args, std::vector<std::string> env,
                          const OrdinaryUser* user = nullptr) {
    if (user != nullptr && user->switched) {
        args.insert(args.begin(),
                    {"--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
                     "--clear-groups", "--", program});
        program = kSetpriv;
    }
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

// Runs to its end as RunProgram, under a file size limit of fileBytes as `ulimit -f` sets it, and
// with SIGXFSZ at its default whatever this process does with it: only the program's own handling
// stands between it and the signal.
inline Outcome RunProgramWithFileLimit(const ScratchFolder& scratch, const std::string& program,
                                       std::vector<std::string> args, std::vector<std::string> env,
                                       rlim_t fileBytes) {
    Outcome outcome;
    const std::string outPath = scratch.Dir() + ".out", errPath = scratch.Dir() + ".err";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    args.insert(args.begin(), program);
    // Made before the fork: the child of a threaded process may only make async-signal-safe calls.
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = fileBytes;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::sigaction(SIGXFSZ, &byDefault, nullptr);
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0)
            ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    ::close(nullFd);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    }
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
