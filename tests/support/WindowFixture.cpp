#include "support/WindowFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/Shell.h"

namespace testsupport {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

void RemoveTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        SetImmutable(path, false);
        for (const auto& name : FolderEntries(path)) RemoveTree(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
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
    if (immutable_) SetImmutable(folder_, false);
    else if (active_) ::chmod(folder_.c_str(), 0755);
}

void WindowTest::SetUp() {
    char pattern[] = "/tmp/placewatch-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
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
    RemoveTree(folder_.substr(0, folder_.size() - 1));
}

TForm1& WindowTest::Start() {
    form_ = std::make_unique<TForm1>();
    form_->ShowCentered();
    platform::Application->ProcessMessages();
    return *form_;
}

void WindowTest::Exit() { form_.reset(); }

void WindowTest::OnUi(std::function<void()> fn) { platform::PostToUiThread(std::move(fn)); }

Response WindowTest::LinksPage(int first, int n) { return Page(ResultPage(NumberedLinks(first, n))); }

}  // namespace testsupport
