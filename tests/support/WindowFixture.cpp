#include "support/WindowFixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/Seams.h"

namespace testsupport {

namespace {

bool SetImmutable(const std::string& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
        immutable_ = active_ = SetImmutable(folder_, true);
    } else {
        active_ = ::chmod(folder_.c_str(), 0555) == 0;
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (immutable_)
        SetImmutable(folder_, false);
    else if (active_)
        ::chmod(folder_.c_str(), 0755);
}

void WindowTest::SetUp() {
    platform::SetStateFolderForTesting(folder_);
    platform::SetActiveCodePage(1252);
    platform::SetSleepForTesting([this](unsigned ms) { pauses_.push_back(ms); });
    platform::SetShellOpenForTesting([this](const std::string& t) { opened_.push_back(t); });
    if (platform::Application != nullptr) platform::Application->ResetTerminatedForTesting();
    SearchActive = false;
    FetchPending = false;
    FetchSucceeded = false;
    FetchedText.clear();
    server_ = std::make_unique<TestServer>();
    proxy_ = std::make_unique<ProxyEnvironment>(*server_);
}

void WindowTest::TearDown() {
    form_.reset();
    proxy_.reset();
    server_.reset();
    platform::SetSleepForTesting(nullptr);
    platform::SetShellOpenForTesting(nullptr);
    platform::SetStateFolderForTesting("");
    if (platform::Application != nullptr) platform::Application->ResetTerminatedForTesting();
}

TForm1& WindowTest::Start() {
    form_ = std::make_unique<TForm1>();
    form_->ShowCentered();
    platform::Application->ProcessMessages();
    return *form_;
}

void WindowTest::Exit() {
    form_.reset();
}

void WindowTest::OnUi(std::function<void()> fn) {
    platform::PostToUiThread(std::move(fn));
}

Response WindowTest::LinksPage(int first, int n) {
    return Page(ResultPage(NumberedLinks(first, n)));
}

}  // namespace testsupport
