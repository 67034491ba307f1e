#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/CodePage.h"
#include "platform/QtText.h"
#include "platform/Seams.h"

namespace platform {

namespace {

std::function<void(const std::string&)>& Opener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}

}  // namespace

void LaunchDocument(const std::string& target) {
    if (Opener()) {
        Opener()(target);
        return;
    }
    // The desktop's own handler picks the browser or the mail program; no shell is involved.
    QDesktopServices::openUrl(QUrl(ToQString(target), QUrl::TolerantMode));
}

void SetShellOpenForTesting(std::function<void(const std::string&)> opener) {
    Opener() = std::move(opener);
}

}  // namespace platform
