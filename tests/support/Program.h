// The real program run as a user runs it: started with its own environment and arguments, its
// output taken through files, its exit status read; as an ordinary user when the tests run as
// root. No Qt, so every test can use it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace testsupport {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The environment of this process (the proxy included) without a display or a runtime folder,
// as under cron, and with extra: "NAME=value" sets NAME, a bare "NAME" leaves it out.
std::vector<std::string> HeadlessEnvironment(const std::vector<std::string>& extra);

// Starts program with args and env, stdin from /dev/null, stdout and stderr into the given
// descriptors; -1 when it cannot be started.
pid_t Spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
            int outFd, int errFd);

// A user without privileges to run the program as: the tests' own user, or, for tests run as
// root, nobody (through setpriv, which util-linux has everywhere).
struct OrdinaryUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switched = false;  // the program runs as another user than the tests
};
// nullopt, with why in *why, when the tests run as root and there is no such user or no setpriv.
std::optional<OrdinaryUser> FindOrdinaryUser(std::string* why);

// Runs to its end; its output goes through files beside the scratch folder, so a long one never
// blocks it. As user when one is given.
Outcome RunProgram(const ScratchFolder& scratch, const std::string& program,
                   std::vector<std::string> args, std::vector<std::string> env,
                   const OrdinaryUser* user = nullptr);

}  // namespace testsupport
