/*
 * Runs a program as a child process and hands back its exit status and output. A test builds the
 * environment and finds a user first, then passes both to RunProgram, which wraps the command in
 * setpriv if the user differs, starts it through Spawn, waits, and reads the output files back.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace testsupport {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Without a '=', find gives npos and substr returns the whole text, so a bare name works too.
std::string NameOf(const std::string& var) {
    return var.substr(0, var.find('='));
}

// The pointers borrow the strings' own storage, so texts must outlive them unchanged. The closing
// null is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

std::vector<std::string> HeadlessEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                      "XDG_RUNTIME_DIR"};
    // Names in extra are dropped from the inherited set first, so a new value replaces the old one
    // instead of standing beside it. With {"LANG=C", "HOME"} both go, and only LANG=C is added
    // back below.
    for (const std::string& var : extra) names.push_back(NameOf(var));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (std::find(names.begin(), names.end(), NameOf(var)) == names.end()) env.push_back(var);
    }
    for (const std::string& var : extra)
        if (var.find('=') != std::string::npos) env.push_back(var);
    return env;
}

pid_t Spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
            int outFd, int errFd) {
    args.insert(args.begin(), program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than -1. The temporary pointer arrays live until
    // the call is over.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, Pointers(args).data(),
                    Pointers(env).data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::optional<OrdinaryUser> FindOrdinaryUser(std::string* why) {
    if (::geteuid() != 0) return OrdinaryUser{::geteuid(), ::getegid(), false};
    const passwd* nobody = ::getpwnam("nobody");
    // A "nobody" with uid 0 would still be root, so it counts as absent.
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

Outcome RunProgram(const ScratchFolder& scratch, const std::string& program,
                   std::vector<std::string> args, std::vector<std::string> env,
                   const OrdinaryUser* user) {
    std::string started = program;
    if (user != nullptr && user->switched) {
        // Gives "setpriv --reuid=N --regid=N --clear-groups -- program args"; the "--" keeps
        // setpriv from reading the program's own options. setpriv then becomes the program in the
        // same process, so the pid and exit status are the program's.
        args.insert(args.begin(), {"--reuid=" + std::to_string(user->uid),
                                   "--regid=" + std::to_string(user->gid), "--clear-groups", "--",
                                   program});
        started = kSetpriv;
    }
    Outcome outcome;
    const std::string outPath = scratch.Dir() + ".out", errPath = scratch.Dir() + ".err";
    // Opened here and inherited by the child, so mode 0600 does not stop another user's program
    // from writing.
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn(started, std::move(args), std::move(env), outFd, errFd);
    ::close(outFd);
    ::close(errFd);
    int status = 0;
    // The status stays -1 if the program did not start or a signal ended it.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.out = ReadBytes(outPath);
    outcome.err = ReadBytes(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return outcome;
}

}  // namespace testsupport
