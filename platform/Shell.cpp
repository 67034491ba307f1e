#include "platform/Shell.h"

#include <QProcess>
#include <QStringList>

#include "platform/QtText.h"
#include "platform/Seams.h"

namespace platform {

namespace {

constexpr const char* kDesktopOpener = "xdg-open";

std::function<void(const std::string&)>& Opener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}

std::string& OpenerProgram() {
    static std::string program = kDesktopOpener;
    return program;
}

}  // namespace

bool LaunchDocument(const std::string& target) {
    if (Opener()) {
        Opener()(target);
        return true;
    }
    // Started directly, no shell in between, and the target as one argument: a link holding
    // blanks, quotes or "$(...)" reaches the opener as it stands, and nothing re-encodes it
    // (a URL class would lower-case the host and change its escapes).
    return QProcess::startDetached(QString::fromLocal8Bit(OpenerProgram()), {ToQString(target)});
}

void SetShellOpenForTesting(std::function<void(const std::string&)> opener) {
    Opener() = std::move(opener);
}

void SetDesktopOpenerForTesting(const std::string& program) {
    OpenerProgram() = program.empty() ? std::string(kDesktopOpener) : program;
}

}  // namespace platform
